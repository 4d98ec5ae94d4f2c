// Reads an open ODBC result set in rowsets or a row at a time and writes its rows in the wire's text forms.
#include "tools/odbcserver/ResultReader.h"

#include "tools/odbcserver/ValueWriter.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace lumora {

namespace {

// Asks for the attribute as UTF-16 text into 256 characters; the driver reports `length` in bytes,
// so 10 bytes become 5 characters, and a longer attribute is cut to 255 characters. A failed call
// gives an empty text, which callers treat as unknown.
std::u16string ColumnAttribute(SQLHANDLE statement, SQLUSMALLINT column, SQLUSMALLINT field)
{
    std::u16string text(256, u'\0');
    SQLSMALLINT length = 0;
    const SQLRETURN result = SQLColAttributeW(statement, column, field, text.data(),
        static_cast<SQLSMALLINT>(text.size() * sizeof(char16_t)), &length, nullptr);
    if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO)
        return {};
    text.resize(std::min(text.size() - 1, static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / 2));
    return text;
}

// Reads a numeric column attribute, keeping `fallback` when the driver fails the call, so an
// unsupported attribute looks the same as an unknown one.
SQLLEN NumericAttribute(SQLHANDLE statement, SQLUSMALLINT column, SQLUSMALLINT field, SQLLEN fallback)
{
    SQLLEN value = fallback;
    const SQLRETURN result = SQLColAttributeW(statement, column, field, nullptr, 0, nullptr, &value);
    return (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) ? value : fallback;
}

// Every integer kind reads as SQL_C_SBIGINT, so one 8-byte buffer and one SQLBIGINT path serve
// 16-, 32- and 64-bit columns alike.
SQLSMALLINT CTypeOf(TColumnKind kind)
{
    switch (kind) {
    case TColumnKind::String:
    case TColumnKind::Memo:
        return SQL_C_WCHAR;
    case TColumnKind::Blob:
        return SQL_C_BINARY;
    case TColumnKind::Int16:
    case TColumnKind::Int32:
    case TColumnKind::Int64:
        return SQL_C_SBIGINT;
    case TColumnKind::Double:
        return SQL_C_DOUBLE;
    case TColumnKind::Boolean:
        return SQL_C_BIT;
    case TColumnKind::Date:
        return SQL_C_TYPE_DATE;
    case TColumnKind::Time:
        return SQL_C_TYPE_TIME;
    case TColumnKind::DateTime:
        return SQL_C_TYPE_TIMESTAMP;
    }
    // Only reached for a value outside the enumerators; such a column is read as wide text.
    return SQL_C_WCHAR;
}

// Bytes of a bound buffer for the column, or 0 when the column is read with SQLGetData. Text is bound
// only when the driver lets SQLGetData read a bound column again, which is how a value longer than its
// declared size (SQLite does not enforce sizes) is still sent whole.
std::size_t BindLength(TColumnKind kind, SQLULEN size, bool getDataOnBound, bool narrow)
{
    // Example: a declared size of 10 gives 3 * 10 + 1 = 31 bytes narrow, or (10 + 1) * 2 = 22
    // bytes wide. The extra unit is room for the terminator the driver writes.
    switch (kind) {
    case TColumnKind::String:
        if (!getDataOnBound || size == 0 || size > MaxStringColumnCharacters)
            return 0;
        // UTF-8 takes up to three bytes for a character of the Basic Multilingual Plane.
        return narrow ? 3 * size + 1 : (size + 1) * sizeof(char16_t);
    // Long text and binary values have no useful size to bind, so they are always read piecewise
    // with SQLGetData.
    case TColumnKind::Memo:
    case TColumnKind::Blob:
        return 0;
    case TColumnKind::Int16:
    case TColumnKind::Int32:
    case TColumnKind::Int64:
        return sizeof(SQLBIGINT);
    case TColumnKind::Double:
        return sizeof(SQLDOUBLE);
    case TColumnKind::Boolean:
        // SQL_C_BIT is one byte.
        return sizeof(SQLCHAR);
    case TColumnKind::Date:
        return sizeof(SQL_DATE_STRUCT);
    case TColumnKind::Time:
        return sizeof(SQL_TIME_STRUCT);
    case TColumnKind::DateTime:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    }
    return 0;
}

} // namespace

