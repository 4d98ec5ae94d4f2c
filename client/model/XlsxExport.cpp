// The table as a spreadsheet file, written with libxlsxwriter.
#include "client/model/XlsxExport.h"

#include "platform/core/Files.h"
#include "platform/core/FormatSettings.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

namespace lumora {

namespace {

// The sheet's limits: more rows than that cannot be stored, and a longer text is refused.
constexpr int MaxSheetRows = 1048576;
constexpr int MaxSheetColumns = 16384;
constexpr double MaxColumnWidth = 255;

struct TWorkbookFree
{
    void operator()(lxw_workbook *workbook) const { lxw_workbook_free(workbook); }
};
using TWorkbookPtr = std::unique_ptr<lxw_workbook, TWorkbookFree>;

[[noreturn]] void RaiseWriteError(const std::string &fileName, std::string_view reason)
{
    RaiseFileError("Cannot write file", fileName, reason);
}

void Check(lxw_error error, const std::string &fileName)
{
    if (error != LXW_NO_ERROR)
        RaiseWriteError(fileName, lxw_strerror(error));
}

// A file beside the target, removed again unless it was renamed over the target.
class TTemporaryFile
{
public:
    explicit TTemporaryFile(const std::string &target)
        : FName(target + ".XXXXXX")
    {
        const TFileDescriptor file(::mkstemp(FName.data()));
        if (file.Get() < 0)
            RaiseSystemFileError("Cannot create file", target, errno);
        // mkstemp makes the file private; a spreadsheet is an ordinary document.
        ::fchmod(file.Get(), 0644);
    }
    ~TTemporaryFile()
    {
        if (!FRenamed)
            ::unlink(FName.c_str());
    }
    TTemporaryFile(const TTemporaryFile &) = delete;
    TTemporaryFile &operator=(const TTemporaryFile &) = delete;

