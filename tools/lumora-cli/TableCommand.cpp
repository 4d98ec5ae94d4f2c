// lumora-cli table: a column report's table as CSV on standard output.
#include "tools/lumora-cli/TableCommand.h"

#include "client/model/FilterFile.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "tools/lumora-cli/CsvWriter.h"
#include "tools/lumora-cli/QueueSession.h"
#include "tools/lumora-cli/TerminalProgress.h"

#include <cerrno>
#include <optional>

namespace lumora {

namespace {

const char *const TableUsage = "usage: lumora-cli table USER FID [--filters FILE] [--sums]";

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

} // namespace

TTableOptions ParseTableOptions(const std::vector<std::string> &args)
{
    const TQueueArgs parsed(args, {"--filters"}, {"--sums"}, 2, TableUsage);
    TTableOptions options;
    options.User = ProfileArgument(parsed.Positional(0));
    options.FID = parsed.Positional(1);
    options.Sums = parsed.Flag("--sums");
    if (const std::string *filters = parsed.Value("--filters")) {
        if (filters->empty())
            throw Exception("--filters: the file name is empty");
        options.FiltersFile = *filters;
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
