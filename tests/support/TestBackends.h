// The databases the data-path tests run on, as one table: a SQLite file (the embedded default) and a
// PostgreSQL database over psqlODBC (the stand-in for a production server database). A test suite takes a
// backend as its parameter:
//
//     INSTANTIATE_TEST_SUITE_P(Backends, MyServerTest, ::testing::ValuesIn(test::AllBackends),
//         test::BackendParamName);
#pragma once

#include "platform/core/Unicode.h"
#include "tests/support/PostgresCluster.h"
#include "tools/odbcserver/Odbc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace lumora::test {

enum class TBackend { SQLite, PostgreSQL };

inline constexpr TBackend AllBackends[] = {TBackend::SQLite, TBackend::PostgreSQL};

inline std::string BackendName(TBackend backend)
{
    return backend == TBackend::SQLite ? "SQLite" : "PostgreSQL";
}

// For INSTANTIATE_TEST_SUITE_P: names the cases ".../SQLite" and ".../PostgreSQL".
inline std::string BackendParamName(const ::testing::TestParamInfo<TBackend> &info)
{
    return BackendName(info.param);
}

// The test process's one PostgreSQL cluster, started on first use and stopped when the process ends;
// each test gets a database of its own in it.
inline TPostgresCluster &SharedPostgresCluster()
{
    static TPostgresCluster cluster;
    return cluster;
}

// One empty database on a backend, and a direct ODBC connection to it for the test's own setting up and
// checking (never through odbcserver, which is what the tests exercise).
class TBackendDatabase
{
public:
    // `folder` holds the SQLite file; PostgreSQL gets a fresh database in the shared cluster.
    TBackendDatabase(TBackend backend, const std::string &folder)
        : FBackend(backend)
    {
        if (backend == TBackend::SQLite) {
            FSqliteFile = folder + "/archive.db";
            FConnectionString = "DRIVER={SQLite3};Database=" + FSqliteFile + ";StepAPI=1;";
        } else {
            static std::atomic<int> counter {0};
            const std::string name = "test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
            SharedPostgresCluster().CreateDatabase(name);
            FConnectionString = SharedPostgresCluster().ConnectionString(name);
        }
        FConnection = std::make_unique<TOdbcConnection>(FEnvironment);
        FConnection->DriverConnect(Utf8ToUtf16(FConnectionString));
    }

    TBackend Backend() const { return FBackend; }
    // The SQLite file, empty for PostgreSQL.
    const std::string &SqliteFile() const { return FSqliteFile; }

    // The value of the data source's line in odbcserver.ini. The server never creates a missing SQLite
    // file; the test's own connection has made it by then.
    std::string ServerConnectionString() const
    {
        return FBackend == TBackend::SQLite ? FConnectionString + "NoCreat=1;" : FConnectionString;
    }

    // Keys of odbcserver.ini's [Server] section the backend needs: neither knows DB2's isolation clauses.
    static std::string ServerLines() { return "StripIsolationClause=1\r\n"; }

    // Runs one statement (UTF-8) directly on the database.
    void Execute(const std::string &sql)
    {
        TOdbcStatement statement(*FConnection);
        statement.ExecDirect(Utf8ToUtf16(sql));
    }

    // The first column of every row of `sql`, as UTF-8 text; NULL reads "<null>".
    std::vector<std::string> Column(const std::string &sql)
    {
        TOdbcStatement statement(*FConnection);
        statement.ExecDirect(Utf8ToUtf16(sql));
        std::vector<std::string> values;
        std::u16string value;
        while (statement.Fetch())
            values.push_back(statement.GetText(1, value) ? Utf16ToUtf8(value) : "<null>");
        return values;
    }

    // Every row of `sql` with all its columns, as UTF-8 text; NULL reads "<null>".
    std::vector<std::vector<std::string>> Rows(const std::string &sql)
    {
        TOdbcStatement statement(*FConnection);
        statement.ExecDirect(Utf8ToUtf16(sql));
        const int columns = statement.ResultColumnCount();
        std::vector<std::vector<std::string>> rows;
        std::u16string value;
        while (statement.Fetch()) {
            std::vector<std::string> row;
            for (int column = 1; column <= columns; ++column)
                row.push_back(statement.GetText(column, value) ? Utf16ToUtf8(value) : "<null>");
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // A bare name as the database keeps it: PostgreSQL folds bare names to lower case.
    std::string Folded(const std::string &name) const
    {
        if (FBackend == TBackend::SQLite)
            return name;
        std::string folded = name;
        for (char &c : folded)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return folded;
    }

    TOdbcConnection &Connection() { return *FConnection; }

private:
    TBackend FBackend;
    std::string FSqliteFile;
    std::string FConnectionString;
    TOdbcEnvironment FEnvironment;
    std::unique_ptr<TOdbcConnection> FConnection;
};

} // namespace lumora::test
