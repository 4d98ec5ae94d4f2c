// How an ODBC column type travels.
#include "tools/odbcserver/TypeMapping.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <iterator>

namespace lumora {

namespace {

bool SameLetters(std::u16string_view a, std::u16string_view b)
{
    const auto lower = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
        return lower(x) == lower(y);
    });
}

// The SQLite and PostgreSQL drivers report a varchar or char longer than 255 as long text, though the
// column was declared with a length; the type's own name still says which it is ("varchar", "char"),
// where unsized long text says "text".
bool IsSizedTextType(std::u16string_view typeName)
{
    static constexpr std::u16string_view Names[] = {u"varchar", u"char", u"character", u"character varying",
        u"nvarchar", u"nchar", u"bpchar", u"varchar2", u"nvarchar2"};
    typeName = typeName.substr(0, typeName.find(u'('));
    while (!typeName.empty() && typeName.back() == u' ')
        typeName.remove_suffix(1);
    return std::any_of(std::begin(Names), std::end(Names),
        [typeName](std::u16string_view name) { return SameLetters(typeName, name); });
}

} // namespace

TColumnKind ColumnKindFor(
    SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits, std::u16string_view typeName)
{
    // psqlODBC reports PostgreSQL's boolean as a character column holding "1" or "0" (its BoolsAsChar
    // default); the client would see a string field where the table has a flag.
    if (typeName == u"bool" || typeName == u"boolean" || typeName == u"BOOLEAN")
        return TColumnKind::Boolean;
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        return TColumnKind::String;
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        // A client sees a column declared with a length as a string of that length, as on DB2; the
        // length also bounds what a rowset holds of it.
        if (columnSize > 0 && columnSize <= MaxStringColumnCharacters && IsSizedTextType(typeName))
            return TColumnKind::String;
        return TColumnKind::Memo;
    case SQL_TINYINT:
    case SQL_SMALLINT:
        return TColumnKind::Int16;
    case SQL_INTEGER:
        return TColumnKind::Int32;
    case SQL_BIGINT:
        return TColumnKind::Int64;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return TColumnKind::Double;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        if (decimalDigits == 0 && columnSize <= 9)
            return TColumnKind::Int32;
        if (decimalDigits == 0 && columnSize <= 18)
            return TColumnKind::Int64;
        return TColumnKind::Double;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        return TColumnKind::Date;
    case SQL_TYPE_TIME:
    case SQL_TIME:
        return TColumnKind::Time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        return TColumnKind::DateTime;
    case SQL_BIT:
        return TColumnKind::Boolean;
    // Binary values travel as hexadecimal, the one form that keeps every byte: the text form of
    // "bytes" can carry no 0x00 (it ends a row) and loses trailing blanks. SQLite, for one, reports its
    // BLOB columns as SQL_BINARY.
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return TColumnKind::Blob;
    default:
        return TColumnKind::String;
    }
}

const char *DataTypeName(TColumnKind kind)
{
    switch (kind) {
    case TColumnKind::String:
        return "string";
    case TColumnKind::Memo:
        return "memo";
    case TColumnKind::Int16:
        return "int16";
    case TColumnKind::Int32:
        return "int32";
    case TColumnKind::Int64:
        return "int64";
    case TColumnKind::Double:
        return "double";
    case TColumnKind::Boolean:
        return "boolean";
    case TColumnKind::Date:
        return "date";
    case TColumnKind::Time:
        return "time";
    case TColumnKind::DateTime:
        return "datetime";
    case TColumnKind::Blob:
        return "blob";
    }
    return "string";
}

bool HasSize(TColumnKind kind)
{
    return kind == TColumnKind::String;
}

} // namespace lumora
