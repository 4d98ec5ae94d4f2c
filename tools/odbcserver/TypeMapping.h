// How an ODBC column type travels: its type name in the field definitions and the form of its values.
#pragma once

#include <sql.h>

namespace lumora {

enum class TColumnKind { String, Memo, Int16, Int32, Int64, Double, Boolean, Date, Time, DateTime, Blob };

TColumnKind ColumnKindFor(SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT decimalDigits);
// The "datatype" text of the field definitions.
const char *DataTypeName(TColumnKind kind);
// String columns report their size in the field definitions; all others report 0.
bool HasSize(TColumnKind kind);

} // namespace lumora
