// What every archive database shares: one-column queries, the transaction guard and table lookup.
#include "tools/archive/ArchiveDatabase.h"

#include "platform/core/StrUtils.h"

namespace lumora {

// Steps the statement until it has no more rows, keeping column 0 of each row, so a query with no
// rows gives an empty vector.
std::vector<std::string> ArchiveDatabase::Column(std::string_view sql)
{
    const auto query = Prepare(sql);
    std::vector<std::string> values;
    while (query->Step())
        values.push_back(query->ColumnText(0));
    return values;
}

ArchiveTransaction::ArchiveTransaction(ArchiveDatabase &db)
    : FDb(db)
{
    FDb.Begin();
}

ArchiveTransaction::~ArchiveTransaction()
{
    if (FOpen)
        FDb.Rollback();
}

void ArchiveTransaction::Commit()
{
    FDb.Commit();
    // Cleared only after the database's Commit returns, so a Commit that throws still leaves the
    // destructor to roll back.
    FOpen = false;
}

std::string FindTable(const std::vector<std::string> &names, std::string_view table)
{
    std::string found;
    for (const std::string &name : names) {
        if (name == table)
            return name;
        // Only the first case-insensitive match is kept, but a later exact match still wins: for
        // {"catalog", "CATALOG"} and "CATALOG" the result is "CATALOG".
        if (found.empty() && SameText(name, table))
            found = name;
    }
    return found;
}

} // namespace lumora
