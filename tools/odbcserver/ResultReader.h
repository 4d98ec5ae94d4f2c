// Reads an open ODBC result set a row at a time and writes its rows in the wire's text forms.
#pragma once

#include "tools/odbcserver/FieldDefsWriter.h"
#include "tools/odbcserver/Odbc.h"
#include "tools/odbcserver/ServerConfig.h"
#include "tools/odbcserver/TypeMapping.h"
#include "tools/odbcserver/WireText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumora {

class TResultReader
{
public:
    // Describes the columns of the statement's open result set and binds what it can.
    TResultReader(TOdbcStatement &statement, const TWireCodePage &codePage);
    // Unbinds the columns, so the statement never writes into buffers that are gone.
    ~TResultReader();
    TResultReader(const TResultReader &) = delete;
    TResultReader &operator=(const TResultReader &) = delete;

    const std::vector<TFieldDef> &Fields() const { return FFields; }
    // Appends up to `maxRows` rows, each ended by 0x00, fetching one row at a time; stops early once the
    // block holds `maxBytes`, so memory stays bounded by one block even for wide rows. Returns the
    // number of rows appended; 0 means the result set is used up.
    int AppendRows(std::string &block, int maxRows, std::size_t maxBytes, const TSessionSettings &formats);

private:
    struct TColumn
    {
        SQLUSMALLINT Number = 0;
        TColumnKind Kind = TColumnKind::String;
        // Bound columns are filled by SQLFetch itself: one driver-manager call per row instead of one
        // per value, which is most of the cost of a wide result.
        bool Bound = false;
        std::size_t Offset = 0;
        std::size_t Length = 0;
        SQLLEN Indicator = 0;
    };
    void BindColumns();
    const char *BoundData(const TColumn &column) const;
    void AppendValue(std::string &row, const TColumn &column, const TSessionSettings &formats);
    // Reads the whole value of a text or binary column; false for NULL.
    bool ReadWide(const TColumn &column);
    bool ReadBinary(const TColumn &column);
    template<typename T> bool ReadFixed(const TColumn &column, SQLSMALLINT cType, T &value);

    TOdbcStatement &FStatement;
    const TWireCodePage &FCodePage;
    std::vector<TFieldDef> FFields;
    std::vector<TColumn> FColumns;
    std::vector<std::uint64_t> FRowBuffer; // 8-byte units keep every bound value aligned
    bool FExhausted = false;
    std::u16string FWide;
    std::string FBytes;
    std::string FText;
};

} // namespace lumora
