// The names a profile may not take because the archive uses them.
#include "tools/archive/ProfileName.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"

namespace lumora {

std::string RowTableName(std::string_view profile)
{
    const std::string name = CheckedProfileName(profile);
    // Both would clash with a table of the database: the catalog, and SQLite's own reserved names
    // (compared without case, as SQLite does). Every other name the archive uses is longer than
    // any profile, so it cannot clash.
    if (name == "CATALOG")
        throw EConvertError(
            "'" + name + "' cannot be a user profile: the archive's catalog table has that name");
    if (name.starts_with("SQLITE_"))
        throw EConvertError(
            "'" + name + "' cannot be a user profile: SQLite reserves names starting with SQLITE_");
    return name;
}

} // namespace lumora
