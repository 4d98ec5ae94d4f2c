// The gateway protocol end to end: an in-process server on a loopback port over a real SQLite file,
// driven by a raw socket client.
#include "TestServer.h"
#include "WireClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace lumora {
namespace {

using test::ParseRow;
using test::TRow;
using test::TValue;
using test::TWireClient;

// An absent row value stands for SQL NULL; an empty string is a present value and compares unequal
// to it.
const TValue Null = std::nullopt;

// Builds the complete reply line for an open of a name missing from [DataSources] while
// AllowSystemDSN is off.
std::string NotConfigured(const std::string &name)
{
    return "512 Data source " + name
        + " is not configured on this server (odbcserver.ini [DataSources]; other ODBC data sources need "
          "[Server] AllowSystemDSN=1)";
}

// Points the driver manager's user data sources (odbc.ini) at a file of the test while it lives.
class TOdbcIniScope
{
public:
    explicit TOdbcIniScope(const std::string &fileName)
    {
        // Keeps any current ODBCINI so the destructor can put it back. setenv with overwrite 1
        // replaces the value for the whole process, and the in-process server shares that process.
        if (const char *saved = std::getenv("ODBCINI"))
            FSaved = saved;
        ::setenv("ODBCINI", fileName.c_str(), 1);
    }
    // Restores the saved value, or removes the variable if none was set before, so later tests see
    // the environment unchanged.
    ~TOdbcIniScope()
    {
        if (FSaved)
            ::setenv("ODBCINI", FSaved->c_str(), 1);
        else
            ::unsetenv("ODBCINI");
    }
    // Copying is deleted because each copy would restore the variable again on destruction.
    TOdbcIniScope(const TOdbcIniScope &) = delete;
    TOdbcIniScope &operator=(const TOdbcIniScope &) = delete;

private:
    std::optional<std::string> FSaved;
};

// Every test gets a new SQLite file built in SetUp, starts its own server with Start and connects
// clients over the loopback port. Sqlite reads the file through a separate connection to check
// what the server wrote.
class ProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FDatabase = FDir.Path() + "/archive.db";
        test::TSqliteFile db(FDatabase);
        // CATALOG has a column for each type the protocol names. Row 1 fills every column and row
        // 2 sets only FID, so every other column of row 2 is NULL.
        db.Exec("create table CATALOG (FID integer primary key, FNAME varchar(20), FDATE date, FTIME time,"
                " FTS timestamp, FOK boolean, FAMOUNT double, FBIG bigint, FSMALL smallint, FNOTE text,"
                " FDATA longvarbinary)");
        db.Exec("create unique index CATALOG_NAME on CATALOG (FNAME)");
        db.Exec(
            "insert into CATALOG values (1, 'Rapport 1', '2024-03-07', '09:05:04', '2024-03-07 09:05:04', 1,"
            " 12.5, 9000000000, -7, 'rad1' || char(13) || char(10) || 'rad2', x'00FF10')");
        db.Exec("insert into CATALOG (FID) values (2)");
        db.Exec("create table ROWS5 (N integer, T varchar(10))");
        db.Exec("insert into ROWS5 values (1,'a'), (2,'b'), (3,'c'), (4,'d'), (5,'e')");
        // NOKEY has no primary key, a plain index on C and a unique index over (B, A); the index
        // requests and the default-index fallback rely on these.
        db.Exec("create table NOKEY (A integer, B varchar(5), C integer)");
        db.Exec("create index NOKEY_C on NOKEY (C)");
        db.Exec("create unique index NOKEY_BA on NOKEY (B, A)");
        db.Exec("create table VALS (ID integer, S varchar(40))");
    }

    TServerConfig Config() const
    {
        TServerConfig config;
        // Port 0 lets the system choose a free port, which Connect reads back through
        // FServer->Port().
        config.Port = 0;
        config.DataSources = {{"LUMORA", test::SqliteConnection(FDatabase)}};
        config.CustomData = {{"DB", "LUMORA"}, {"Title", "Arkiv åäö"}};
        // Stripping is on by default here, so statements ending in an isolation clause such as
        // "with NC" run on SQLite.
        config.Session.StripIsolationClause = true;
        return config;
    }

    // Builds the config, lets the caller change it, then starts the server. Assigning FServer
    // destroys any server an earlier Start in the same test created.
    test::TTestServer &Start(const std::function<void(TServerConfig &)> &change = {})
    {
        TServerConfig config = Config();
        if (change)
            change(config);
        FServer = std::make_unique<test::TTestServer>(std::move(config));
        return *FServer;
    }

    // A client that has read the greeting and, unless told otherwise, opened the archive.
    std::unique_ptr<TWireClient> Connect(bool open = true)
    {
        auto client = std::make_unique<TWireClient>(FServer->Port());
        // Every connection starts with this greeting line, before any command is sent.
        EXPECT_EQ(client->ReadLine(), "200 ODBCSERVER 1.8");
        if (open) {
            client->Send("open LUMORA");
            EXPECT_EQ(client->ReadLine(), "200 OK");
        }
        return client;
    }

    // Sends each command and compares the raw lines that come back.
    static void ExpectScript(TWireClient &client,
        const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> &script)
    {
        // All commands of a step are sent first, then exactly as many lines are read as expected.
        // A reply longer than expected leaves lines over, and the mismatch then shows in the next
        // step.
        for (const auto &[commands, expected] : script) {
            for (const std::string &command : commands)
                client.Send(command);
            std::vector<std::string> got;
            for (std::size_t i = 0; i < expected.size(); ++i)
                got.push_back(client.ReadLine());
            EXPECT_EQ(got, expected) << "after " << commands.front();
        }
    }

    // Opens its own connection for each call, so it sees the file as another process would.
    std::vector<std::vector<std::string>> Sqlite(const std::string &sql) const
    {
        test::TSqliteFile db(FDatabase);
        return db.Query(sql);
    }

    test::TTempDir FDir;
    std::string FDatabase;
    std::unique_ptr<test::TTestServer> FServer;
};

