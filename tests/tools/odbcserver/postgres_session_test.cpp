// The gateway protocol on a PostgreSQL database through psqlODBC: what a server database shows that the
// SQLite archive lets pass (user ids, the case of names, types, catalogue requests, isolation clauses,
// transactions), answered the way the client reads a DB2-style archive.
#include "TestServer.h"
#include "WireClient.h"
#include "tests/support/TestBackends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
namespace {

using test::ElementText;
using test::TRow;
using test::TValue;
using test::TWireClient;
using L = std::vector<std::string>;

// A NULL cell reads back as an empty optional, so the type test compares each value of its
// all-NULL second row against this.
const TValue Null = std::nullopt;

// One field of a field-definitions reply, as far as these tests look.
struct TField
{
    std::string Name;
    // Kept as text because the reply carries it as element text; the cases expect "0" where a type
    // has no declared size.
    std::string Size;
    std::string DataType;
    std::string Origin;
    // The defaulted comparison checks all four members, which lets EXPECT_EQ compare whole vectors
    // of fields; the stream operator below lets gtest print a field that differs.
    bool operator==(const TField &) const = default;
};

std::ostream &operator<<(std::ostream &out, const TField &field)
{
    return out << field.Name << " " << field.Size << " " << field.DataType << " " << field.Origin;
}

// Only lines holding a "<field>" element count, so status, header and row lines of the same reply
// are skipped and the fields keep the order of their lines.
std::vector<TField> FieldsOf(const std::vector<std::string> &document)
{
    std::vector<TField> fields;
    for (const std::string &line : document) {
        if (line.find("<field>") != std::string::npos)
            fields.push_back({ElementText(line, "name"), ElementText(line, "size"),
                ElementText(line, "datatype"), ElementText(line, "origin")});
    }
    return fields;
}

class PostgresProtocolTest : public ::testing::Test
{
protected:
    // Each test gets a fresh PostgreSQL database in its own temporary folder, so rows written by
    // one test never reach another.
    void SetUp() override
    {
        FDatabase = std::make_unique<test::TBackendDatabase>(test::TBackend::PostgreSQL, FDir.Path());
        // The primary key plus KUND_NAMN gives the catalogue test two indexes on one table, the
        // unique one first.
        FDatabase->Execute(
            "create table KUND (ID integer primary key, NAMN varchar(40), SALDO numeric(10,2))");
        FDatabase->Execute("create index KUND_NAMN on KUND (NAMN)");
        // Later tests build on exactly these two IDs: the transaction test adds 3 and 4, and the
        // parameter test adds 5 and 6.
        FDatabase->Execute("insert into KUND values (1, 'Kund 1', 12.34), (2, 'Kund 2', -0.5)");
        // Quoted on purpose: a name with capitals stays as it was written.
        FDatabase->Execute("create table \"CamelTable\" (\"Mixed\" integer primary key, plain varchar(5))");
        FDatabase->Execute("insert into \"CamelTable\" values (7, 'p')");
    }

    // Defaults first, then the caller's change, so a test overrides only what it names. The
    // isolation test calls this again after resetting FServer, so the server is replaced each
    // time.
    test::TTestServer &Start(const std::function<void(TServerConfig &)> &change = {})
    {
        TServerConfig config;
        // Connect reads back the port the server really opened through Port().
        config.Port = 0;
        config.DataSources = {{"LUMORA", FDatabase->ServerConnectionString()}};
        config.Session.StripIsolationClause = true;
        if (change)
            change(config);
        FServer = std::make_unique<test::TTestServer>(std::move(config));
        return *FServer;
    }

    // EXPECT rather than ASSERT: a refused open still hands back the client, and the later checks
    // of the test then fail on their own.
    std::unique_ptr<TWireClient> Connect(const std::string &open = "open LUMORA")
    {
        auto client = std::make_unique<TWireClient>(FServer->Port());
        EXPECT_EQ(client->ReadLine(), "200 ODBCSERVER 1.8");
        client->Send(open);
        EXPECT_EQ(client->ReadLine(), "200 OK") << open;
        return client;
    }

