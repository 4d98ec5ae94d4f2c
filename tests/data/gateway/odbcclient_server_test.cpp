// TODBCClient against the real gateway server (odbcserver) over loopback, on each backend of the test
// table: a SQLite archive in a temporary folder and a database of a private PostgreSQL cluster.
#include "data/gateway/ODBCClient.h"

#include "StringLists.h"
#include "platform/core/StrUtils.h"
#include "tests/support/BackendGateway.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace lumora {
namespace {

using test::FailsWith;
using test::Items;
using test::List;
using Row = std::vector<std::string>;

// 450 rows read in blocks of 64 make seven full blocks (448 rows) and one block of two; SALDO is
// ID / 4.0, so 0.25 for the first row and 112.5 for the last.
constexpr int KundRows = 450;

// Runs once for each backend in test::AllBackends. Each test takes its gateway from the shared
// Gateways pool and opens its own client.
class ODBCClientServerTest : public ::testing::TestWithParam<test::TBackend>
{
protected:
    void SetUp() override
    {
        // For gets the gateway for this backend. It takes the server executable, BuildArchive to
        // fill the database, a server setting allowing eight connections, and a callback returning
        // the CustomData section. CatalogueAndCustomDataRequests expects exactly the two entries
        // of that section.
        Gateway = &Gateways.For(GetParam(), ODBCSERVER_EXECUTABLE, BuildArchive, "MaxConnections=8\r\n",
            [](const std::string &) { return "[CustomData]\r\nDB=LUMORA\r\nTitle=Test archive\r\n"; });
    }

    // Gateways is static and shared by every test of the suite, so it is cleared once, after the
    // last one.
    static void TearDownTestSuite() { Gateways.Clear(); }

    const test::TServerProcess &Server() const { return Gateway->Server(); }

    // The second argument is the connect time limit, as the 200 that
    // ConnectTimeLimitPassesThroughUnchanged waits out. LUMORA is opened with an empty user and
    // password.
    std::unique_ptr<TODBCClient> Open()
    {
        auto client = std::make_unique<TODBCClient>(Server().Address(), 5000, Server().Port());
        client->OpenDatabase("LUMORA", "", "");
        return client;
    }

    // KUND: ID 1..450, NAMN "Kund n", SALDO n/4. A name with blanks, so every one travels quoted.
    static void BuildArchive(test::TBackendGateway &gateway)
    {
        test::TBackendDatabase &db = gateway.Database();
        db.Execute("create table KUND (ID integer primary key, NAMN varchar(40), SALDO double precision)");
        db.Execute("create index KUND_NAMN on KUND (NAMN)");
        db.Execute(
            "insert into KUND (ID, NAMN, SALDO) with recursive N(I) as (select 1 union all select I + 1 "
            "from N where I < "
            + IntToStr(KundRows) + ") select I, 'Kund ' || I, I / 4.0 from N");
    }

    // Takes the current row before moving on and stops at Eof; NextRow at Eof throws, as
    // ExactlyTwoHundredRowsInBlocksOfTwoHundred checks.
    static std::vector<Row> ReadAll(TODBCClient &client)
    {
        std::vector<Row> rows;
        while (!client.Eof()) {
            rows.push_back(client.RowValues());
            client.NextRow();
        }
        return rows;
    }

    // static inline, so one pool serves every test and every backend instance until
    // TearDownTestSuite clears it.
    static inline test::TBackendGateways Gateways;
    test::TBackendGateway *Gateway = nullptr;
};

// The real server greets as version 1.8. An unknown data source must raise exactly EODBCError; the
// typeid comparison fails for any subclass of it, so a refusal is told apart from an exception of
// a derived type.
TEST_P(ODBCClientServerTest, OpensTheArchive)
{
    auto client = Open();
    EXPECT_EQ(client->Greeting(), "200 ODBCSERVER 1.8");
    EXPECT_EQ(client->LocalAddress(), "127.0.0.1");
    try {
        client->OpenDatabase("NO_SUCH_SOURCE", "", "");
        ADD_FAILURE() << "an unknown data source was accepted";
    } catch (const EODBCError &error) {
        EXPECT_EQ(typeid(error), typeid(EODBCError))
            << "a refusal, not a transport failure: " << error.Message();
    }
}

TEST_P(ODBCClientServerTest, ReadsAResultOfSeveralBlocksInOrder)
{
    auto client = Open();
    client->SetRowsPerFetch(64); // 450 rows: seven full blocks and one of two rows
    client->ExecQuery("select ID, NAMN, SALDO from KUND order by ID");
    // Three columns, with field definitions taken from the server's answer, ID first and NAMN as a
    // 40-character string.
    ASSERT_EQ(client->FieldCount(), 3);
    EXPECT_EQ(client->FieldDefs().Field(0).Name, "ID");
    EXPECT_EQ(client->FieldDefs().Field(1).DataType, "string");
    EXPECT_EQ(client->FieldDefs().Field(1).Size, 40);
    const std::vector<Row> rows = ReadAll(*client);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(KundRows));
    for (int i = 0; i < KundRows; ++i) {
        const std::string n = IntToStr(i + 1);
        ASSERT_EQ(rows[static_cast<std::size_t>(i)][0], n);
        ASSERT_EQ(rows[static_cast<std::size_t>(i)][1], "Kund " + n);
    }
    // SALDO comes back as text, so 1 / 4.0 reads "0.25" and 450 / 4.0 reads "112.5".
    EXPECT_EQ(rows[0][2], "0.25");
    EXPECT_EQ(rows[449][2], "112.5");
}