// These three strings together are the inline field-definition reply for ROWS5: an opening tag,
// one field element per column with name, size, type, flags and a table.column origin, then a
// closing tag. N reports size 0 and T its declared 10.
const std::string RowsDoc = "<fielddefs>";
const std::string RowsN
    = "<field>N<name>N</name><size>0</size><datatype>int32</datatype><required>false</required>"
      "<readonly>false</readonly><origin>ROWS5.N</origin></field>";
const std::string RowsT
    = "<field>T<name>T</name><size>10</size><datatype>string</datatype>"
      "<required>false</required><readonly>false</readonly><origin>ROWS5.T</origin></field>";

// A query returns its field definitions on "200-" continuation lines ending with a "200 " line.
// "sql" with an update answers 201 OK, the count and OK; execsql answers 200 OK, count, OK;
// execsql2 answers a single "200 n". Here N < 3 hits 2 rows and N < 4 hits 3. sqlbatch runs the
// lines up to "." and replies once, and exec ends its reply with ".".
TEST_F(ProtocolTest, EveryCommandAnswersInTheShapeTheClientReads)
{
    Start();
    auto client = Connect();
    ExpectScript(*client,
        {
            {{"sql select N, T from ROWS5 where N < 3"},
                {"200-<fielddefs>", "200-" + RowsN, "200-" + RowsT, "200 </fielddefs>"}},
            {{"sql update ROWS5 set T = 'z' where N = 1"}, {"201 OK", "1", "OK"}},
            {{"execsql update ROWS5 set T = 'y' where N < 3"}, {"200 OK", "2", "OK"}},
            {{"execsql2 update ROWS5 set T = 'x' where N < 4"}, {"200 3"}},
            {{"execsql2 delete from ROWS5 where N = 99"}, {"200 0"}},
            {{"sqlbatch", "insert into VALS values (1, 'a')", "insert into VALS values (2, 'b')", "."},
                {"200 OK"}},
            {{"prep select N, T from ROWS5 where N = ?"}, {"200 OK"}},
            {{"exec 2"}, {"200-<fielddefs>", "200-" + RowsN, "200-" + RowsT, "200 </fielddefs>", "."}},
            {{"prep insert into VALS values (?, ?)"}, {"200 OK"}},
            {{"exec 3,c"}, {"201 OK", "1", "."}},
            {{"clear"}, {"200 OK"}},
            {{"tran start"}, {"200 OK"}},
            {{"tran commit"}, {"200 OK"}},
            {{"tran start"}, {"200 OK"}},
            {{"tran rollback"}, {"200 OK"}},
        });
    // VALS holds only the two batch rows and the prepared insert of 3; the transactions started
    // around no statements change nothing.
    EXPECT_EQ(Sqlite("select ID, S from VALS order by ID"),
        (std::vector<std::vector<std::string>> {{"1", "a"}, {"2", "b"}, {"3", "c"}}));
}

// "get n" sends at most n rows in a block. The next get after the last, partial block answers 522,
// and so does every get after that.
TEST_F(ProtocolTest, GetSendsBlocksUntilNoRowIsLeftThen522)
{
    Start();
    auto client = Connect();
    client->Send("sql select N, T from ROWS5 order by N");
    ASSERT_EQ(client->ReadReply().Code, "200");
    const struct
    {
        int ask;
        std::vector<TRow> rows;
    } blocks[] = {
        {2, {{"1", "a"}, {"2", "b"}}},
        {2, {{"3", "c"}, {"4", "d"}}},
        {2, {{"5", "e"}}},
    };
    for (const auto &block : blocks)
        EXPECT_EQ(client->Get(block.ask), block.rows);
    client->Send("get 2");
    EXPECT_EQ(client->ReadLine(), "522 No more rows");
    client->Send("get 2");
    EXPECT_EQ(client->ReadLine(), "522 No more rows") << "a get after the end stays 522";

    // Exactly as many rows as asked for: the block is full, and only the next get says 522.
    client->Send("sql select N from ROWS5");
    ASSERT_EQ(client->ReadReply().Code, "200");
    // Get returns the rows of one block, or no value when the server answered 522.
    EXPECT_EQ(client->Get(5)->size(), 5u);
    EXPECT_FALSE(client->Get(5).has_value());

    // An empty result answers 522 at once.
    client->Send("sql select N from ROWS5 where N > 100");
    ASSERT_EQ(client->ReadReply().Code, "200");
    EXPECT_FALSE(client->Get(200).has_value());
}

// MaxRowsPerFetch caps each block whatever the client asks for. With a cap of 3, five rows come as
// 3 then 2, while Query still collects all five over several gets.
TEST_F(ProtocolTest, BlocksNeverExceedMaxRowsPerFetch)
{
    Start([](TServerConfig &config) { config.Session.MaxRowsPerFetch = 3; });
    auto client = Connect();
    const std::vector<TRow> rows = client->Query("select N from ROWS5 order by N", 100);
    EXPECT_EQ(rows.size(), 5u);
    client->Send("sql select N from ROWS5");
    ASSERT_EQ(client->ReadReply().Code, "200");
    EXPECT_EQ(client->Get(100)->size(), 3u);
    EXPECT_EQ(client->Get(100)->size(), 2u);
}

