// How an ODBC column type travels: its type name in the field definitions and the form of its values.
#pragma once

#include <sql.h>

#include <string_view>

namespace lumora {

enum class TColumnKind { String, Memo, Int16, Int32, Int64, Double, Boolean, Date, Time, DateTime, Blob };

// `typeName` is the data source's own name of the type (SQL_DESC_TYPE_NAME), for types that a driver
// reports under another ODBC type.
TColumnKind ColumnKindFor(
    SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits, std::u16string_view typeName = {});
// The "datatype" text of the field definitions.
const char *DataTypeName(TColumnKind kind);
// String columns report their size in the field definitions; all others report 0.
bool HasSize(TColumnKind kind);

} // namespace lumora