    // The fields a query's reply describes; its result set stays open.
    static std::vector<TField> Describe(TWireClient &client, const std::string &statement)
    {
        client.Send("sql " + statement);
        const test::TReply reply = client.ReadReply();
        // The first reply line goes into the failure message, so a refused statement shows the
        // server's error text.
        EXPECT_EQ(reply.Code, "200") << statement << ": " << reply.Lines.front();
        return FieldsOf(reply.Lines);
    }

    // Sends the commands, then reads as many lines as expected.
    static void ExpectLines(TWireClient &client, const L &commands, const L &expected)
    {
        for (const std::string &command : commands)
            client.Send(command);
        L got;
        for (std::size_t i = 0; i < expected.size(); ++i)
            got.push_back(client.ReadLine());
        EXPECT_EQ(got, expected) << "after " << commands.front();
    }

    // Catalogue requests answer "200 OK" and then a list, which ReadList collects.
    static L Request(TWireClient &client, const std::string &line)
    {
        client.Send(line);
        EXPECT_EQ(client.ReadLine(), "200 OK") << line;
        return client.ReadList();
    }

    // Members are destroyed in reverse order: the server stops first, then the database closes,
    // and only then is the folder removed.
    test::TTempDir FDir;
    std::unique_ptr<test::TBackendDatabase> FDatabase;
    std::unique_ptr<test::TTestServer> FServer;
};

// A first open with an existing role works. A second open with an unknown role must fail with
// PostgreSQL's own message, which proves the id went through unchanged.
TEST_F(PostgresProtocolTest, AUserIdReachesTheDatabaseAsTheRoleItNames)
{
    Start();
    auto client = Connect("open LUMORA lumora");
    EXPECT_EQ(client->Query("select ID from KUND order by ID"), (std::vector<TRow> {{"1"}, {"2"}}));
    client->Send("open LUMORA nobody_here");
    const std::string refused = client->ReadLine();
    EXPECT_TRUE(refused.starts_with("512 ")) << refused;
    EXPECT_NE(refused.find("role \"nobody_here\" does not exist"), std::string::npos)
        << "the user id must reach the driver as it was sent: " << refused;
}

TEST_F(PostgresProtocolTest, NamesTheDatabaseFoldedTravelInUpperCase)
{
    struct TCase
    {
        const char *Statement;
        std::vector<TField> Fields;
        const char *Catches;
    };
    // KUND and ID were folded to lower case by the database yet come back upper case. "Mixed" and
    // "CamelTable" were quoted and keep their case, while the unquoted plain becomes PLAIN.
    const TCase cases[] = {
        {"select ID, NAMN from KUND",
            {{"ID", "0", "int32", "KUND.ID"}, {"NAMN", "40", "string", "KUND.NAMN"}},
            "unquoted names, folded to lower case by the database, and their origins"},
        {"select \"Mixed\", plain from \"CamelTable\"",
            {{"Mixed", "0", "int32", "CamelTable.Mixed"}, {"PLAIN", "5", "string", "CamelTable.PLAIN"}},
            "a quoted name with capitals stays as written, in the origin too"},
        // An expression's text has no declared size: it travels whole, as a memo.
        {"select count(*), max(NAMN) as Largest from KUND",
            {{"COUNT", "0", "int64", ""}, {"LARGEST", "0", "memo", ""}}, "names of expressions and aliases"},
    };
    Start();
    auto client = Connect();
    for (const TCase &c : cases)
        EXPECT_EQ(Describe(*client, c.Statement), c.Fields) << c.Catches;

    // The same document when the client asks for it with "info".
    client->Send("sys setconfig");
    EXPECT_EQ(client->ReadLine(), "200 OK");
    client->Send("InlineFieldDefs=0");
    client->Send("sql select ID from KUND");
    EXPECT_EQ(client->ReadLine(), "200 OK");
    client->Send("info ");
    EXPECT_EQ(client->ReadLine(), "200 OK");
    const std::string document = client->ReadBlock();
    EXPECT_NE(document.find("<name>ID</name>"), std::string::npos) << document;
    EXPECT_NE(document.find("<origin>KUND.ID</origin>"), std::string::npos) << document;
}

TEST_F(PostgresProtocolTest, UpperCaseNamesOffSendsTheNamesAsTheDatabaseHasThem)
{
    // With upper-casing off, both the name and the origin stay as PostgreSQL folded them, and a
    // catalogue request takes lower-case names.
    Start([](TServerConfig &config) { config.Session.UpperCaseNames = false; });
    auto client = Connect();
    EXPECT_EQ(
        Describe(*client, "select ID from KUND"), (std::vector<TField> {{"id", "0", "int32", "kund.id"}}));
    EXPECT_EQ(Request(*client, "sys indexfields kund;kund_namn"), L {"namn"});
}

TEST_F(PostgresProtocolTest, EachColumnTypeHasTheWireTypeTheClientDecodes)
{
    // One column per PostgreSQL type. The cases below follow this order, because select * returns
    // the columns as declared.
    FDatabase->Execute("create table TYPES (I integer, SM smallint, BG bigint, N80 numeric(8,0), "
                       "N102 numeric(10,2), NN numeric, DP double precision, R real, V40 varchar(40), "
                       "C4 char(4), V varchar, TX text, BY bytea, D date, T time, TS timestamp, OK boolean, "
                       "NO boolean)");
    FDatabase->Execute("insert into TYPES values (-5, -7, 9000000000, 20240229, 12.34, 1.5, 0.25, 2.5, "
                       "'Kund 1', 'ab', 'vvv', 'rad1' || chr(13) || chr(10) || 'rad2', '\\x00ff10', "
                       "'2024-02-29', '13:14:15', '2024-02-29 23:59:58.5', true, false)");
    // A row that is NULL in every column; "nulls last" puts it second, so row 1 checks each type's
    // NULL.
    FDatabase->Execute("insert into TYPES (I) values (null)");
    struct TCase
    {
        TField Field;
        TValue Value;
    };
    // The cases show how each type is sent. C4 keeps its padding to 4 characters, V has no length
    // and reports 255, TS loses its half second, and text and bytea travel as hexadecimal.
    const TCase cases[] = {
        {{"I", "0", "int32", "TYPES.I"}, "-5"},
        {{"SM", "0", "int16", "TYPES.SM"}, "-7"},
        {{"BG", "0", "int64", "TYPES.BG"}, "9000000000"},
        {{"N80", "0", "int32", "TYPES.N80"}, "20240229"}, // the archive's FDATE
        {{"N102", "0", "double", "TYPES.N102"}, "12.34"},
        {{"NN", "0", "double", "TYPES.NN"}, "1.5"},
        {{"DP", "0", "double", "TYPES.DP"}, "0.25"},
        {{"R", "0", "double", "TYPES.R"}, "2.5"},
        {{"V40", "40", "string", "TYPES.V40"}, "Kund 1"},
        {{"C4", "4", "string", "TYPES.C4"}, "ab  "},
        {{"V", "255", "string", "TYPES.V"}, "vvv"},
        {{"TX", "0", "memo", "TYPES.TX"}, "726164311A72616432"},
        {{"BY", "0", "blob", "TYPES.BY"}, "00FF10"},
        {{"D", "0", "date", "TYPES.D"}, "2024-02-29"},
        {{"T", "0", "time", "TYPES.T"}, "13:14:15"},
        {{"TS", "0", "datetime", "TYPES.TS"}, "2024-02-29 23:59:58"},
        {{"OK", "0", "boolean", "TYPES.OK"}, "1"}, // psqlODBC reports it as varchar(5)
        {{"NO", "0", "boolean", "TYPES.NO"}, "0"},
    };
    Start();
    auto client = Connect();
    const std::vector<TField> fields = Describe(*client, "select * from TYPES order by I nulls last");
    // Asks for up to 10 rows; exactly the two inserted rows must come back.
    const auto rows = client->Get(10);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 2u);
    // Checked before the loop so that cases[i] stays in range for every field.
    ASSERT_EQ(fields.size(), std::size(cases));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i], cases[i].Field);
        EXPECT_EQ((*rows)[0][i], cases[i].Value) << cases[i].Field;
        EXPECT_EQ((*rows)[1][i], Null) << "NULL of " << cases[i].Field;
    }
}