TEST_F(ProtocolTest, AResultOfManyRowsetsArrivesWholeThroughOddGetSizes)
{
    test::TSqliteFile db(FDatabase);
    db.Exec("create table MANY (I integer, N integer, D double)");
    // 1600 rows, every ninth N NULL; the expected rows come from SQLite's own text, in which the
    // string "NULL" marks a null.
    db.Exec("with recursive C(X) as (select 1 union all select X + 1 from C where X < 1600)"
            " insert into MANY select X, case when X % 9 = 0 then null else -X end, X * 0.5 from C");
    std::vector<TRow> expected;
    for (const auto &row : db.Query("select I, N, D from MANY order by I")) {
        TRow values;
        for (const std::string &value : row)
            values.push_back(value == "NULL" ? Null : TValue(value));
        expected.push_back(values);
    }
    // SQLite prints X * 0.5 for an even X with ".0", for example 1.0, while the server sends 1;
    // odd X gives values such as 0.5, which keep their fraction.
    for (TRow &row : expected) {
        if (row[2]->size() > 2 && row[2]->substr(row[2]->size() - 2) == ".0")
            row[2]->resize(row[2]->size() - 2); // a whole double travels without its fraction
    }
    Start();
    auto client = Connect();
    // The same statement handle serves every "sql", also across "clear": each result must start clean.
    for (const std::string between : {"", "clear"}) {
        if (!between.empty()) {
            client->Send(between);
            ASSERT_EQ(client->ReadLine(), "200 OK");
        }
        // A small query on the shared statement first gives it a different column set just before
        // the large result.
        EXPECT_EQ(client->Query("select T from ROWS5 where N = 2"), (std::vector<TRow> {{"b"}}));
        client->Send("sql select I, N, D from MANY order by I");
        ASSERT_EQ(client->ReadReply().Code, "200");
        std::vector<TRow> rows;
        // The sizes cycle 1, 7, 199, that is 207 rows a round. Seven rounds bring 1449 rows, then
        // 1, 7 and a short block of 143 complete the 1600, and the following get returns no block,
        // which ends the loop.
        const int sizes[] = {1, 7, 199};
        for (std::size_t i = 0;; ++i) {
            const auto block = client->Get(sizes[i % std::size(sizes)]);
            if (!block)
                break;
            EXPECT_LE(block->size(), static_cast<std::size_t>(sizes[i % std::size(sizes)]));
            rows.insert(rows.end(), block->begin(), block->end());
        }
        ASSERT_EQ(rows.size(), expected.size()) << "after " << between;
        for (std::size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i], expected[i]) << "row " << i << " after " << between;
    }
}

// After one row of the first result, Query must return only the new result's row, not the four
// rows still pending from the first.
TEST_F(ProtocolTest, ANewQueryReplacesTheOpenResultSet)
{
    Start();
    auto client = Connect();
    client->Send("sql select N from ROWS5 order by N");
    ASSERT_EQ(client->ReadReply().Code, "200");
    EXPECT_EQ(client->Get(1), (std::vector<TRow> {{"1"}}));
    EXPECT_EQ(client->Query("select T from ROWS5 where N = 5"), (std::vector<TRow> {{"e"}}));
}

TEST_F(ProtocolTest, InfoSendsTheDocumentAsOneBlock)
{
    Start();
    auto client = Connect();
    client->Send("sql select N, T from ROWS5");
    ASSERT_EQ(client->ReadReply().Code, "200");
    // "info " with its trailing blank asks for the field definitions of the open result; they come
    // after 200 OK as one block with CRLF line ends.
    client->Send("info ");
    EXPECT_EQ(client->ReadLine(), "200 OK");
    EXPECT_EQ(client->ReadBlock(), RowsDoc + "\r\n" + RowsN + "\r\n" + RowsT + "\r\n</fielddefs>\r\n");
}

// Each value is stored in UTF-8 under an ascending ID, so "order by ID" returns them in case
// order. The wire column holds the expected Windows-1252 form, and any character 1252 cannot hold
// becomes a single "?", a character outside the BMP included.
TEST_F(ProtocolTest, ValuesRoundTripWithQuotingNullAndTheCodePage)
{
    test::TSqliteFile db(FDatabase);
    const struct
    {
        const char *utf8; // nullptr = NULL
        TValue wire;
        const char *catches;
    } cases[] = {
        {"plain", "plain", "bare value"},
        {"a b", "a b", "blank inside"},
        {"a,b", "a,b", "comma inside"},
        {"x\"y", "x\"y", "double quote inside"},
        {"", "", "empty string is not NULL"},
        {nullptr, Null, "NULL"},
        {"åäö ÅÄÖ", "\xE5\xE4\xF6 \xC5\xC4\xD6", "Swedish letters in Windows-1252"},
        {"ÿ", "\xFF", "the character whose byte is the NULL byte"},
        {"5 €", "5 \x80", "euro sign at 0x80"},
        {"Жx", "?x", "a character 1252 cannot hold"},
        {"tab\there", "tab\there", "control character"},
        {" lead", " lead", "leading blank"},
        {"x\xF0\x9F\x98\x80y", "x?y", "a character outside the BMP is one replacement"},
        {"a?b", "a?b", "a question mark of its own"},
        {"abcdefghijklmnopqrstuvwxyz012345678\xC3\xA5", "abcdefghijklmnopqrstuvwxyz012345678\xE5",
            "a long value with one letter past ASCII at its end"},
    };
    int id = 0;
    for (const auto &c : cases) {
        const std::string key = std::to_string(++id);
        const std::string value = c.utf8 == nullptr ? "" : c.utf8;
        // Insert takes pointers: a null pointer binds SQL NULL, and value is a local that lives
        // until the call has returned.
        db.Insert("insert into VALS values (?, ?)", {&key, c.utf8 == nullptr ? nullptr : &value});
    }
    Start();
    auto client = Connect();
    // A block size of 5 brings the 15 rows in three full gets before the 522.
    const std::vector<TRow> rows = client->Query("select S from VALS order by ID", 5);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], TRow {cases[i].wire}) << cases[i].catches;
}