TResultReader::TResultReader(
    TOdbcStatement &statement, const TWireCodePage &codePage, std::size_t maxRowsetRows)
    : FStatement(statement)
    , FCodePage(codePage)
    , FWide(1024, u'\0')
{
    // Columns are numbered from 1 in ODBC, so `number` is both the position in FColumns plus one
    // and the number passed to every driver call.
    const int count = statement.ResultColumnCount();
    for (int i = 1; i <= count; ++i) {
        const auto number = static_cast<SQLUSMALLINT>(i);
        std::u16string name(256, u'\0');
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
        // The name buffer length is in characters here, unlike SQLColAttributeW, and `nameLength`
        // comes back in characters too. A longer name is cut to 255 characters by the resize
        // below.
        statement.Check(SQLDescribeColW(statement.Handle(), number, reinterpret_cast<SQLWCHAR *>(name.data()),
            static_cast<SQLSMALLINT>(name.size()), &nameLength, &sqlType, &size, &digits, &nullable));
        name.resize(
            std::min(name.size() - 1, static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0))));

        // The type name is passed along with the SQL type, size and digits so that ColumnKindFor
        // can tell apart kinds that share one SQL type.
        const TColumnKind kind = ColumnKindFor(
            sqlType, size, digits, ColumnAttribute(statement.Handle(), number, SQL_DESC_TYPE_NAME));
        TFieldDef field;
        field.Name = codePage.ToBytes(name);
        field.DataType = DataTypeName(kind);
        // A size above INT_MAX, such as a driver's unlimited length, is capped so that the int
        // field cannot overflow.
        field.Size = HasSize(kind) ? static_cast<int>(std::min<SQLULEN>(size, INT_MAX)) : 0;
        field.Required = nullable == SQL_NO_NULLS;
        // Only an explicit SQL_ATTR_READONLY marks the field read-only; an unknown answer or a
        // failed call leaves it writable.
        field.ReadOnly
            = NumericAttribute(statement.Handle(), number, SQL_DESC_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN)
            == SQL_ATTR_READONLY;
        const std::u16string table = ColumnAttribute(statement.Handle(), number, SQL_DESC_BASE_TABLE_NAME);
        // The origin is `table.column`. It is only set when the driver names a base table, and it
        // falls back to the result column's own name when the base column name is missing.
        if (!table.empty()) {
            std::u16string column = ColumnAttribute(statement.Handle(), number, SQL_DESC_BASE_COLUMN_NAME);
            if (column.empty())
                column = name;
            field.Origin = codePage.ToBytes(table) + "." + codePage.ToBytes(column);
        }
        FFields.push_back(std::move(field));
        TColumn column;
        column.Number = number;
        column.Kind = kind;
        // Narrow binding applies only to String kinds and only when the driver passes stored UTF-8
        // through unconverted.
        column.Narrow = kind == TColumnKind::String && statement.NarrowTextIsStoredUtf8();
        column.Length = BindLength(kind, size, statement.GetDataOnBoundColumns(), column.Narrow);
        FColumns.push_back(column);
    }
    // ChooseRowset must run before BindColumns, because the binding lays out arrays for the row
    // count it picks.
    ChooseRowset(maxRowsetRows);
    try {
        BindColumns();
    } catch (...) {
        // The statement must not keep pointers into this reader, which the destructor no longer clears.
        FStatement.ResetFetch();
        throw;
    }
}

TResultReader::~TResultReader()
{
    FStatement.ResetFetch();
}

