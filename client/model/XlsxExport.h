// A column report's table written as a spreadsheet file (.xlsx): typed cells, number and date formats
// taken from the columns, negative values in red.
#pragma once

#include "client/model/TableFormat.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

struct TXlsxColumn
{
    // UTF-8.
    std::string Caption;
    TColumnKind Kind = ckText;
    // The column's DisplayFormat (a number mask, or the short date format for a date column).
    std::string DisplayFormat;
    // In characters of the sheet's default font.
    double Width = 8.43;
};

enum class TXlsxCellKind { xcEmpty, xcText, xcNumber, xcDate };

struct TXlsxCell
{
    TXlsxCellKind Kind = TXlsxCellKind::xcEmpty;
    // UTF-8; for a text cell.
    std::string Text;
    // A number, or a date as a TDateTime (days since 30 December 1899).
    double Value = 0;
};

// Fills `cells` (one per column, already sized) with the cells of row `row`.
using TXlsxRowReader = std::function<void(int row, std::vector<TXlsxCell> &cells)>;

// Writes `fileName`: a header row with the captions, then `rowCount` rows read through `readRow`. Text
// cells are text (leading zeros stay), numbers numbers in the column's number format, dates dates in
// the column's date format; a number or date below 0 is red. No sums, no filter. `step`, when set, runs
// once per row written. A file that cannot be written raises EInOutError "Cannot write file "<name>".
// <reason>".
void WriteXlsx(const std::string &fileName, const std::vector<TXlsxColumn> &columns, int rowCount,
    const TXlsxRowReader &readRow, const std::function<void()> &step = {});

// The spreadsheet number format for a column's number mask: a leading "," groups thousands, the "0"s
// after "." are the decimals; ",#####0.00" gives "#,##0.00".
std::string XlsxNumberFormat(std::string_view displayFormat);
// The spreadsheet date format for a short date format ("yyyy-mm-dd", "d/m/yy"): "/" becomes the
// locale's date separator, day, month and year letters stay, everything else is shown as it stands.
std::string XlsxDateFormat(std::string_view shortDateFormat, std::string_view dateSeparator);

// The width in characters the table view gives a column before the user resizes it: a number or text
// column's Width, a date column's date format, each with 3 to spare.
int TableColumnChars(const TColumnDef &column);

} // namespace lumora