TEST_F(ProtocolTest, LongValuesArriveWhole)
{
    // SQLite does not enforce declared sizes: a value longer than its column's size must not be cut
    // to the buffer sized from it, and memos and blobs larger than one read come in several pieces.
    test::TSqliteFile db(FDatabase);
    db.Exec("create table LONGS (S varchar(10), M text, B longvarbinary)");
    const std::string text(5000, 'x');
    std::string memo;
    for (int i = 0; i < 20000; ++i)
        memo += "rad\r\n";
    std::string blob = "blob:";
    for (int i = 0; i < 70000; ++i)
        blob += static_cast<char>(i % 251);
    db.Insert("insert into LONGS values (?, ?, ?)", {&text, &memo, &blob});
    Start();
    auto client = Connect();
    const std::vector<TRow> rows = client->Query("select S, M, B from LONGS");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 3u);
    // The 5000-character value stored in a varchar(10) column must arrive whole.
    EXPECT_EQ(rows[0][0], text);
    // Memos travel hex-encoded. Each five-byte "rad\r\n" arrives as four bytes, "rad" followed by
    // 0x1A in place of the CR LF pair; the CATALOG note shows the same.
    std::string memoHex;
    for (int i = 0; i < 20000; ++i)
        memoHex += "7261641A";
    EXPECT_EQ(rows[0][1], memoHex);
    ASSERT_TRUE(rows[0][2].has_value());
    // A blob arrives as two hex digits per byte, so its text is twice its byte count.
    EXPECT_EQ(rows[0][2]->size(), 140000u);
    EXPECT_EQ(rows[0][2]->substr(0, 8), "00010203");
    EXPECT_EQ(rows[0][2]->substr(2 * 250, 4), "FA00") << "bytes 250 and 251";
}

TEST_F(ProtocolTest, EachTypeHasItsTextForm)
{
    Start();
    auto client = Connect();
    // Every value arrives as text: dates as yyyy-mm-dd, booleans as 1, and integers in full,
    // 64-bit values included.
    const std::vector<TRow> rows = client->Query("select * from CATALOG order by FID");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0],
        (TRow {"1", "Rapport 1", "2024-03-07", "09:05:04", "2024-03-07 09:05:04", "1", "12.5", "9000000000",
            "-7", "726164311A72616432", "00FF10"}));
    EXPECT_EQ(rows[1], (TRow {"2", Null, Null, Null, Null, Null, Null, Null, Null, Null, Null}))
        << "NULL of every type is the byte 0xFF";

    // This query reads only the reply header and collects each <datatype> value in column order.
    client->Send("sql select * from CATALOG");
    const test::TReply reply = client->ReadReply();
    std::string types;
    for (const std::string &line : reply.Lines) {
        const std::size_t start = line.find("<datatype>");
        if (start != std::string::npos)
            types += line.substr(start + 10, line.find("</datatype>") - start - 10) + " ";
    }
    EXPECT_EQ(types, "int32 string date time datetime boolean double int64 int16 memo blob ");
}

// The client sends statements in Windows-1252, and the server converts them so SQLite stores
// UTF-8. exec parameters go through the same conversion. An exec of a query answers with its field
// definitions and a "." before any rows are fetched with get.
TEST_F(ProtocolTest, StatementsAreConvertedFromTheCodePage)
{
    Start();
    auto client = Connect();
    client->Send("execsql2 insert into VALS values (1, '\xE5\xE4\xF6 \x80')");
    EXPECT_EQ(client->ReadLine(), "200 1");
    EXPECT_EQ(Sqlite("select S from VALS"), (std::vector<std::vector<std::string>> {{"åäö €"}}));
    client->Send("prep select ID from VALS where S = ?");
    EXPECT_EQ(client->ReadLine(), "200 OK");
    client->Send("exec \xE5\xE4\xF6 \x80");
    EXPECT_EQ(client->ReadReply().Code, "200");
    EXPECT_EQ(client->ReadLine(), ".");
    EXPECT_EQ(client->Get(10), (std::vector<TRow> {{"1"}})) << "parameters are converted as well";
}

