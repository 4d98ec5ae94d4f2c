// lumora-cli table: a column report's table as CSV on standard output or as a spreadsheet file.
#include "tools/lumora-cli/TableCommand.h"

#include "client/model/FilterFile.h"
#include "client/model/XlsxExport.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "tools/lumora-cli/CsvWriter.h"
#include "tools/lumora-cli/QueueSession.h"
#include "tools/lumora-cli/TerminalProgress.h"

#include <cerrno>
#include <optional>

namespace lumora {

namespace {

const char *const TableUsage = "usage: lumora-cli table USER FID [--filters FILE] [--sums] [--xlsx FILE]";

using TCsvLine = std::vector<std::optional<std::string>>;

// An empty cell is an empty field, not the quoted empty text.
std::optional<std::string> Field(std::string text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

TStringList ReadFilters(const std::string &fileName)
{
    std::optional<TStringList> lines = ReadFilterFile(fileName);
    // The user named the file: its absence is an error here, unlike for the window's own file.
    if (!lines)
        RaiseSystemFileError("Cannot open file", fileName, ENOENT);
    return std::move(*lines);
}

// The rows the table view shows: every data row that does not print over the line before it.
std::vector<int> ShownRows(TPrintFile &document)
{
    std::vector<int> rows;
    const int count = document.DataRowCount();
    for (int r = 0; r < count; ++r)
        if (!document.IsOverprintRow(r))
            rows.push_back(r);
    return rows;
}

// The cell as the table view's grid holds it: a number or date column keeps only what it can read.
TXlsxCell XlsxCell(TPrintFile &document, const TQueueSession &session, int row, int column)
{
    TXlsxCell cell;
    switch (document.GetColumn(column).Kind) {
    case ckNumber:
        if (CellNumber(document.CellText(row, column), cell.Value))
            cell.Kind = TXlsxCellKind::xcNumber;
        break;
    case ckDate:
        if (document.CellDate(row, column, cell.Value))
            cell.Kind = TXlsxCellKind::xcDate;
        break;
    default:
        cell.Text = session.Text(document.CellText(row, column));
        cell.Kind = TXlsxCellKind::xcText;
    }
    return cell;
}

void WriteTableXlsx(TPrintFile &document, const TQueueSession &session, const std::string &fileName)
{
    std::vector<TXlsxColumn> columns;
    for (int c = 0; c < document.ColumnCount(); ++c) {
        const TColumnDef &column = document.GetColumn(c);
        columns.push_back({session.Text(column.Name), static_cast<TColumnKind>(column.Kind),
            column.DisplayFormat(), static_cast<double>(TableColumnChars(column))});
    }
    const std::vector<int> rows = ShownRows(document);
    WriteXlsx(fileName, columns, static_cast<int>(rows.size()), [&](int row, std::vector<TXlsxCell> &cells) {
        for (std::size_t c = 0; c < cells.size(); ++c)
            cells[c] = XlsxCell(document, session, rows[static_cast<std::size_t>(row)], static_cast<int>(c));
    });
}

} // namespace

TTableOptions ParseTableOptions(const std::vector<std::string> &args)
{
    const TQueueArgs parsed(args, {"--filters", "--xlsx"}, {"--sums"}, 2, TableUsage);
    TTableOptions options;
    options.User = ProfileArgument(parsed.Positional(0));
    options.FID = parsed.Positional(1);
    options.Sums = parsed.Flag("--sums");
    if (const std::string *filters = parsed.Value("--filters")) {
        if (filters->empty())
            throw Exception("--filters: the file name is empty");
        options.FiltersFile = *filters;
    }
    if (const std::string *xlsx = parsed.Value("--xlsx")) {
        if (xlsx->empty())
            throw Exception("--xlsx: the file name is empty");
        // The spreadsheet is the table view's export, and that has no sum row.
        if (options.Sums)
            throw Exception("--sums and --xlsx do not go together: the spreadsheet has no sum row");
        options.XlsxFile = *xlsx;
    }
    return options;
}

void RunTable(const TTableOptions &options, std::ostream &out, std::ostream &err)
{
    const TStringList filters
        = options.FiltersFile.empty() ? TStringList() : ReadFilters(options.FiltersFile);
    TQueueSession session(err);
    session.LoadQueue(options.User, {});
    TPrintFile &document = session.Document(options.FID);
    // The lines are compared with the archive's text, so they go over into its code page.
    for (const std::string &line : filters)
        document.ExclusionStrings.Add(session.Bytes(line));

    const TTerminalProgress progress(document, err);
    const int columns = document.ColumnCount();
    if (columns == 0)
        throw Exception("Document " + options.FID + " has no column ruler on its first three pages");
    if (!options.XlsxFile.empty()) {
        WriteTableXlsx(document, session, options.XlsxFile);
        return;
    }
    TCsvLine line(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c)
        line[static_cast<std::size_t>(c)] = session.Text(document.GetColumn(c).Name);
    WriteCsvLine(out, line);

    std::vector<double> sums(static_cast<std::size_t>(columns), 0.0);
    const int rows = document.DataRowCount();
    for (int r = 0; r < rows; ++r) {
        // The table view leaves out what prints over the line before it; so does its CSV.
        if (document.IsOverprintRow(r))
            continue;
        for (int c = 0; c < columns; ++c) {
            const std::string cell = document.CellText(r, c);
            double value = 0;
            if (document.GetColumn(c).Kind == ckNumber && CellNumber(cell, value))
                sums[static_cast<std::size_t>(c)] += value;
            line[static_cast<std::size_t>(c)] = Field(session.Text(cell));
        }
        WriteCsvLine(out, line);
    }
    if (options.Sums) {
        for (int c = 0; c < columns; ++c) {
            const TColumnDef &column = document.GetColumn(c);
            line[static_cast<std::size_t>(c)] = column.Kind == ckNumber
                ? std::optional<std::string>(FormatColumnNumber(column, sums[static_cast<std::size_t>(c)]))
                : std::nullopt;
        }
        WriteCsvLine(out, line);
    }
    out.flush();
    if (!out)
        throw EInOutError("Cannot write to standard output");
}

} // namespace lumora
