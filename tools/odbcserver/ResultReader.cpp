// Reads an open ODBC result set a row at a time and writes its rows in the wire's text forms.
#include "tools/odbcserver/ResultReader.h"

#include "tools/odbcserver/ValueWriter.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace lumora {

namespace {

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

SQLLEN NumericAttribute(SQLHANDLE statement, SQLUSMALLINT column, SQLUSMALLINT field, SQLLEN fallback)
{
    SQLLEN value = fallback;
    const SQLRETURN result = SQLColAttributeW(statement, column, field, nullptr, 0, nullptr, &value);
    return (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO) ? value : fallback;
}

// Text columns up to this many characters are bound; longer ones are read with SQLGetData in pieces.
constexpr SQLULEN MaxBoundCharacters = 4000;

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
    return SQL_C_WCHAR;
}

// Bytes of a bound buffer for the column, or 0 when the column is read with SQLGetData. Text is bound
// only when the driver lets SQLGetData read a bound column again, which is how a value longer than its
// declared size (SQLite does not enforce sizes) is still sent whole.
std::size_t BindLength(TColumnKind kind, SQLULEN size, bool getDataOnBound)
{
    switch (kind) {
    case TColumnKind::String:
        return getDataOnBound && size > 0 && size <= MaxBoundCharacters ? (size + 1) * sizeof(char16_t) : 0;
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

TResultReader::TResultReader(TOdbcStatement &statement, const TWireCodePage &codePage)
    : FStatement(statement)
    , FCodePage(codePage)
    , FWide(1024, u'\0')
{
    const int count = statement.ResultColumnCount();
    for (int i = 1; i <= count; ++i) {
        const auto number = static_cast<SQLUSMALLINT>(i);
        std::u16string name(256, u'\0');
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
        statement.Check(SQLDescribeColW(statement.Handle(), number, reinterpret_cast<SQLWCHAR *>(name.data()),
            static_cast<SQLSMALLINT>(name.size()), &nameLength, &sqlType, &size, &digits, &nullable));
        name.resize(
            std::min(name.size() - 1, static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0))));

        const TColumnKind kind = ColumnKindFor(
            sqlType, size, digits, ColumnAttribute(statement.Handle(), number, SQL_DESC_TYPE_NAME));
        TFieldDef field;
        field.Name = codePage.ToBytes(name);
        field.DataType = DataTypeName(kind);
        field.Size = HasSize(kind) ? static_cast<int>(std::min<SQLULEN>(size, INT_MAX)) : 0;
        field.Required = nullable == SQL_NO_NULLS;
        field.ReadOnly
            = NumericAttribute(statement.Handle(), number, SQL_DESC_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN)
            == SQL_ATTR_READONLY;
        const std::u16string table = ColumnAttribute(statement.Handle(), number, SQL_DESC_BASE_TABLE_NAME);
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
        column.Length = BindLength(kind, size, statement.GetDataOnBoundColumns());
        FColumns.push_back(column);
    }
    BindColumns();
}

TResultReader::~TResultReader()
{
    SQLFreeStmt(FStatement.Handle(), SQL_UNBIND);
}

void TResultReader::BindColumns()
{
    // SQLGetData may only follow the last bound column, so the bound columns are a leading run.
    std::size_t units = 0;
    std::size_t bound = 0;
    while (bound < FColumns.size() && FColumns[bound].Length > 0) {
        FColumns[bound].Offset = units * sizeof(std::uint64_t);
        units += (FColumns[bound].Length + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
        ++bound;
    }
    FRowBuffer.assign(units, 0);
    for (std::size_t i = 0; i < bound; ++i) {
        TColumn &column = FColumns[i];
        char *data = reinterpret_cast<char *>(FRowBuffer.data()) + column.Offset;
        FStatement.Check(SQLBindCol(FStatement.Handle(), column.Number, CTypeOf(column.Kind), data,
            static_cast<SQLLEN>(column.Length), &column.Indicator));
        column.Bound = true;
    }
}

const char *TResultReader::BoundData(const TColumn &column) const
{
    return reinterpret_cast<const char *>(FRowBuffer.data()) + column.Offset;
}

int TResultReader::AppendRows(
    std::string &block, int maxRows, std::size_t maxBytes, const TSessionSettings &formats)
{
    int rows = 0;
    while (rows < maxRows && !FExhausted) {
        if (!FStatement.Fetch()) {
            FExhausted = true;
            break;
        }
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            if (i > 0)
                block += ',';
            AppendValue(block, FColumns[i], formats);
        }
        block += '\0';
        ++rows;
        if (block.size() >= maxBytes)
            break;
    }
    return rows;
}