TEST_F(ProtocolTest, FailuresAnswer512WithTheMessage)
{
    Start();
    auto closed = Connect(false);
    // Without an open database, each command that needs one answers "512 No database open". A user
    // id or password holding ; { } is refused; the first such case would otherwise add a Database
    // attribute to the connection string.
    ExpectScript(*closed,
        {
            {{"sql select 1"}, {"512 No database open"}},
            {{"tran start"}, {"512 No database open"}},
            {{"sys tablenames "}, {"512 No database open"}},
            {{"open NOSUCHDSN"}, {NotConfigured("NOSUCHDSN")}},
            {{"open LUMORA a;Database=/tmp/other.db"},
                {"512 User id and password must not hold the characters ; { }"}},
            {{"open LUMORA ANNA x}y"}, {"512 User id and password must not hold the characters ; { }"}},
            {{"open LUMORA ANNA {x"}, {"512 User id and password must not hold the characters ; { }"}},
        });
    auto client = Connect();
    // With a database open, a row count must be a positive integer, and driver errors arrive as
    // "[SQLite]" plus the message and its code. A failed prep leaves no prepared statement, and
    // clear drops one that succeeded.
    ExpectScript(*client,
        {
            {{"bogus"}, {"512 Unknown command: bogus"}},
            {{""}, {"512 Unknown command: "}},
            {{"get 10"}, {"512 No result set"}},
            {{"info "}, {"512 No result set"}},
            {{"exec 1"}, {"512 No prepared statement"}},
            {{"tran maybe"}, {"512 Unknown transaction request: maybe"}},
            {{"sys nothing "}, {"512 Unknown system request: nothing"}},
            {{"sql selec"}, {"512 [SQLite]near \"selec\": syntax error (1)"}},
            {{"execsql2 insert into NOWHERE values (1)"}, {"512 [SQLite]no such table: NOWHERE (1)"}},
            {{"execsql insert into NOWHERE values (1)"}, {"512 [SQLite]no such table: NOWHERE (1)"}},
            {{"sql select N from ROWS5"}, {"200-<fielddefs>", "200-" + RowsN, "200 </fielddefs>"}},
            {{"get 0"}, {"512 Invalid row count: 0"}},
            {{"get x"}, {"512 Invalid row count: x"}},
            {{"get -1"}, {"512 Invalid row count: -1"}},
            {{"sqlbatch", "insert into VALS values (20, 'x')", "insert into NOWHERE values (1)",
                 "insert into VALS values (21, 'y')", "."},
                {"512 [SQLite]no such table: NOWHERE (1)"}},
            {{"prep select * from NOWHERE"}, {"512 [SQLite]no such table: NOWHERE (1)"}},
            {{"exec 1"}, {"512 No prepared statement"}},
            {{"prep select N from ROWS5 where N = ?"}, {"200 OK"}},
            {{"clear"}, {"200 OK"}},
            {{"exec 1"}, {"512 No prepared statement"}},
        });
    EXPECT_EQ(Sqlite("select ID from VALS"), (std::vector<std::vector<std::string>> {{"20"}}))
        << "a batch stops at its first failure";
}

// Each case starts a new server with AllowSystemDSN off or on. A refused open must appear in the
// log, and datasourcenames lists SYSARKIV only when it can actually be opened.
TEST_F(ProtocolTest, AnOpenOfADataSourceNotListedReachesTheDriverManagerOnlyWhenAllowed)
{
    // A data source the driver manager knows, over the very archive, but not in [DataSources].
    const std::string odbcIni = FDir.Path() + "/odbc.ini";
    // The odbc.ini entry points at the fixture's own archive, so the allowed open reaches real
    // data.
    std::ofstream(odbcIni) << "[SYSARKIV]\nDriver=SQLite3\nDatabase=" << FDatabase << "\nNoCreat=1\n";
    // The scope lives through both cases, so both servers see the same ODBCINI.
    const TOdbcIniScope scope(odbcIni);
    const struct
    {
        bool allow;
        std::string reply;
    } cases[] = {
        {false, NotConfigured("SYSARKIV")},
        {true, "200 OK"},
    };
    for (const auto &c : cases) {
        Start([&](TServerConfig &config) { config.AllowSystemDSN = c.allow; });
        auto client = Connect(false);
        client->Send("open SYSARKIV");
        EXPECT_EQ(client->ReadLine(), c.reply) << "AllowSystemDSN=" << c.allow;
        client->Send("sys datasourcenames ");
        EXPECT_EQ(client->ReadReply().Code, "200");
        const std::vector<std::string> sources = client->ReadList();
        if (c.allow)
            EXPECT_NE(std::find(sources.begin(), sources.end(), "SYSARKIV"), sources.end());
        else
            EXPECT_EQ(sources, std::vector<std::string> {"LUMORA"}) << "names that cannot be opened stay out";
        const std::string log = FServer->LogAfterStop();
        EXPECT_EQ(log.find("open refused: SYSARKIV") != std::string::npos, !c.allow) << log;
    }
}

TEST_F(ProtocolTest, AMissingArchiveIsNotCreatedAndTheErrorNamesItsPath)
{
    const std::string missingFile = FDir.Path() + "/missing.db";
    const std::string missingFolder = FDir.Path() + "/gone/archive.db";
    // One data source names a missing file and one a file in a missing folder. Each open must fail
    // naming both the data source and the path, leave the session without a database, and create
    // nothing on disk.
    Start([&](TServerConfig &config) {
        config.DataSources.emplace_back("NOFILE", test::SqliteConnection(missingFile));
        config.DataSources.emplace_back("NOFOLDER", test::SqliteConnection(missingFolder));
    });
    const struct
    {
        std::string name, path;
    } cases[] = {{"NOFILE", missingFile}, {"NOFOLDER", missingFolder}};
    for (const auto &c : cases) {
        auto client = Connect(false);
        client->Send("open " + c.name);
        const std::string reply = client->ReadLine();
        EXPECT_TRUE(
            reply.starts_with("512 Cannot open data source " + c.name + " (database " + c.path + "): "))
            << reply;
        client->Send("sql select 1");
        EXPECT_EQ(client->ReadLine(), "512 No database open") << "a failed open leaves no database behind";
        EXPECT_FALSE(std::filesystem::exists(c.path)) << "the archive must not be created empty: " << c.path;
    }
}