// Worked sizes: 10 characters × 10000 = 100000, sent as 200000 hex digits. 3 bytes × 50000 =
// 150000, sent as 300000 digits, so offset 299994 holds the last 3 bytes. V holds 300 characters,
// more than the 255 the driver reports.
TEST_F(PostgresProtocolTest, LongTextAndBinaryValuesArriveWhole)
{
    // Beyond psqlODBC's reported sizes of text (8190) and of a varchar without a length (255).
    FDatabase->Execute("create table LONGS (ID integer, TX text, BY bytea, V varchar)");
    FDatabase->Execute("insert into LONGS values (1, repeat('abcdefghij', 10000), "
                       "decode(repeat('00ff10', 50000), 'hex'), repeat('x', 300))");
    Start();
    auto client = Connect();
    const std::vector<TRow> rows = client->Query("select TX, BY, V from LONGS");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(rows[0][0] && rows[0][1] && rows[0][2]);
    EXPECT_EQ(rows[0][0]->size(), 200000u) << "100000 characters as hexadecimal";
    EXPECT_EQ(rows[0][0]->substr(0, 6), "616263");
    EXPECT_EQ(rows[0][1]->size(), 300000u) << "150000 bytes as hexadecimal";
    EXPECT_EQ(rows[0][1]->substr(299994), "00FF10");
    EXPECT_EQ(*rows[0][2], std::string(300, 'x')) << "the server sends it whole; the client cuts to the size";
}