// With the default of 200 rows per fetch, 200 rows fill exactly one block. The client must ask
// once more and learn there are no more rows before Eof, and NextRow after Eof is refused.
TEST_P(ODBCClientServerTest, ExactlyTwoHundredRowsInBlocksOfTwoHundred)
{
    auto client = Open();
    ASSERT_EQ(client->RowsPerFetch(), 200);
    client->ExecQuery("select ID from KUND where ID <= 200 order by ID");
    const std::vector<Row> rows = ReadAll(*client);
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows.back(), Row({"200"}));
    EXPECT_TRUE(FailsWith<EODBCError>([&] { client->NextRow(); }, "Read past end-of-file not allowed"));
}

// Field definitions arrive even with no rows: two fields, Eof at once, and an empty RowValues.
TEST_P(ODBCClientServerTest, QueryWithoutRows)
{
    auto client = Open();
    client->ExecQuery("select ID, NAMN from KUND where ID < 0");
    EXPECT_EQ(client->FieldCount(), 2);
    EXPECT_TRUE(client->Eof());
    EXPECT_TRUE(client->RowValues().empty());
}

// The batch creates COUNTS with A from 1 to 30. The update changes the 12 rows with A <= 12 to
// 2..13, leaving 2..13 and 13..30. The delete then removes 21..30, 10 rows, and 20 rows remain.
TEST_P(ODBCClientServerTest, StatementsReportTheirCounts)
{
    auto client = Open();
    client->ExecBatch(List({"create table COUNTS (A integer)",
        "insert into COUNTS with recursive N(I) as (select 1 union all select I + 1 from N where I < 30) "
        "select I from N"}));
    client->ExecCommand("update COUNTS set A = A + 1 where A <= 12");
    EXPECT_EQ(client->RowsAffected(), 12);
    // A delete sent as a query gives a count and no fields.
    client->ExecQuery("delete from COUNTS where A > 20");
    EXPECT_EQ(client->RowsAffected(), 10) << "a statement without rows answers \"sql\" with a count";
    EXPECT_EQ(client->FieldCount(), 0);
    client->ExecQuery("select count(*) from COUNTS");
    EXPECT_EQ(client->RowValues(), Row({"20"}));
}

// The missing-table wording differs by backend, so only a backend-specific fragment is searched
// for. A refused query carries the text without its code, while a refused batch carries the reply
// line with its "512 " code.
TEST_P(ODBCClientServerTest, FailedStatementsCarryTheServerMessage)
{
    auto client = Open();
    try {
        client->ExecQuery("select * from NO_SUCH_TABLE");
        FAIL() << "the query did not fail";
    } catch (const EODBCError &error) {
        const char *missing = GetParam() == test::TBackend::SQLite ? "no such table" : "does not exist";
        EXPECT_NE(error.Message().find(missing), std::string::npos) << error.Message();
        EXPECT_FALSE(error.Message().starts_with("512")) << "the code is not part of the message";
    }
    try {
        client->ExecBatch(List({"create table BATCH_A (X integer)", "insert into NO_SUCH_TABLE values (1)"}));
        FAIL() << "the batch did not fail";
    } catch (const EODBCError &error) {
        EXPECT_TRUE(error.Message().starts_with("512 ")) << error.Message();
    }
    // The connection stays usable after refused statements.
    client->ExecQuery("select count(*) from KUND");
    EXPECT_EQ(client->RowValues(), Row({IntToStr(KundRows)}));
}

// The rollback undoes both the insert of 2 and the delete of 1, so only 1 remains. The committed
// insert of 3 then stays.
TEST_P(ODBCClientServerTest, RolledBackTransactionLeavesNothingBehind)
{
    auto client = Open();
    client->ExecCommand("create table TRAN_T (A integer)");
    client->ExecCommand("insert into TRAN_T values (1)");
    client->StartTransaction();
    client->ExecCommand("insert into TRAN_T values (2)");
    client->ExecCommand("delete from TRAN_T where A = 1");
    client->Rollback();
    client->ExecQuery("select A from TRAN_T");
    EXPECT_EQ(ReadAll(*client), std::vector<Row>({{"1"}}));

    client->StartTransaction();
    client->ExecCommand("insert into TRAN_T values (3)");
    client->Commit();
    client->ExecQuery("select A from TRAN_T order by A");
    EXPECT_EQ(ReadAll(*client), std::vector<Row>({{"1"}, {"3"}}));
}