TEST_F(ProtocolTest, IsolationClauseIsStrippedOnlyWhenConfigured)
{
    Start();
    auto client = Connect();
    // Config() turns stripping on, so "with NC" and "with UR" are removed before SQLite sees them.
    // Once setconfig turns it off for this connection, the same clause is a syntax error. The
    // setting line gets no reply of its own, so three lines sent give two replies.
    ExpectScript(*client,
        {
            {{"execsql2 delete from ROWS5 where N = 5 with NC"}, {"200 1"}},
            {{"sql select N from ROWS5 where N = 1 with UR"},
                {"200-<fielddefs>", "200-" + RowsN, "200 </fielddefs>"}},
            {{"sys setconfig", "StripIsolationClause=0", "execsql2 delete from ROWS5 where N = 4 with NC"},
                {"200 OK", "512 [SQLite]near \"with\": syntax error (1)"}},
        });
    // Four rows are left, so only the N = 5 delete ran; the N = 4 delete failed.
    EXPECT_EQ(Sqlite("select count(*) from ROWS5"), (std::vector<std::vector<std::string>> {{"4"}}));
}

TEST_F(ProtocolTest, PreparedStatementRunsAnyNumberOfTimes)
{
    Start();
    auto client = Connect();
    // exec takes comma-separated values for the ? markers in order. "9," gives the second marker
    // an empty value, which matches no row.
    client->Send("prep select N, T from ROWS5 where N = ? or T = ?");
    ASSERT_EQ(client->ReadLine(), "200 OK");
    const struct
    {
        const char *values;
        std::vector<TRow> rows;
    } runs[] = {
        {"2,x", {{"2", "b"}}},
        {"9,d", {{"4", "d"}}},
        {"9,", {}},
    };
    for (const auto &run : runs) {
        client->Send(std::string("exec ") + run.values);
        EXPECT_EQ(client->ReadReply().Code, "200");
        EXPECT_EQ(client->ReadLine(), ".");
        std::vector<TRow> rows;
        while (auto block = client->Get(10))
            rows.insert(rows.end(), block->begin(), block->end());
        EXPECT_EQ(rows, run.rows) << run.values;
    }
    // A direct query in between does not lose the prepared statement.
    EXPECT_EQ(client->Query("select count(*) from ROWS5"), (std::vector<TRow> {{"5"}}));
    client->Send("exec 1,x");
    EXPECT_EQ(client->ReadReply().Code, "200");
    EXPECT_EQ(client->ReadLine(), ".");
    EXPECT_EQ(client->Get(10), (std::vector<TRow> {{"1", "a"}}));

    // "exec " with nothing after it runs a statement without markers; the delete reports the 2
    // rows the two execs inserted just before.
    ExpectScript(*client,
        {
            {{"prep insert into VALS values (?, ?)"}, {"200 OK"}},
            {{"exec 7,g"}, {"201 OK", "1", "."}},
            {{"exec 8,h h"}, {"201 OK", "1", "."}},
            {{"prep delete from VALS"}, {"200 OK"}},
            {{"exec "}, {"201 OK", "2", "."}},
        });
}

TEST_F(ProtocolTest, SystemRequestsAnswerListsEndedByADot)
{
    Start();
    auto client = Connect();
    // Each request must answer 200 OK followed by a list that ReadList reads up to the ending dot.
    const auto request = [&](const std::string &line) {
        client->Send(line);
        EXPECT_EQ(client->ReadLine(), "200 OK") << line;
        return client->ReadList();
    };
    using L = std::vector<std::string>;
    L tables = request("sys tablenames ");
    std::sort(tables.begin(), tables.end()); // the driver decides the order
    EXPECT_EQ(tables, (L {"CATALOG", "NOKEY", "ROWS5", "VALS"}));
    // In a table-name pattern, % matches any rest, so only ROWS5 begins with R.
    EXPECT_EQ(request("sys tablenames R%"), (L {"ROWS5"}));
    EXPECT_EQ(request("sys tablenames NOTHING"), L {});
    EXPECT_EQ(request("sys indexnames NOKEY"), (L {"NOKEY_BA", "NOKEY_C"}))
        << "unique indexes first, distinct";
    EXPECT_EQ(request("sys indexfields NOKEY;NOKEY_BA"), (L {"B", "A"})) << "columns in index order";
    // The index name in an indexfields request matches without regard to case.
    EXPECT_EQ(request("sys indexfields NOKEY;nokey_c"), (L {"C"}));
    EXPECT_EQ(request("sys indexfields NOKEY;NONE"), L {});
    EXPECT_EQ(request("sys defaultindexfields CATALOG"), (L {"FID"})) << "the primary key";
    // Where a table has no primary key, defaultindexfields falls back to the first unique index,
    // here (B, A).
    EXPECT_EQ(request("sys defaultindexfields NOKEY"), (L {"B", "A"})) << "no key: the first unique index";
    // Custom data is sent in the code page, so the UTF-8 letters set in Config arrive as
    // Windows-1252 bytes.
    EXPECT_EQ(request("sys customdata "), (L {"DB=LUMORA", "Title=Arkiv \xE5\xE4\xF6"}));
    const L sources = request("sys datasourcenames ");
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(sources.front(), "LUMORA");
    (void)request("sys databasenames ");
    const L config = request("sys getconfig");
    EXPECT_NE(std::find(config.begin(), config.end(), "Server.StripIsolationClause=1"), config.end());
    EXPECT_NE(std::find(config.begin(), config.end(), "Server.MaxRowsPerFetch=10000"), config.end());
    for (const std::string &line : config)
        EXPECT_EQ(line.find("Database="), std::string::npos) << "connection strings stay on the server";
}

