// The world the queue window's tests run in: a scratch folder with isolated settings and runtime
// folders, a real SQLite archive filled by the archive tool, and the real odbcserver serving it over
// loopback with its statement log, the client's configuration pointing at it.
#pragma once

#include "platform/core/StrUtils.h"
#include "tests/support/ServerProcess.h"
#include "tools/archive/ArchiveTool.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace lumora::test {

inline std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct TNewDocument
{
    std::string User;
    std::string Job;
    int Date = 20240101;
    int Time = 120000;
    bool Viewed = false;
    std::string Form = "FAKT01";
    std::string Name = "QPRINT";
    std::string Fixture = "faktura.spl";
};

class TShellEnvironment
{
public:
    // Creates the folders and the empty archive and points this process's environment at them.
    TShellEnvironment()
    {
        char pattern[] = "/tmp/lumora-shell-test-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        FFolder = pattern;
        std::filesystem::create_directories(ConfigHome());
        std::filesystem::create_directories(RuntimeDir());
        ::chmod(RuntimeDir().c_str(), 0700);
        ::setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", RuntimeDir().c_str(), 1);
        ::setenv("LUMORA_CONFIG", ClientConfig().c_str(), 1);
        RunTool({"create", Archive()});
    }
    ~TShellEnvironment()
    {
        FServer.reset();
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }
    TShellEnvironment(const TShellEnvironment &) = delete;
    TShellEnvironment &operator=(const TShellEnvironment &) = delete;

    // Starts odbcserver on an ephemeral loopback port and writes the client's configuration for it.
    void StartServer(const std::string &serverExecutable)
    {
        const std::string serverConfig = FFolder + "/odbcserver.ini";
        // The archive is SQLite, which knows no DB2 isolation clause: the server strips it.
        std::ofstream(serverConfig) << ArchiveServerConfig(Archive(), "StripIsolationClause=1\r\n");
        FServer = std::make_unique<TServerProcess>(
            serverExecutable, serverConfig, std::vector<std::string> {"--log-statements", StatementLog()});
        std::ofstream(ClientConfig()) << "[Lumora]\r\nODBCServer=127.0.0.1:" << FServer->Port() << "\r\n";
    }

    // The gateway goes away: every later statement fails to reach it.
    void StopServer() { FServer.reset(); }

    const std::string &Folder() const { return FFolder; }
    std::string ConfigHome() const { return FFolder + "/config"; }
    std::string RuntimeDir() const { return FFolder + "/runtime"; }
    std::string Archive() const { return FFolder + "/archive.db"; }
    std::string ClientConfig() const { return FFolder + "/lumora.ini"; }
    std::string StatementLog() const { return FFolder + "/statements.log"; }

    // Stores a fixture spool file for the user and returns its FID.
    std::string AddDocument(const TNewDocument &document)
    {
        std::vector<std::string> args {"add", Archive(), "--user", document.User, "--job", document.Job,
            "--name", document.Name, "--form", document.Form, "--lines", "66", "--width", "80", "--date",
            IntToStr(document.Date), "--time", SixDigits(document.Time)};
        if (document.Viewed)
            args.push_back("--viewed");
        args.push_back(std::string(LUMORA_FIXTURES) + "/" + document.Fixture);
        return Trim(RunTool(args));
    }

    // The catalog's page count of a document, read without any of the client's code.
    int Pages(const std::string &fid) const
    {
        return StrToInt(QueryValue("select FPAGES from CATALOG where FID = '" + fid + "'"));
    }
    int CatalogCount(const std::string &user) const
    {
        return StrToInt(QueryValue("select count(*) from CATALOG where \"USER\" = '" + user + "'"));
    }
    // Another program removed the document from the catalog.
    void RemoveFromCatalog(const std::string &fid) const
    {
        Execute("delete from CATALOG where FID = '" + fid + "'");
    }

    // The statements the server received from `mark` (a length of the log read before) on.
    std::string StatementsSince(std::size_t mark) const
    {
        const std::string log = ReadWholeFile(StatementLog());
        return mark < log.size() ? log.substr(mark) : std::string();
    }
    std::size_t StatementMark() const { return ReadWholeFile(StatementLog()).size(); }

    static int Occurrences(const std::string &text, const std::string &part)
    {
        int count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + part.size()))
            ++count;
        return count;
    }

private:
    static std::string SixDigits(int value)
    {
        std::string text = IntToStr(value);
        return std::string(text.size() < 6 ? 6 - text.size() : 0, '0') + text;
    }

    static std::string RunTool(const std::vector<std::string> &args)
    {
        std::ostringstream out;
        std::ostringstream err;
        if (RunArchiveTool(args, out, err) != 0)
            throw std::runtime_error("lumora-archive failed: " + err.str());
        return out.str();
    }

    std::string QueryValue(const std::string &sql) const
    {
        sqlite3 *db = nullptr;
        std::string value;
        if (sqlite3_open_v2(Archive().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW) {
                const unsigned char *text = sqlite3_column_text(statement, 0);
                value = text ? reinterpret_cast<const char *>(text) : "";
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }

    void Execute(const std::string &sql) const
    {
        sqlite3 *db = nullptr;
        sqlite3_open(Archive().c_str(), &db);
        sqlite3_busy_timeout(db, 10000);
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        if (rc != SQLITE_OK)
            throw std::runtime_error(message + " in " + sql);
    }

    std::string FFolder;
    std::unique_ptr<TServerProcess> FServer;
};

} // namespace lumora::test
