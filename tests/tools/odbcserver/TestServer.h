// An in-process odbcserver on a loopback ephemeral port over a real SQLite file in a temporary
// directory, for the protocol tests.
#pragma once

#include "tools/odbcserver/Server.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace lumora::test {

class TTempDir
{
public:
    TTempDir()
    {
        char pattern[] = "/tmp/odbcserver-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TTempDir() { std::filesystem::remove_all(FPath); }
    TTempDir(const TTempDir &) = delete;
    TTempDir &operator=(const TTempDir &) = delete;
    const std::string &Path() const { return FPath; }

private:
    std::string FPath;
};

// Direct access to the SQLite file, to set up data and to check what the server left behind.
class TSqliteFile
{
public:
    explicit TSqliteFile(const std::string &fileName)
    {
        if (sqlite3_open(fileName.c_str(), &FDb) != SQLITE_OK)
            throw std::runtime_error("cannot open " + fileName);
        sqlite3_busy_timeout(FDb, 10000);
    }
    ~TSqliteFile() { sqlite3_close(FDb); }
    TSqliteFile(const TSqliteFile &) = delete;
    TSqliteFile &operator=(const TSqliteFile &) = delete;

    void Exec(const std::string &sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error != nullptr ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }

    // Runs `sql` with text parameters (nullptr = NULL, "blob:" prefix = the bytes after it as a blob).
    void Insert(const std::string &sql, const std::vector<const std::string *> &values)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(FDb));
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            const std::string *value = values[i];
            if (value == nullptr)
                sqlite3_bind_null(statement, index);
            else if (value->rfind("blob:", 0) == 0)
                sqlite3_bind_blob(statement, index, value->data() + 5, static_cast<int>(value->size() - 5),
                    SQLITE_TRANSIENT);
            else
                sqlite3_bind_text(
                    statement, index, value->data(), static_cast<int>(value->size()), SQLITE_TRANSIENT);
        }
        const int result = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(FDb));
    }

    // Each row's columns as text ("NULL" for NULL).
    std::vector<std::vector<std::string>> Query(const std::string &sql)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(FDb));
        std::vector<std::vector<std::string>> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto *text = sqlite3_column_text(statement, i);
                row.emplace_back(text == nullptr ? "NULL" : reinterpret_cast<const char *>(text));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        return rows;
    }

private:
    sqlite3 *FDb = nullptr;
};

// The connection string of the test archive; Timeout keeps a lock conflict from hanging a test forever.
inline std::string SqliteConnection(const std::string &database)
{
    return "DRIVER={SQLite3};Database=" + database + ";StepAPI=1;Timeout=10000;NoCreat=1;";
}

class TTestServer
{
public:
    explicit TTestServer(TServerConfig config, TStatementLog *statementLog = nullptr)
        : FLog(FLogText)
        , FServer(std::move(config), FLog, statementLog)
    {
        FServer.Start();
        FThread = std::thread([this] { FServer.Run(); });
    }
    ~TTestServer() { Stop(); }
    TTestServer(const TTestServer &) = delete;
    TTestServer &operator=(const TTestServer &) = delete;

    int Port() const { return FServer.Port(); }
    // Stops the server and waits for every session to end; the log is complete afterwards.
    void Stop()
    {
        FServer.Stop();
        if (FThread.joinable())
            FThread.join();
    }
    std::string LogAfterStop()
    {
        Stop();
        return FLogText.str();
    }

private:
    std::ostringstream FLogText;
    TServerLog FLog;
    TServer FServer;
    std::thread FThread;
};

} // namespace lumora::test