TEST_F(ProtocolTest, SetConfigChangesOnlyThatConnection)
{
    // The server caps MaxRowsPerFetch at 100. The setting lines after sys setconfig get no reply:
    // Port and AllowFrom are refused and logged, while the date, time, inline and fetch changes
    // apply to this connection only.
    Start([](TServerConfig &config) { config.Session.MaxRowsPerFetch = 100; });
    auto changed = Connect();
    auto other = Connect();
    for (const char *line : {"sys setconfig"})
        changed->Send(line);
    EXPECT_EQ(changed->ReadLine(), "200 OK");
    for (const char *line : {"Server.DateFormat=dd.mm.yyyy", "TimeFormat=hh.nn", "InlineFieldDefs=0",
             "MaxRowsPerFetch=1", "Port=1", "AllowFrom=0.0.0.0/0"})
        changed->Send(line);

    changed->Send("sql select FDATE, FTIME, FTS from CATALOG where FID = 1");
    // With InlineFieldDefs off, a query answers with one "200 OK" line. Dates use the new formats:
    // 2024-03-07 shows as 07.03.2024, and 09:05:04 under hh.nn as 09.05.
    EXPECT_EQ(changed->ReadLine(), "200 OK") << "field definitions no longer inline";
    EXPECT_EQ(changed->Get(10), (std::vector<TRow> {{"07.03.2024", "09.05", "07.03.2024 09.05"}}));
    changed->Send("sql select N from ROWS5");
    EXPECT_EQ(changed->ReadLine(), "200 OK");
    EXPECT_EQ(changed->Get(10)->size(), 1u) << "one row per block for this connection";

    // The other connection keeps the server defaults: ISO dates and times, inline definitions, and
    // five rows in one get.
    EXPECT_EQ(other->Query("select FDATE, FTIME, FTS from CATALOG where FID = 1"),
        (std::vector<TRow> {{"2024-03-07", "09:05:04", "2024-03-07 09:05:04"}}));
    other->Send("sql select N from ROWS5");
    EXPECT_EQ(other->ReadReply().Lines.front(), "<fielddefs>");
    EXPECT_EQ(other->Get(10)->size(), 5u);

    changed->Send("sys getconfig");
    EXPECT_EQ(changed->ReadLine(), "200 OK");
    const std::vector<std::string> config = changed->ReadList();
    EXPECT_NE(std::find(config.begin(), config.end(), "Server.Port=0"), config.end())
        << "the port is not a client's";
    EXPECT_NE(std::find(config.begin(), config.end(), "Server.MaxRowsPerFetch=1"), config.end());

    // Raising the limit again is clamped to what the server allows.
    changed->Send("sys setconfig");
    EXPECT_EQ(changed->ReadLine(), "200 OK");
    // Example: 1000000 is asked for and stored as the server's cap of 100.
    changed->Send("MaxRowsPerFetch=1000000");
    changed->Send("sys getconfig");
    EXPECT_EQ(changed->ReadLine(), "200 OK");
    const std::vector<std::string> raised = changed->ReadList();
    EXPECT_NE(std::find(raised.begin(), raised.end(), "Server.MaxRowsPerFetch=100"), raised.end());

    const std::string log = FServer->LogAfterStop();
    EXPECT_NE(log.find("setconfig refused: Port"), std::string::npos);
    EXPECT_NE(log.find("setconfig refused: AllowFrom"), std::string::npos);
}

TEST_F(ProtocolTest, ThePasswordIsNeverLogged)
{
    Start();
    auto client = Connect(false);
    // The password here contains a blank; the log must show the user id but no part of the
    // password.
    client->Send("open LUMORA ANNA hemligt ord");
    EXPECT_EQ(client->ReadLine(), "200 OK");
    client->Send("sql selec");
    EXPECT_EQ(client->ReadReply().Code, "512");
    client->Close();
    const std::string log = FServer->LogAfterStop();
    EXPECT_NE(log.find("open LUMORA user ANNA"), std::string::npos) << log;
    EXPECT_EQ(log.find("hemligt"), std::string::npos) << log;
}

TEST_F(ProtocolTest, ATooLongLineIsRefusedAndTheConnectionClosed)
{
    Start([](TServerConfig &config) { config.MaxLineLength = 300; });
    auto client = Connect();
    const std::string prefix = "sql select '";
    const std::string suffix = "' from ROWS5 where N = 1";
    // The filler is sized as 300 minus prefix and suffix, so the command is exactly 300
    // characters; one more character gets 512 and closes the connection. A stream without any line
    // feed is refused too, as is an overlong line inside sqlbatch.
    const std::string atLimit = prefix + std::string(300 - prefix.size() - suffix.size(), 'x') + suffix;
    ASSERT_EQ(atLimit.size(), 300u);
    client->Send(atLimit);
    EXPECT_EQ(client->ReadReply().Code, "200") << "a line of exactly the limit is served";
    client->Send(atLimit + " ");
    EXPECT_EQ(client->ReadLine(), "512 Command line too long");
    EXPECT_TRUE(client->ClosedByServer());

    auto endless = Connect();
    endless->SendRaw(std::string(5000, 'y')); // never a line feed: refused without waiting for one
    EXPECT_EQ(endless->ReadLine(), "512 Command line too long");
    EXPECT_TRUE(endless->ClosedByServer());

    auto batch = Connect();
    batch->Send("sqlbatch");
    batch->Send(std::string(400, 'z'));
    EXPECT_EQ(batch->ReadLine(), "512 Command line too long") << "lines inside a batch are bounded too";
    EXPECT_TRUE(batch->ClosedByServer());
}