TEST_F(PostgresProtocolTest, CatalogueRequestsTakeAndGiveTheNamesAsTheClientWritesThem)
{
    Start();
    auto client = Connect();
    struct TCase
    {
        const char *Line;
        L Expected;
        const char *Catches;
    };
    // Unquoted names fold to the database's case going in and come back upper case. Quoted names
    // pass unchanged in both directions, and a schema prefix folds the same way.
    const TCase cases[] = {
        {"sys tablenames K%", L {"KUND"}, "a pattern in upper case finds the folded table"},
        {"sys tablenames kund", L {"KUND"}, "a name in lower case finds it too"},
        {"sys indexnames KUND", L {"KUND_PKEY", "KUND_NAMN"}, "unique first; the names in upper case"},
        {"sys indexfields KUND;KUND_NAMN", L {"NAMN"}, "table and index as the client names them"},
        {"sys defaultindexfields KUND", L {"ID"}, "the primary key"},
        {"sys defaultindexfields \"CamelTable\"", L {"Mixed"}, "a quoted table is taken as written"},
        {"sys indexnames \"CamelTable\"", L {"CamelTable_pkey"}, "a quoted name keeps its case both ways"},
        {"sys indexnames public.KUND", L {"KUND_PKEY", "KUND_NAMN"}, "a schema folds like a table"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Request(*client, c.Line), c.Expected) << c.Catches;

    // The trailing space sends an empty pattern, meaning every user table. The list is sorted
    // first because its order is not fixed.
    L tables = Request(*client, "sys tablenames ");
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (L {"CamelTable", "KUND"})) << "no system tables or views";
    const L databases = Request(*client, "sys databasenames ");
    ASSERT_EQ(databases.size(), 1u);
    // The database name comes back in lower case; upper-casing applies only to identifiers.
    EXPECT_TRUE(databases[0].starts_with("test_")) << "a database name is no identifier: " << databases[0];
}

