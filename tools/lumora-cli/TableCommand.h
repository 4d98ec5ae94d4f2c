// The table command of lumora-cli: a column report's table as CSV or as a spreadsheet file.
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
    // Writes the table to this .xlsx file, as the table view exports it, in place of the CSV; empty
    // for CSV.
    std::string XlsxFile;
};

// "USER FID [--filters FILE] [--sums] [--xlsx FILE]". The wrong arguments raise Exception with the
// usage, --sums with --xlsx (the spreadsheet has no sum row) Exception, a user that cannot be a user
// profile EConvertError.
TTableOptions ParseTableOptions(const std::vector<std::string> &args);

// Writes the document's table to `out` as CSV by RFC 4180 in UTF-8: the column names, then one line
// per data row that does not print over the line before it, each cell as the table format reads it in
// the user's locale (an empty cell is an empty field), and with Sums a line with each number
// column's sum written as its cells are (other columns empty). With XlsxFile the same rows go to that
// file instead (WriteXlsx: a number or date cell the column cannot read stays empty) and nothing to
// `out`; a file that cannot be written raises EInOutError. Page progress goes to `err` when that
// is a terminal's stderr. A filter file that is missing, too big or unreadable raises EInOutError
// before anything is asked of the archive; an unknown FID or a document without a column ruler
// raises Exception.
void RunTable(const TTableOptions &options, std::ostream &out, std::ostream &err);

} // namespace lumora