TEST_F(ProtocolTest, AClientPastMaxConnectionsGets300)
{
    // With two clients in, the third gets 300 and is closed. The retry loop polls up to 500 times,
    // 10 ms apart, about five seconds, for the place the first client frees.
    Start([](TServerConfig &config) { config.MaxConnections = 2; });
    auto first = Connect();
    auto second = Connect();
    TWireClient third(FServer->Port());
    EXPECT_EQ(third.ReadLine(), "300 Too many connections");
    EXPECT_TRUE(third.ClosedByServer());

    // Once a client leaves its place is free again; its session ends on its own thread, so try a few times.
    first->Close();
    bool admitted = false;
    for (int attempt = 0; attempt < 500 && !admitted; ++attempt) {
        TWireClient next(FServer->Port());
        admitted = next.ReadLine() == "200 ODBCSERVER 1.8";
        if (!admitted)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(admitted);
    second->Send("sql select count(*) from ROWS5");
    EXPECT_EQ(second->ReadReply().Code, "200") << "the clients already in are not disturbed";
}

TEST_F(ProtocolTest, AddressesOutsideAllowFromAreClosedAtOnce)
{
    Start([](TServerConfig &config) { config.AllowFrom = "10.0.0.0/8"; });
    TWireClient client(FServer->Port());
    EXPECT_TRUE(client.ClosedByServer()) << "not even a greeting";
    EXPECT_NE(FServer->LogAfterStop().find("refused: address not allowed"), std::string::npos);
}

TEST_F(ProtocolTest, AnIdleConnectionIsClosed)
{
    // With a 1-second idle timeout and no command sent, the server closes the connection on its
    // own.
    Start([](TServerConfig &config) { config.IdleTimeoutSeconds = 1; });
    auto client = Connect();
    EXPECT_TRUE(client->ClosedByServer());
}

TEST_F(ProtocolTest, AClientDroppingMidResultFreesItsStatementOnly)
{
    Start();
    auto dropping = Connect();
    auto working = Connect();
    dropping->Send("sql select N from ROWS5");
    ASSERT_EQ(dropping->ReadReply().Code, "200");
    ASSERT_EQ(dropping->Get(2)->size(), 2u);
    // The second client can still read while the first holds its open cursor.
    EXPECT_EQ(working->Query("select count(*) from ROWS5"), (std::vector<TRow> {{"5"}}));
    dropping->Close();

    // The open cursor held a read lock on the file; the write below only gets through once the server
    // has freed the dropped client's statement (the driver waits for the lock, it does not fail at once).
    working->Send("execsql2 insert into ROWS5 values (6, 'f')");
    EXPECT_EQ(working->ReadLine(), "200 1");
    EXPECT_EQ(working->Query("select count(*) from ROWS5"), (std::vector<TRow> {{"6"}}));
    // A connection opened afterwards sees the inserted row too.
    auto later = Connect();
    EXPECT_EQ(later->Query("select max(N) from ROWS5"), (std::vector<TRow> {{"6"}}));
}

// Both clients start a transaction. The rolled-back insert of 1 vanishes and the committed 2
// stays. After its rollback the first connection is back in autocommit, so 3 is kept without a
// commit.
TEST_F(ProtocolTest, TwoClientsEachHaveTheirOwnTransaction)
{
    Start();
    auto rollingBack = Connect();
    auto committing = Connect();
    ExpectScript(*rollingBack, {{{"tran start"}, {"200 OK"}}});
    ExpectScript(*committing, {{{"tran start"}, {"200 OK"}}});
    ExpectScript(*rollingBack, {{{"execsql2 insert into VALS values (1, 'rolled back')"}, {"200 1"}}});
    EXPECT_EQ(committing->Query("select count(*) from VALS"), (std::vector<TRow> {{"0"}}))
        << "an uncommitted row of another connection is not seen";
    ExpectScript(*rollingBack, {{{"tran rollback"}, {"200 OK"}}});
    ExpectScript(*committing,
        {
            {{"execsql2 insert into VALS values (2, 'committed')"}, {"200 1"}},
            {{"tran commit"}, {"200 OK"}},
        });
    ExpectScript(*rollingBack, {{{"execsql2 insert into VALS values (3, 'autocommit again')"}, {"200 1"}}});
    EXPECT_EQ(
        Sqlite("select ID from VALS order by ID"), (std::vector<std::vector<std::string>> {{"2"}, {"3"}}));
}

TEST_F(ProtocolTest, ADroppedClientsTransactionIsRolledBack)
{
    Start();
    auto dropping = Connect();
    ExpectScript(*dropping,
        {
            {{"tran start"}, {"200 OK"}},
            {{"execsql2 insert into VALS values (1, 'never committed')"}, {"200 1"}},
        });
    dropping->Close();
    // The dropped session holds the write lock until it has rolled back; this insert waits for that.
    auto other = Connect();
    ExpectScript(*other, {{{"execsql2 insert into VALS values (2, 'x')"}, {"200 1"}}});
    // Only the other client's row is left; the dropped client's insert of 1 was rolled back.
    EXPECT_EQ(Sqlite("select ID from VALS"), (std::vector<std::vector<std::string>> {{"2"}}));
}

// Eight threads each open their own session and run 20 queries at two rows a block, which is three
// gets for five rows. Each thread writes only its own slot of good, so no lock is needed, and
// every slot must reach 20.
TEST_F(ProtocolTest, ManyClientsQueryInParallel)
{
    Start();
    std::vector<std::thread> threads;
    std::vector<int> good(8, 0);
    for (std::size_t t = 0; t < good.size(); ++t) {
        threads.emplace_back([this, t, &good] {
            TWireClient client(FServer->Port());
            if (client.ReadLine() != "200 ODBCSERVER 1.8")
                return;
            client.Send("open LUMORA");
            if (client.ReadLine() != "200 OK")
                return;
            for (int i = 0; i < 20; ++i) {
                if (client.Query("select N, T from ROWS5 order by N", 2).size() == 5)
                    ++good[t];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const int count : good)
        EXPECT_EQ(count, 20);
}

} // namespace
} // namespace lumora
