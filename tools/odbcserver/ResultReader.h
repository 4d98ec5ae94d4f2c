// Reads an open ODBC result set in rowsets or a row at a time and writes its rows in the wire's text forms.
#pragma once

#include "tools/odbcserver/FieldDefsWriter.h"
#include "tools/odbcserver/Odbc.h"
#include "tools/odbcserver/ServerConfig.h"
#include "tools/odbcserver/TypeMapping.h"
#include "tools/odbcserver/WireText.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// Rows come from the driver in rowsets (column-wise bound arrays) where the driver can also read long
// and unbound values of a row inside a rowset; otherwise a row at a time. Either way the wire text is the
// same, and what is held is one rowset plus the block being written.
class TResultReader
{
public:
    // Rows per rowset at most; a rowset also stays within MaxRowsetBytes of bound buffers.
    static constexpr std::size_t MaxRowsetRows = 512;
    static constexpr std::size_t MaxRowsetBytes = 1024 * 1024;

    // Describes the columns of the statement's open result set and binds what it can; `maxRowsetRows`
    // 1 reads a row at a time.
    TResultReader(
        TOdbcStatement &statement, const TWireCodePage &codePage, std::size_t maxRowsetRows = MaxRowsetRows);
    // Unbinds the columns and drops the row array, so the statement never writes into buffers that are
    // gone and the next result set on it starts from one row per fetch.
    ~TResultReader();
    TResultReader(const TResultReader &) = delete;
    TResultReader &operator=(const TResultReader &) = delete;

    const std::vector<TFieldDef> &Fields() const { return FFields; }
    // Rows per fetch this result set uses.
    std::size_t RowsetRows() const { return FRowsetRows; }
    // Appends up to `maxRows` rows, each ended by 0x00; stops early once `maxBytes` were appended, so
    // memory stays bounded by one block even for wide rows. Rows fetched but not yet appended come first
    // on the next call. Returns the number of rows appended; 0 means the result set is used up.
    int AppendRows(std::string &block, int maxRows, std::size_t maxBytes, const TSessionSettings &formats);

private:
    struct TColumn
    {
        SQLUSMALLINT Number = 0;
        TColumnKind Kind = TColumnKind::String;
        // Bound columns are filled by the fetch itself, for a whole rowset in one driver-manager call.
        bool Bound = false;
        // Bound as SQL_C_CHAR where the driver gives the stored UTF-8, which converts to the code page
        // without the detour through UTF-16.
        bool Narrow = false;
        std::size_t Offset = 0; // of the column's array in the rowset buffer
        std::size_t Length = 0; // bytes of one row's value
        std::size_t Indicators = 0; // of the column's indicators in FIndicators
    };
    void ChooseRowset(std::size_t maxRowsetRows);
    void BindColumns();
    // Moves to the next row to append, fetching the next rowset when this one is used up; false at the end.
    bool NextRow();
    const char *BoundData(const TColumn &column) const;
    SQLLEN Indicator(const TColumn &column) const;
    // Lets SQLGetData read the current row; inside a rowset that means positioning on it first.
    void PositionForGetData();
    void AppendValue(std::string &row, const TColumn &column, const TSessionSettings &formats);
    // Appends a narrow-bound text value that is whole and well-formed; false when it must be read wide.
    bool AppendNarrowText(std::string &row, const TColumn &column);
    // The whole value of a text column, in the bound buffer or read into FWide; nullptr for NULL.
    const char16_t *ReadWide(const TColumn &column, std::size_t &count);
    // The whole value of a binary column into FBytes; false for NULL.
    bool ReadBinary(const TColumn &column, std::size_t &count);
    template<typename T> bool ReadFixed(const TColumn &column, SQLSMALLINT cType, T &value);

    TOdbcStatement &FStatement;
    const TWireCodePage &FCodePage;
    std::vector<TFieldDef> FFields;
    std::vector<TColumn> FColumns;
    std::size_t FRowsetRows = 1;
    // 8-byte units keep every bound value aligned. Left uninitialised: the driver fills what is read, and
    // clearing up to MaxRowsetBytes would cost a short query more than its rows.
    std::unique_ptr<std::uint64_t[]> FRowsetBuffer;
    std::vector<SQLLEN> FIndicators; // column by column, one per row of the rowset
    std::vector<SQLUSMALLINT> FRowStatus;
    SQLULEN FFetched = 0;
    std::size_t FRow = 0; // the current row within the rowset
    std::size_t FNextRow = 0; // the next row to append
    bool FPositioned = false;
    // Set when a fetch reported a failed row; raised when that row's turn comes.
    std::string FRowError;
    bool FExhausted = false;
    std::u16string FWide;
    std::string FBytes;
    std::string FText;
};

} // namespace lumora
