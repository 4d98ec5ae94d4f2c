// The queue model against the real gateway: an archive on one of the test backends (a SQLite file in a
// temporary directory, or a PostgreSQL database) served by odbcserver on a loopback port, the client's
// configuration pointing at it, and application services that record what the model asks of the user
// interface.
#pragma once

#include "data/services/dbServices.h"
#include "platform/core/AppServices.h"
#include "platform/core/StrUtils.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestBackends.h"
#include "tools/archive/ArchiveSchema.h"
#include "tools/archive/OdbcDatabase.h"
#include "tools/archive/ProfileName.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace lumora::test {

class TModelTempDir
{
public:
    TModelTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-model-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TModelTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TModelTempDir(const TModelTempDir &) = delete;
    TModelTempDir &operator=(const TModelTempDir &) = delete;
    std::string File(const std::string &name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

// What the model asked of the user interface.
class TRecordingServices : public IAppServices
{
public:
    void BeginWaitCursor(TWaitCursor) override
    {
        ++CursorDepth;
        ++CursorShown;
    }
    void EndWaitCursor() override { --CursorDepth; }
    void ShowError(const std::string &message) override { Errors.push_back(message); }
    bool MainWindowVisible() const override { return Visible; }
    void Terminate() override { Terminated = true; }
    bool Terminating() const override { return Terminated; }

    bool Visible = false;
    int CursorDepth = 0;
    int CursorShown = 0;
    bool Terminated = false;
    std::vector<std::string> Errors;
};

// One catalog row; the defaults make a plain one-page document.
struct TDocument
{
    std::string User;
    std::string Fid;
    long Date = 20240115;
    long Time = 93015;
    int Lines = 66;
    int Width = 132;
    int Pages = 1;
    std::string Cpi = "10";
    std::string Lpi = "6";
    std::string Status = " ";
    std::string JobText = "Faktura";
    std::string JobName = "123456/JOHN/QPADEV0001";
};

// A row of a page: carriage control and text.
using TLine = std::pair<std::string, std::string>;

// The archive on a backend and odbcserver serving it as data source LUMORA. The test's own reading and
// writing goes straight to the database through the archive tool's database layer, never through the
// server, which is what the tests exercise.
class TArchiveServer
{
public:
    // `serverLines` are more keys of the server's [Server] section ("CodePage=850\r\n").
    explicit TArchiveServer(TBackend backend = TBackend::SQLite, const std::string &serverLines = {})
        : FDatabase(backend, FDir.File(""))
        , FArchive(FDatabase.Connection(), BackendName(backend) + " test archive")
        , FStatementLog(FDir.File("statements.log"))
        , FClientConfig(FDir.File("lumora.ini"))
    {
        CreateArchive(FArchive);
        const std::string serverConfig = FDir.File("odbcserver.ini");
        std::ofstream(serverConfig) << "[Server]\r\nListen=127.0.0.1\r\n"
                                    << TBackendDatabase::ServerLines() << serverLines
                                    << "[DataSources]\r\nLUMORA=" << FDatabase.ServerConnectionString()
                                    << "\r\n";
        FServer = std::make_unique<TServerProcess>(ODBCSERVER_EXECUTABLE, serverConfig,
            std::vector<std::string> {"--log-statements", FStatementLog});
        WriteClientConfig("");
    }

    // The client's configuration; `extra` is added as it stands (more sections or keys).
    void WriteClientConfig(const std::string &extra)
    {
        std::ofstream(FClientConfig) << "[Lumora]\r\nODBCServer=127.0.0.1:" << FServer->Port() << "\r\n"
                                     << extra;
    }
    const std::string &ClientConfig() const { return FClientConfig; }
    TBackend Backend() const { return FDatabase.Backend(); }
    // The SQLite file; empty on other backends.
    const std::string &ArchivePath() const { return FDatabase.SqliteFile(); }
    // How lumora-archive names this archive: the SQLite file as it stands, else --odbc and the data source.
    std::vector<std::string> ArchiveArguments() const
    {
        if (Backend() == TBackend::SQLite)
            return {ArchivePath()};
        return {"--odbc", FDatabase.ServerConnectionString()};
    }
    // The database itself, for a test that brackets its own changes in a transaction.
    ArchiveDatabase &Archive() { return FArchive; }

    // Ends the server process; later statements fail to connect.
    void Stop() { FServer.reset(); }

    void Execute(const std::string &sql) { FArchive.Execute(sql); }

    void Add(const TDocument &document)
    {
        const auto insert = CatalogInsert();
        Bind(*insert, document);
        insert->Run();
    }

    // `count` documents of one user in one transaction, FIDs prefix + number.
    void AddMany(const std::string &user, const std::string &fidPrefix, int count)
    {
        ArchiveTransaction transaction(FArchive);
        const auto insert = CatalogInsert();
        TDocument document;
        document.User = user;
        for (int i = 0; i < count; ++i) {
            document.Fid = fidPrefix + IntToStr(i);
            Bind(*insert, document);
            insert->AddToBatch();
        }
        insert->RunBatch();
        transaction.Commit();
    }

    void AddPage(const std::string &user, const std::string &fid, int page, const std::vector<TLine> &lines)
    {
        const std::string table = RowTableName(user);
        EnsureRowTable(FArchive, table);
        const auto insert = FArchive.Prepare("INSERT INTO " + QuoteIdentifier(table)
            + " (FID, FPAGE, FLINE, FCTL, FROW) VALUES (?, ?, ?, ?, ?)");
        int line = 0;
        for (const auto &[control, text] : lines) {
            insert->Bind(1, fid);
            insert->Bind(2, static_cast<std::int64_t>(page));
            insert->Bind(3, static_cast<std::int64_t>(++line));
            insert->Bind(4, control);
            insert->Bind(5, text);
            insert->Run();
        }
    }

    // Rows of `sql` (one value, as text) in order.
    std::vector<std::string> Column(const std::string &sql) { return FArchive.Column(sql); }

    // Every table's columns and rows, to tell whether anything changed at all. The tables come from the
    // database's catalogue, so the dump reads the same on every backend.
    std::string Dump()
    {
        std::vector<std::string> tables = FArchive.TableNames();
        std::sort(tables.begin(), tables.end());
        std::ostringstream dump;
        for (const std::string &table : tables) {
            const std::vector<TableColumn> columns = FArchive.Columns(table);
            dump << "== " << table << ":";
            std::string order;
            for (std::size_t c = 0; c < columns.size(); ++c) {
                dump << ' ' << columns[c].Name << ' ' << columns[c].Type;
                order += (c == 0 ? " ORDER BY " : ", ") + std::to_string(c + 1);
            }
            dump << "\n";
            const auto rows = FArchive.Prepare("SELECT * FROM " + QuoteIdentifier(table) + order);
            while (rows->Step()) {
                for (int c = 0; c < rows->ColumnCount(); ++c)
                    dump << (rows->ColumnIsNull(c) ? "<null>" : rows->ColumnText(c)) << '\x1f';
                dump << "\n";
            }
        }
        return dump.str();
    }

    // The statements the server ran, one per line of its log ("client ms statement").
    std::vector<std::string> Statements() const
    {
        std::ifstream in(FStatementLog, std::ios::binary);
        std::vector<std::string> statements;
        std::string line;
        while (std::getline(in, line)) {
            // Strip "client ms " in front.
            std::size_t at = line.find(" ms ");
            statements.push_back(at == std::string::npos ? line : line.substr(at + 4));
        }
        return statements;
    }

private:
    std::unique_ptr<ArchiveStatement> CatalogInsert()
    {
        return FArchive.Prepare(
            "INSERT INTO CATALOG (FDATE, FTIME, FHGHT, FWIDTH, FPAGES, FCPI, FLPI, FSTAT, FTYPE, FID, FFORM, "
            "FNAME, JOBNAM, FTXT, \"USER\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'SPLF', ?, '*STD', 'QPRINT', ?, "
            "?, "
            "?)");
    }

    static void Bind(ArchiveStatement &insert, const TDocument &document)
    {
        insert.Bind(1, static_cast<std::int64_t>(document.Date));
        insert.Bind(2, static_cast<std::int64_t>(document.Time));
        insert.Bind(3, static_cast<std::int64_t>(document.Lines));
        insert.Bind(4, static_cast<std::int64_t>(document.Width));
        insert.Bind(5, static_cast<std::int64_t>(document.Pages));
        insert.Bind(6, document.Cpi);
        insert.Bind(7, document.Lpi);
        insert.Bind(8, document.Status);
        insert.Bind(9, document.Fid);
        insert.Bind(10, document.JobName);
        insert.Bind(11, document.JobText);
        insert.Bind(12, document.User);
    }

    TModelTempDir FDir;
    TBackendDatabase FDatabase;
    OdbcDatabase FArchive;
    std::string FStatementLog;
    std::string FClientConfig;
    std::unique_ptr<TServerProcess> FServer;
};

} // namespace lumora::test