// Picks how many rows one fetch returns, and sets `Bound` on each column.
void TResultReader::ChooseRowset(std::size_t maxRowsetRows)
{
    // Without SQL_GD_ANY_COLUMN, SQLGetData may only follow the last bound column, so the bound columns
    // are a leading run.
    bool bindable = true;
    bool needsGetData = false;
    // Each row costs its status entry, plus each bound value rounded up to 8 bytes, plus one
    // indicator. Three Int64 columns cost 2 + 3 * (8 + 8) = 50 bytes, so 1 MiB / 50 = 20971 rows,
    // which is clamped to 512.
    std::size_t rowBytes = sizeof(SQLUSMALLINT);
    for (TColumn &column : FColumns) {
        // Once one column cannot be bound, and the driver lacks SQL_GD_ANY_COLUMN, `bindable`
        // stays false for every later column.
        bindable = bindable && (column.Length > 0 || FStatement.GetDataAnyColumn());
        column.Bound = bindable && column.Length > 0;
        // A bound text value may still be longer than its declared size (SQLite does not enforce
        // sizes); it is then read again with SQLGetData.
        needsGetData = needsGetData || !column.Bound || column.Kind == TColumnKind::String;
        if (column.Bound)
            rowBytes
                += (column.Length + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t) * sizeof(std::uint64_t)
                + sizeof(SQLLEN);
    }
    FRowsetRows = 1;
    // If a row needs SQLGetData but the driver cannot read inside a rowset, the reader falls back
    // to one row per fetch.
    if (needsGetData && !FStatement.GetDataInRowsets())
        return;
    // A zero `maxRowsetRows` is treated as 1. A row wider than MaxRowsetBytes still gets 1.
    FRowsetRows
        = std::clamp<std::size_t>(MaxRowsetBytes / rowBytes, 1, std::max<std::size_t>(maxRowsetRows, 1));
}

