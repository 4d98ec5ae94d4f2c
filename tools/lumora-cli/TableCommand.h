// The table command of lumora-cli: a column report's table as CSV.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lumora {

struct TTableOptions
{
    std::string User;
    std::string FID;
    // A filter file whose lines (UTF-8) leave out the report lines holding them; empty for none.
    std::string FiltersFile;
    // A last row with the sums of the number columns.
    bool Sums = false;
    // A spreadsheet output ("--xlsx FILE") belongs here beside the CSV; it is not built yet.
};

// "USER FID [--filters FILE] [--sums]". The wrong arguments raise Exception with the usage, a user that
// cannot be a user profile EConvertError.
TTableOptions ParseTableOptions(const std::vector<std::string> &args);

// Writes the document's table to `out` as CSV by RFC 4180 in UTF-8: the column names, then one line
// per data row that does not print over the line before it, each cell as the table format reads it in
// the user's locale (an empty cell is an empty field), and with Sums a line with each number
// column's sum written as its cells are (other columns empty). Page progress goes to `err` when that
// is a terminal's stderr. A filter file that is missing, too big or unreadable raises EInOutError
// before anything is asked of the archive; an unknown FID or a document without a column ruler
// raises Exception.
void RunTable(const TTableOptions &options, std::ostream &out, std::ostream &err);

} // namespace lumora
