// The archive in any ODBC data source (a server database through its vendor's driver, or a SQLite
// file through the SQLite driver), over unixODBC's wide-character calls.
#pragma once

#include "tools/archive/ArchiveDatabase.h"
#include "tools/odbcserver/Odbc.h"

#include <memory>
#include <string>

namespace lumora {

class OdbcDatabase final : public ArchiveDatabase
{
public:
    // Connects with an ODBC connection string; raises EDatabaseError naming the data source and giving
    // the driver's reason when that fails.
    explicit OdbcDatabase(const std::string &connectionString);
    // Works on a connection someone else made and keeps alive for longer than this object.
    OdbcDatabase(TOdbcConnection &connection, std::string name);
    ~OdbcDatabase() override;
    OdbcDatabase(const OdbcDatabase &) = delete;
    OdbcDatabase &operator=(const OdbcDatabase &) = delete;

    const std::string &Name() const override { return FName; }
    void Execute(const std::string &sql) override;
    std::unique_ptr<ArchiveStatement> Prepare(std::string_view sql) override;
    std::vector<std::string> TableNames() override;
    std::vector<TableColumn> Columns(std::string_view table) override;

    TOdbcConnection &Connection() { return *FConnection; }
    // Raises EDatabaseError "<name>: <message>".
    [[noreturn]] void Fail(const std::string &message) const;

protected:
    void Begin() override;
    void Commit() override;
    void Rollback() noexcept override;

private:
    std::string FName;
    std::unique_ptr<TOdbcEnvironment> FEnvironment;
    std::unique_ptr<TOdbcConnection> FOwnConnection;
    TOdbcConnection *FConnection = nullptr;
};

// The connection string with the values of its password keys replaced by "***", fit for messages.
std::string ConnectionStringForDisplay(std::string_view connectionString);

} // namespace lumora