void TResultReader::BindColumns()
{
    // Each bound column gets one contiguous array of FRowsetRows values, starting on an 8-byte
    // boundary. For example, 512 wide values of 22 bytes take 11264 bytes, which is 1408 units.
    std::size_t units = 0;
    std::size_t indicators = 0;
    for (TColumn &column : FColumns) {
        if (!column.Bound)
            continue;
        column.Offset = units * sizeof(std::uint64_t);
        units += (column.Length * FRowsetRows + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
        column.Indicators = indicators;
        indicators += FRowsetRows;
    }
    // At least one unit is allocated, so the buffer pointer is valid even when no column is bound.
    FRowsetBuffer = std::make_unique_for_overwrite<std::uint64_t[]>(std::max<std::size_t>(units, 1));
    FIndicators.assign(indicators, 0);
    FRowStatus.assign(FRowsetRows, SQL_ROW_SUCCESS);
    // The driver may take fewer rows than asked; the arrays then just have room to spare.
    if (FRowsetRows > 1)
        FRowsetRows = FStatement.UseRowArray(FRowsetRows, &FFetched, FRowStatus.data());
    for (TColumn &column : FColumns) {
        if (!column.Bound)
            continue;
        char *data = reinterpret_cast<char *>(FRowsetBuffer.get()) + column.Offset;
        // Narrow columns are bound as SQL_C_CHAR with their 3-bytes-per-character length. The
        // others use the C type of their kind.
        const SQLSMALLINT cType = column.Narrow ? SQL_C_CHAR : CTypeOf(column.Kind);
        FStatement.Check(SQLBindCol(FStatement.Handle(), column.Number, cType, data,
            static_cast<SQLLEN>(column.Length), &FIndicators[column.Indicators]));
    }
}

const char *TResultReader::BoundData(const TColumn &column) const
{
    // Column-wise binding puts row FRow of a column at its array start plus FRow times the value
    // length.
    return reinterpret_cast<const char *>(FRowsetBuffer.get()) + column.Offset + FRow * column.Length;
}

SQLLEN TResultReader::Indicator(const TColumn &column) const
{
    return FIndicators[column.Indicators + FRow];
}

bool TResultReader::NextRow()
{
    for (;;) {
        // Hands out the rows of the current rowset in order. In one-row mode no row status array
        // is used, so the status check is skipped.
        if (FNextRow < FFetched) {
            FRow = FNextRow++;
            FPositioned = false;
            if (FRowsetRows == 1)
                return true;
            switch (FRowStatus[FRow]) {
            // Rows the driver marks SQL_ROW_NOROW hold no data and are passed over.
            case SQL_ROW_NOROW:
                continue;
            case SQL_ROW_ERROR:
                // A failed row raises the diagnostics captured when its rowset was fetched, not
                // whatever the statement holds now.
                throw EOdbcError(FRowError);
            default:
                return true;
            }
        }
        // After the driver has reported the end, no further Fetch is issued, so repeated calls
        // keep returning false.
        if (FExhausted)
            return false;
        FFetched = 0;
        FNextRow = 0;
        if (!FStatement.Fetch()) {
            FExhausted = true;
            return false;
        }
        if (FRowsetRows == 1) {
            // In one-row mode the driver does not fill FFetched, so the single fetched row is
            // counted here.
            FFetched = 1;
            continue;
        }
        // FFetched is capped at the row array's size before it indexes FRowStatus.
        FFetched = std::min<SQLULEN>(FFetched, FRowsetRows);
        const auto fetched = FRowStatus.begin() + static_cast<std::ptrdiff_t>(FFetched);
        // The diagnostics belong to this fetch; the next call on the statement clears them.
        if (std::find(FRowStatus.begin(), fetched, SQL_ROW_ERROR) != fetched)
            FRowError = FStatement.Diagnostics();
    }
}

void TResultReader::PositionForGetData()
{
    // SQLSetPos counts rows from 1, hence FRow + 1. FPositioned makes this happen at most once per
    // row, however many columns of the row use SQLGetData.
    if (FRowsetRows > 1 && !FPositioned)
        FStatement.Position(FRow + 1);
    FPositioned = true;
}

int TResultReader::AppendRows(
    std::string &block, int maxRows, std::size_t maxBytes, const TSessionSettings &formats)
{
    // The byte limit counts only what this call appends. It is checked after each whole row, so a
    // block can exceed `maxBytes` by up to one row.
    const std::size_t start = block.size();
    int rows = 0;
    // The `rows < maxRows` check comes first, so a row NextRow has already taken is never dropped.
    // Rows left in the rowset stay behind FNextRow for the next call.
    while (rows < maxRows && NextRow()) {
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            if (i > 0)
                block += ',';
            AppendValue(block, FColumns[i], formats);
        }
        block += '\0';
        ++rows;
        if (block.size() - start >= maxBytes)
            break;
    }
    return rows;
}

bool TResultReader::AppendNarrowText(std::string &row, const TColumn &column)
{
    const SQLLEN indicator = Indicator(column);
    if (indicator == SQL_NULL_DATA) {
        AppendNullValue(row);
        return true;
    }
    // An indicator equal to or above the buffer length means the driver truncated the value (the
    // buffer keeps one byte for the terminator). With a length of 31, a 31-byte value goes back to
    // the wide path and is read again whole with SQLGetData.
    if (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) >= column.Length)
        return false;
    const std::size_t start = row.size();
    // When AppendUtf8 refuses the bytes, false sends the caller to the wide path.
    if (!FCodePage.AppendUtf8(row, std::string_view(BoundData(column), static_cast<std::size_t>(indicator))))
        return false;
    FinishTextValue(row, start);
    return true;
}

