// Names of a data source that folds unquoted identifiers to lower case, in the case the client expects.
#pragma once

#include <string>
#include <string_view>

namespace lumora {

// PostgreSQL stores an unquoted KUND as kund and reports it so; the client and its DB2-style statements
// expect KUND, as DB2 and SQLite report it.
enum class TNameCase {
    AsStored, // names travel as the data source reports them
    UpperForLowerFolding, // the data source folds to lower case: names travel in upper case
};

// A name without an upper-case letter was written unquoted and folded by the data source, so it travels
// in upper case; a name with an upper-case letter was quoted on purpose and travels as it is.
std::string ReportedName(std::string_view name, TNameCase nameCase);
// "TABLE.COLUMN", each part as ReportedName.
std::string ReportedQualifiedName(std::string_view name, TNameCase nameCase);
// A name the client sends (a catalogue request's table or index) as the data source stores it: a name in
// double quotes is taken as written, without its quotes (doubled ones stand for one); any other name in
// lower case, as the data source would fold it in a statement.
std::string StoredName(std::string_view name, TNameCase nameCase);

} // namespace lumora
