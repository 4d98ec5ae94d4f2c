// Printed rows of a spool file: carriage control in column 1, the row text after it, pages split at "1".
#pragma once

#include <istream>
#include <string>

namespace lumora {

// One printed line as the row tables store it; Text holds the Windows-1252 bytes unchanged.
struct SpoolRow
{
    int Page = 0; // from 1
    int Line = 0; // from 1 within the page, in print order
    char Control = ' ';
    std::string Text;
};

// Anything that yields the rows of one document in order, page by page.
class RowSource
{
public:
    virtual ~RowSource() = default;
    // False after the last row.
    [[nodiscard]] virtual bool Next(SpoolRow &row) = 0;
};

// Reads a spool file: lines end with CR LF or LF; a row whose control is "1" starts a new page (and
// keeps that control, as the iSeries stores it). An empty line counts as a blank row. Raises
// EConvertError for rows the archive cannot hold and for a file without rows.
class SpoolReader final : public RowSource
{
public:
    static constexpr int MaxPages = 99999;
    static constexpr int MaxRowsPerPage = 99999;

    // `name` is the file name used in messages.
    SpoolReader(std::istream &in, std::string name);
    [[nodiscard]] bool Next(SpoolRow &row) override;

private:
    [[nodiscard]] bool ReadLine(std::string &line);
    [[noreturn]] void Fail(const std::string &problem) const;

    std::istream &FIn;
    std::string FName;
    long FFileLine = 0;
    int FPage = 0;
    int FLine = 0;
};

} // namespace lumora