const char16_t *TResultReader::ReadWide(const TColumn &column, std::size_t &count)
{
    if (column.Bound && !column.Narrow) {
        const SQLLEN indicator = Indicator(column);
        if (indicator == SQL_NULL_DATA)
            return nullptr;
        // `room` is the buffer in characters minus the terminator. A 22-byte buffer holds 10
        // characters, so a 20-byte indicator is taken straight from the rowset buffer.
        const std::size_t room = column.Length / sizeof(char16_t) - 1;
        if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) / sizeof(char16_t) <= room) {
            count = static_cast<std::size_t>(indicator) / sizeof(char16_t);
            return reinterpret_cast<const char16_t *>(BoundData(column));
        }
        // Longer than its declared size: read the whole value again.
    }
    PositionForGetData();
    std::size_t filled = 0;
    for (;;) {
        SQLLEN indicator = 0;
        // FWide keeps its grown size across values, so a later long value may fit in one call.
        const std::size_t room = FWide.size() - filled; // in characters, terminator included
        const SQLRETURN result = SQLGetData(FStatement.Handle(), column.Number, SQL_C_WCHAR,
            FWide.data() + filled, static_cast<SQLLEN>(room * sizeof(char16_t)), &indicator);
        if (result == SQL_NO_DATA)
            break;
        FStatement.Check(result);
        if (indicator == SQL_NULL_DATA)
            return nullptr;
        // The value fit when its characters are fewer than `room`, which leaves room for the
        // terminator. SQL_NO_TOTAL never counts as fitting.
        if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) / sizeof(char16_t) < room) {
            filled += static_cast<std::size_t>(indicator) / sizeof(char16_t);
            break;
        }
        // Truncated: keep what came (all but the terminator) and make room for the rest.
        filled += room - 1;
        // Example: a 3000-character value with 1024 characters of room reports 6000 bytes. 1023
        // characters are kept and FWide grows to 4024. The next call gets the other 1977
        // characters, which fit in the 3001 characters of room.
        const std::size_t rest = indicator == SQL_NO_TOTAL
            ? FWide.size()
            : static_cast<std::size_t>(indicator) / sizeof(char16_t);
        // With SQL_NO_TOTAL the remaining length is unknown, so the buffer roughly doubles on each
        // pass.
        FWide.resize(filled + rest + 1);
    }
    count = filled;
    return FWide.data();
}

bool TResultReader::ReadBinary(const TColumn &column, std::size_t &count)
{
    PositionForGetData();
    // The binary buffer starts at 1024 bytes and, like FWide, keeps its size across values.
    FBytes.resize(std::max<std::size_t>(FBytes.size(), 1024));
    std::size_t filled = 0;
    for (;;) {
        SQLLEN indicator = 0;
        const std::size_t room = FBytes.size() - filled;
        const SQLRETURN result = SQLGetData(FStatement.Handle(), column.Number, SQL_C_BINARY,
            FBytes.data() + filled, static_cast<SQLLEN>(room), &indicator);
        if (result == SQL_NO_DATA)
            break;
        FStatement.Check(result);
        if (indicator == SQL_NULL_DATA)
            return false;
        // Binary data has no terminator, so a value exactly filling `room` is complete and a
        // truncated part is `room` bytes long.
        if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) <= room) {
            filled += static_cast<std::size_t>(indicator);
            break;
        }
        filled += room;
        const std::size_t rest
            = indicator == SQL_NO_TOTAL ? FBytes.size() : static_cast<std::size_t>(indicator);
        FBytes.resize(filled + rest);
    }
    count = filled;
    return true;
}

template<typename T> bool TResultReader::ReadFixed(const TColumn &column, SQLSMALLINT cType, T &value)
{
    if (column.Bound) {
        if (Indicator(column) == SQL_NULL_DATA)
            return false;
        // The bytes are copied because a row's value sits at FRow times its length, which for
        // 6-byte date structs or text lengths is not aligned for `T`.
        std::memcpy(&value, BoundData(column), sizeof value);
        return true;
    }
    PositionForGetData();
    SQLLEN indicator = 0;
    // An unbound fixed-size value is read in one SQLGetData call, straight into `value`.
    FStatement.Check(SQLGetData(FStatement.Handle(), column.Number, cType, &value, sizeof value, &indicator));
    return indicator != SQL_NULL_DATA;
}