    const std::string &Name() const { return FName; }
    void RenameTo(const std::string &target)
    {
        if (::rename(FName.c_str(), target.c_str()) != 0)
            RaiseSystemFileError("Cannot write file", target, errno);
        FRenamed = true;
    }

private:
    std::string FName;
    bool FRenamed = false;
};

// The formats of one column: for its values, and the same in red for the ones below 0.
struct TColumnFormats
{
    lxw_format *Plain = nullptr;
    lxw_format *Negative = nullptr;
};

TColumnFormats MakeFormats(lxw_workbook *workbook, const TXlsxColumn &column)
{
    std::string numberFormat;
    if (column.Kind == ckNumber)
        numberFormat = XlsxNumberFormat(column.DisplayFormat);
    else if (column.Kind == ckDate)
        numberFormat = XlsxDateFormat(column.DisplayFormat, FormatSettings.DateSeparator);
    else
        return {};
    TColumnFormats formats {workbook_add_format(workbook), workbook_add_format(workbook)};
    format_set_num_format(formats.Plain, numberFormat.c_str());
    format_set_num_format(formats.Negative, numberFormat.c_str());
    format_set_font_color(formats.Negative, LXW_COLOR_RED);
    return formats;
}

} // namespace

std::string XlsxNumberFormat(std::string_view displayFormat)
{
    const bool grouped = !displayFormat.empty() && displayFormat.front() == ',';
    std::size_t decimals = 0;
    if (const std::size_t point = displayFormat.find('.'); point != std::string_view::npos)
        while (point + 1 + decimals < displayFormat.size() && displayFormat[point + 1 + decimals] == '0')
            ++decimals;
    std::string format = grouped ? "#,##0" : "0";
    if (decimals > 0)
        format += "." + std::string(decimals, '0');
    return format;
}

std::string XlsxDateFormat(std::string_view shortDateFormat, std::string_view dateSeparator)
{
    std::string format;
    // Blanks and these marks show as they stand in a number format; anything else is quoted.
    auto literal = [&format](std::string_view text) {
        if (text.find_first_not_of(" -.,:()") == std::string_view::npos)
            format += text;
        else
            format += "\"" + std::string(text) + "\"";
    };
    for (std::size_t i = 0; i < shortDateFormat.size(); ++i) {
        const char c = shortDateFormat[i];
        switch (c) {
        case 'd':
        case 'D':
        case 'm':
        case 'M':
        case 'y':
        case 'Y':
            format += static_cast<char>(c | 0x20);
            break;
        case '/':
            literal(dateSeparator);
            break;
        case '\'':
        case '"': {
            // A quoted part of the format is shown as it stands.
            const std::size_t end = shortDateFormat.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? shortDateFormat.size() : end;
            std::string text(shortDateFormat.substr(i + 1, stop - i - 1));
            std::erase(text, '"');
            literal(text);
            i = stop;
            break;
        }
        default:
            literal(std::string_view(&c, 1));
        }
    }
    return format;
}

int TableColumnChars(const TColumnDef &column)
{
    if (column.Kind == ckDate)
        return static_cast<int>(column.DisplayFormat().size()) + 3;
    return column.Width() + 3;
}

void WriteXlsx(const std::string &fileName, const std::vector<TXlsxColumn> &columns, int rowCount,
    const TXlsxRowReader &readRow, const std::function<void()> &step)
{
    if (columns.size() > static_cast<std::size_t>(MaxSheetColumns))
        RaiseWriteError(fileName, "A sheet holds at most 16384 columns");
    if (rowCount < 0 || rowCount >= MaxSheetRows)
        RaiseWriteError(fileName, "A sheet holds at most 1048575 rows under its header");

    // Written beside and renamed: a reader never sees half a file, a failure leaves the old one, and
    // a folder that cannot take the file is reported with the system's reason before any work.
    TTemporaryFile temporary(fileName);

    // Rows go out one after the other, so the sheet need not be held in memory.
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE;
    TWorkbookPtr workbook(workbook_new_opt(temporary.Name().c_str(), &options));
    if (!workbook)
        RaiseWriteError(fileName, "Out of memory");
    lxw_worksheet *sheet = workbook_add_worksheet(workbook.get(), nullptr);
    lxw_format *header = workbook_add_format(workbook.get());
    if (!sheet || !header)
        RaiseWriteError(fileName, "Out of memory");
    format_set_bold(header);

    std::vector<TColumnFormats> formats;
    formats.reserve(columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const TXlsxColumn &column = columns[c];
        formats.push_back(MakeFormats(workbook.get(), column));
        const auto col = static_cast<lxw_col_t>(c);
        Check(worksheet_set_column(sheet, col, col, std::clamp(column.Width, 0.0, MaxColumnWidth), nullptr),
            fileName);
        Check(worksheet_write_string(sheet, 0, col, column.Caption.c_str(), header), fileName);
    }

    std::vector<TXlsxCell> cells(columns.size());
    for (int r = 0; r < rowCount; ++r) {
        std::fill(cells.begin(), cells.end(), TXlsxCell());
        readRow(r, cells);
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const TXlsxCell &cell = cells[c];
            const auto col = static_cast<lxw_col_t>(c);
            switch (cell.Kind) {
            case TXlsxCellKind::xcEmpty:
                break;
            case TXlsxCellKind::xcText:
                if (!cell.Text.empty())
                    Check(worksheet_write_string(sheet, row, col, cell.Text.c_str(), nullptr), fileName);
                break;
            case TXlsxCellKind::xcNumber:
            case TXlsxCellKind::xcDate: {
                const TColumnFormats &format = formats[c];
                Check(worksheet_write_number(
                          sheet, row, col, cell.Value, cell.Value < 0 ? format.Negative : format.Plain),
                    fileName);
                break;
            }
            }
        }
        if (step)
            step();
    }
    // workbook_close frees the workbook whatever it returns.
    const lxw_error error = workbook_close(workbook.release());
    Check(error, fileName);
    temporary.RenameTo(fileName);
}

} // namespace lumora