bool TResultReader::ReadWide(const TColumn &column)
{
    if (column.Bound) {
        if (column.Indicator == SQL_NULL_DATA)
            return false;
        const std::size_t room = column.Length / sizeof(char16_t) - 1;
        if (column.Indicator != SQL_NO_TOTAL
            && static_cast<std::size_t>(column.Indicator) / sizeof(char16_t) <= room) {
            const std::size_t count = static_cast<std::size_t>(column.Indicator) / sizeof(char16_t);
            FWide.resize(std::max(FWide.size(), count));
            std::memcpy(FWide.data(), BoundData(column), count * sizeof(char16_t));
            FText.clear();
            FCodePage.AppendBytes(FText, FWide.data(), count);
            return true;
        }
        // Longer than its declared size: read the whole value again.
    }
    std::size_t filled = 0;
    for (;;) {
        SQLLEN indicator = 0;
        const std::size_t room = FWide.size() - filled; // in characters, terminator included
        const SQLRETURN result = SQLGetData(FStatement.Handle(), column.Number, SQL_C_WCHAR,
            FWide.data() + filled, static_cast<SQLLEN>(room * sizeof(char16_t)), &indicator);
        if (result == SQL_NO_DATA)
            break;
        FStatement.Check(result);
        if (indicator == SQL_NULL_DATA)
            return false;
        if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) / sizeof(char16_t) < room) {
            filled += static_cast<std::size_t>(indicator) / sizeof(char16_t);
            break;
        }
        // Truncated: keep what came (all but the terminator) and make room for the rest.
        filled += room - 1;
        const std::size_t rest = indicator == SQL_NO_TOTAL
            ? FWide.size()
            : static_cast<std::size_t>(indicator) / sizeof(char16_t);
        FWide.resize(filled + rest + 1);
    }
    FText.clear();
    FCodePage.AppendBytes(FText, FWide.data(), filled);
    return true;
}

bool TResultReader::ReadBinary(const TColumn &column)
{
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
        if (indicator != SQL_NO_TOTAL && static_cast<std::size_t>(indicator) <= room) {
            filled += static_cast<std::size_t>(indicator);
            break;
        }
        filled += room;
        const std::size_t rest
            = indicator == SQL_NO_TOTAL ? FBytes.size() : static_cast<std::size_t>(indicator);
        FBytes.resize(filled + rest);
    }
    FText.assign(FBytes.data(), filled);
    return true;
}

template<typename T> bool TResultReader::ReadFixed(const TColumn &column, SQLSMALLINT cType, T &value)
{
    if (column.Bound) {
        if (column.Indicator == SQL_NULL_DATA)
            return false;
        std::memcpy(&value, BoundData(column), sizeof value);
        return true;
    }
    SQLLEN indicator = 0;
    FStatement.Check(SQLGetData(FStatement.Handle(), column.Number, cType, &value, sizeof value, &indicator));
    return indicator != SQL_NULL_DATA;
}

void TResultReader::AppendValue(std::string &row, const TColumn &column, const TSessionSettings &formats)
{
    switch (column.Kind) {
    case TColumnKind::String:
        if (!ReadWide(column))
            return AppendNullValue(row);
        return AppendTextValue(row, FText);
    case TColumnKind::Memo:
        if (!ReadWide(column))
            return AppendNullValue(row);
        return AppendMemoValue(row, FText);
    case TColumnKind::Blob:
        if (!ReadBinary(column))
            return AppendNullValue(row);
        return AppendHexValue(row, FText);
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
        const TTimestampParts parts {value.year, value.month, value.day, value.hour, value.minute,
            value.second, static_cast<int>(value.fraction / 1000000)};
        return AppendTextValue(row,
            FormatTimestamp(formats.DateFormat, parts) + " " + FormatTimestamp(formats.TimeFormat, parts));
    }
    }
}

} // namespace lumora