void TResultReader::AppendValue(std::string &row, const TColumn &column, const TSessionSettings &formats)
{
    switch (column.Kind) {
    case TColumnKind::String: {
        // The narrow path is tried only for bound narrow columns. When it fails, nothing has been
        // appended, and the value is read wide from the bound buffer or with SQLGetData.
        if (column.Narrow && column.Bound && AppendNarrowText(row, column))
            return;
        std::size_t count = 0;
        const char16_t *text = ReadWide(column, count);
        if (text == nullptr)
            return AppendNullValue(row);
        const std::size_t start = row.size();
        FCodePage.AppendBytes(row, text, count);
        return FinishTextValue(row, start);
    }
    case TColumnKind::Memo: {
        std::size_t count = 0;
        const char16_t *text = ReadWide(column, count);
        if (text == nullptr)
            return AppendNullValue(row);
        // FText is reused across values so that memo conversion does not allocate for each row.
        FText.clear();
        FCodePage.AppendBytes(FText, text, count);
        return AppendMemoValue(row, FText);
    }
    case TColumnKind::Blob: {
        std::size_t count = 0;
        if (!ReadBinary(column, count))
            return AppendNullValue(row);
        return AppendHexValue(row, std::string_view(FBytes.data(), count));
    }
    case TColumnKind::Int16:
    case TColumnKind::Int32:
    case TColumnKind::Int64: {
        SQLBIGINT value = 0;
        if (!ReadFixed(column, SQL_C_SBIGINT, value))
            return AppendNullValue(row);
        return AppendIntegerValue(row, value);
    }
    case TColumnKind::Double: {
        SQLDOUBLE value = 0;
        if (!ReadFixed(column, SQL_C_DOUBLE, value))
            return AppendNullValue(row);
        return AppendDoubleValue(row, value);
    }
    case TColumnKind::Boolean: {
        SQLCHAR value = 0;
        if (!ReadFixed(column, SQL_C_BIT, value))
            return AppendNullValue(row);
        // A BIT value is written as the character 1 or 0, any nonzero byte counting as 1.
        row += value != 0 ? '1' : '0';
        return;
    }
    case TColumnKind::Date: {
        SQL_DATE_STRUCT value {};
        if (!ReadFixed(column, SQL_C_TYPE_DATE, value))
            return AppendNullValue(row);
        return AppendTextValue(
            row, FormatTimestamp(formats.DateFormat, {value.year, value.month, value.day}));
    }
    case TColumnKind::Time: {
        SQL_TIME_STRUCT value {};
        if (!ReadFixed(column, SQL_C_TYPE_TIME, value))
            return AppendNullValue(row);
        TTimestampParts parts;
        parts.Hour = value.hour;
        parts.Minute = value.minute;
        parts.Second = value.second;
        return AppendTextValue(row, FormatTimestamp(formats.TimeFormat, parts));
    }
    case TColumnKind::DateTime: {
        SQL_TIMESTAMP_STRUCT value {};
        if (!ReadFixed(column, SQL_C_TYPE_TIMESTAMP, value))
            return AppendNullValue(row);
        // ODBC timestamp fractions are in nanoseconds. Dividing by 1000000 gives milliseconds, so
        // 123456789 becomes 123.
        const TTimestampParts parts {value.year, value.month, value.day, value.hour, value.minute,
            value.second, static_cast<int>(value.fraction / 1000000)};
        return AppendTextValue(row,
            FormatTimestamp(formats.DateFormat, parts) + " " + FormatTimestamp(formats.TimeFormat, parts));
    }
    }
}

} // namespace lumora
