// How an ODBC column type travels: its type name in the field definitions and the form of its values.
#pragma once

#include <sql.h>

#include <string_view>

namespace lumora {

// Text columns up to this many characters are string columns of that size and are bound in rowsets;
// longer ones travel as memo and are read with SQLGetData in pieces.
inline constexpr SQLULEN MaxStringColumnCharacters = 4000;

enum class TColumnKind { String, Memo, Int16, Int32, Int64, Double, Boolean, Date, Time, DateTime, Blob };

// `typeName` is the data source's own name of the type (SQL_DESC_TYPE_NAME), for types that a driver
// reports under another ODBC type: a flag as text, or text declared with a length as long text.
TColumnKind ColumnKindFor(
    SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits, std::u16string_view typeName = {});
// The "datatype" text of the field definitions.
const char *DataTypeName(TColumnKind kind);
// String columns report their size in the field definitions; all others report 0.
bool HasSize(TColumnKind kind);

} // namespace lumora