// One prepared select is run with two different values, and ClearStatement is called before the
// next PrepareStatement. The insert part checks that each run of the prepared insert reports one
// row affected.
TEST_P(ODBCClientServerTest, PreparedStatementRunsTwice)
{
    auto client = Open();
    client->PrepareStatement("select ID, NAMN from KUND where ID = ?");
    TStringList first = List({"5"});
    client->ExecPrepared(first);
    EXPECT_EQ(ReadAll(*client), std::vector<Row>({{"5", "Kund 5"}}));
    TStringList second = List({"417"});
    client->ExecPrepared(second);
    EXPECT_EQ(ReadAll(*client), std::vector<Row>({{"417", "Kund 417"}}));
    client->ClearStatement();

    client->ExecCommand("create table PREP_T (A integer, B varchar(10))");
    client->PrepareStatement("insert into PREP_T (A, B) values (?, ?)");
    for (const char *a : {"1", "2"}) {
        TStringList values = List({a, "x"});
        client->ExecPrepared(values);
        EXPECT_EQ(client->RowsAffected(), 1);
    }
    client->ClearStatement();
    client->ExecQuery("select count(*) from PREP_T");
    EXPECT_EQ(client->RowValues(), Row({"2"}));
}

TEST_P(ODBCClientServerTest, NullsQuotesAndCodePageBytesTravelUnchanged)
{
    auto client = Open();
    client->ExecCommand("create table VALS (ID integer, T varchar(40))");
    // The statement is sent in the archive's code page: 0xC5 is "Å" in Windows-1252.
    client->ExecBatch(List({"insert into VALS values (1, NULL)", "insert into VALS values (2, '')",
        "insert into VALS values (3, 'say \"hi\", then go')", "insert into VALS values (4, '\xC5sa')"}));
    client->ExecQuery("select T from VALS order by ID");
    const std::vector<Row> rows = ReadAll(*client);
    ASSERT_EQ(rows.size(), 4u);
    // SQL NULL and the empty string both arrive as empty text; only IsNullValue tells them apart.
    EXPECT_TRUE(IsNullValue(rows[0][0]));
    EXPECT_EQ(rows[1][0], "");
    EXPECT_FALSE(IsNullValue(rows[1][0]));
    EXPECT_EQ(rows[2][0], "say \"hi\", then go");
    EXPECT_EQ(rows[3][0], "\xC5sa");
}

// With InlineFieldDefs=0 the server sends no definitions with its reply. The client must then ask
// for them on its own (see ReplyOKMakesTheClientAskForTheFieldDefs), and the rows still come in
// order.
TEST_P(ODBCClientServerTest, FieldDefsByInfoWhenTheServerDoesNotSendThemInline)
{
    auto client = Open();
    TStringList settings = List({"InlineFieldDefs=0"});
    client->SystemRequest(TSystemRequest::SetConfig, "", settings);
    client->ExecQuery("select ID, NAMN from KUND where ID in (7, 8) order by ID");
    ASSERT_EQ(client->FieldCount(), 2);
    EXPECT_EQ(client->FieldDefs().Key(1), "NAMN");
    EXPECT_EQ(ReadAll(*client), std::vector<Row>({{"7", "Kund 7"}, {"8", "Kund 8"}}));
}

// contains searches the whole list, since catalogue answers may hold other names besides the
// test's own.
TEST_P(ODBCClientServerTest, CatalogueAndCustomDataRequests)
{
    auto client = Open();
    const auto contains = [](const TStringList &list, const std::string &entry) {
        return std::find(list.begin(), list.end(), entry) != list.end();
    };
    TStringList tables;
    client->SystemRequest(TSystemRequest::TableNames, "", tables);
    EXPECT_TRUE(contains(tables, "KUND"));

    TStringList indexes;
    client->SystemRequest(TSystemRequest::IndexNames, "KUND", indexes);
    EXPECT_TRUE(contains(indexes, "KUND_NAMN"));

    TStringList fields;
    // IndexFields takes the table and index names joined by a semicolon.
    client->SystemRequest(TSystemRequest::IndexFields, "KUND;KUND_NAMN", fields);
    EXPECT_EQ(Items(fields), Row({"NAMN"}));

    TStringList keyFields;
    client->SystemRequest(TSystemRequest::DefaultIndexFields, "KUND", keyFields);
    EXPECT_EQ(Items(keyFields), Row({"ID"}));

    // The entry already in the list must still be first after the request, which shows the answer
    // is appended.
    TStringList sources = List({"kept"});
    client->SystemRequest(TSystemRequest::DataSourceNames, "", sources);
    EXPECT_EQ(sources[0], "kept") << "the list is appended to, not emptied";
    EXPECT_TRUE(contains(sources, "LUMORA"));

    // Custom data needs no open database.
    TODBCClient bare(Server().Address(), 5000, Server().Port());
    TStringList custom;
    bare.SystemRequest(TSystemRequest::CustomData, "", custom);
    EXPECT_EQ(Items(custom), Row({"DB=LUMORA", "Title=Test archive"}));
}

// BackendParamName names each instance, so a failure shows which backend it came from.
INSTANTIATE_TEST_SUITE_P(
    Backends, ODBCClientServerTest, ::testing::ValuesIn(test::AllBackends), test::BackendParamName);

} // namespace
} // namespace lumora