TEST_F(PostgresProtocolTest, AnIsolationClauseIsStrippedOnlyWhenConfigured)
{
    // Both runs write to the same database. Resetting FServer at the end of each run stops its
    // server before the next Start.
    for (const bool strip : {true, false}) {
        SCOPED_TRACE(strip ? "stripped" : "kept");
        Start([strip](TServerConfig &config) { config.Session.StripIsolationClause = strip; });
        auto client = Connect();
        client->Send("execsql2 update KUND set NAMN = 'Ny' where ID = 2 with NC");
        const std::string answer = client->ReadLine();
        if (strip)
            EXPECT_EQ(answer, "200 1");
        else
            EXPECT_TRUE(answer.starts_with("512 ") && answer.find("syntax error") != std::string::npos)
                << answer;
        FServer.reset();
    }
    // Only the stripped run could change the row, because the kept clause made PostgreSQL reject
    // the update.
    EXPECT_EQ(FDatabase->Column("select NAMN from KUND where ID = 2"), L {"Ny"});
}

TEST_F(PostgresProtocolTest, ATransactionSurvivesAFailedStatementAndEndsAsTold)
{
    Start();
    auto client = Connect();
    // The second insert of 3 breaks the key and gets a 512. The transaction still goes on, so 4 is
    // inserted and the commit keeps both 3 and 4.
    ExpectLines(*client, {"tran start", "execsql2 insert into KUND (ID) values (3)"}, {"200 OK", "200 1"});
    client->Send("execsql2 insert into KUND (ID) values (3)");
    EXPECT_TRUE(client->ReadLine().starts_with("512 ")) << "a duplicate key";
    ExpectLines(*client, {"execsql2 insert into KUND (ID) values (4)", "tran commit"}, {"200 1", "200 OK"});
    // The delete removes rows 3 and 4 ("200 2"), and the rollback brings them back.
    ExpectLines(*client, {"tran start", "execsql2 delete from KUND where ID >= 3", "tran rollback"},
        {"200 OK", "200 2", "200 OK"});
    EXPECT_EQ(FDatabase->Column("select ID from KUND order by ID"), (L {"1", "2", "3", "4"}));

    // A client that leaves inside a transaction leaves nothing behind.
    ExpectLines(*client, {"tran start", "execsql2 delete from KUND"}, {"200 OK", "200 4"});
    client.reset();
    FServer->Stop();
    EXPECT_EQ(FDatabase->Column("select count(*) from KUND"), L {"4"});
}

TEST_F(PostgresProtocolTest, AnEmptyParameterValueIsNullWhereNoTextIsTaken)
{
    Start();
    auto client = Connect();
    client->Send("prep insert into KUND (ID, NAMN, SALDO) values (?, ?, ?)");
    EXPECT_EQ(client->ReadLine(), "200 OK");
    // Values are separated by commas. "5,," leaves NAMN and SALDO empty; "6,x," leaves only SALDO
    // empty. Each exec answers "201 OK", the affected count and a "." line.
    for (const char *values : {"5,,", "6,x,"}) {
        client->Send(std::string("exec ") + values);
        const std::string answer = client->ReadLine();
        ASSERT_EQ(answer, "201 OK") << values;
        EXPECT_EQ(client->ReadLine(), "1");
        EXPECT_EQ(client->ReadLine(), ".");
    }
    // The coalesce markers tell an empty string from NULL. ID 5 gives "/<null>" (empty NAMN, NULL
    // SALDO) and ID 6 gives "x/<null>".
    EXPECT_EQ(FDatabase->Column("select coalesce(NAMN, '<null>') || '/' || coalesce(cast(SALDO as varchar), "
                                "'<null>') from KUND where ID >= 5 order by ID"),
        (L {"/<null>", "x/<null>"}))
        << "a number takes the empty value as NULL, a text keeps it empty";
}

} // namespace
} // namespace lumora
