// TODBCClient against a scripted gateway on loopback: the exact command lines, the reply rules, and the
// reconnect-and-retry behaviour on connections the server closes or resets.
#include "data/gateway/ODBCClient.h"

#include "platform/core/StrUtils.h"

#include "StringLists.h"
#include "tests/support/ExpectError.h"
#include "tests/support/FakeGateway.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
namespace {

using namespace test;

// The exact text raised for a greeting that begins with 300, whatever follows in that greeting;
// FailsWith compares it in full.
const std::string Swedish300 = "Maximalt antal anslutningar till ODBCServer har uppnåtts. Försök igen senare";

const std::string TwoFieldDoc
    = "200-<fielddefs>\r\n"
      "200-<field>ID<name>ID</name><size>0</size><datatype>int32</datatype></field>\r\n"
      "200-<field>NAMN<name>NAMN</name><size>20</size><datatype>string</datatype>"
      "</field>\r\n"
      "200 </fielddefs>\r\n";

// The answer of a gateway to the "get" that came with a statement that opened no result set.
TStep NoResultSet()
{
    return SendLine("512 No result set");
}

// Joins script pieces in the given order; the gateway plays its steps strictly one after another.
std::vector<TStep> Concat(std::initializer_list<std::vector<TStep>> parts)
{
    std::vector<TStep> script;
    for (const auto &part : parts)
        script.insert(script.end(), part.begin(), part.end());
    return script;
}

// Accepts one connection and sends the greeting. The default 1.8 greeting makes ExecCommand send
// execsql2 (see GreetingSelectsTheCommandWordByOrdinalComparison).
std::vector<TStep> Greeted(const std::string &greeting = "200 ODBCSERVER 1.8")
{
    return {Accept(), SendLine(greeting)};
}

// Adds the open line that ConnectAndOpen sends. After a lost connection, the client sends the same
// line again on the new one, as ReconnectFailures shows.
std::vector<TStep> Opened(const std::string &greeting = "200 ODBCSERVER 1.8")
{
    return Concat({Greeted(greeting), {Expect("open LUMORA anna secret"), SendLine("200 OK")}});
}

// One fault per line, so the failure output lists every fault the gateway reported.
std::string Faults(const std::vector<std::string> &faults)
{
    std::string text;
    for (const std::string &fault : faults)
        text += fault + "\n";
    return text;
}

// Runs `body` with the port of a fake gateway playing `script`; the script must be played to its end
// and the client must send nothing more. The client lives inside `body`, so it is closed before the
// script is checked.
void Play(std::vector<TStep> script, const std::function<void(int port)> &body)
{
    // body runs while the gateway plays its script. Finish is called only after body returns, so
    // the client made inside body is already destroyed and its connection closed.
    TFakeGateway gateway(std::move(script));
    body(gateway.Port());
    const std::vector<std::string> faults = gateway.Finish();
    // Each listed fault fails the test, for example a step that was never played.
    EXPECT_TRUE(faults.empty()) << Faults(faults);
}

// The brace forms used below give the line limit first and the limit for data blocks and whole
// answers second. {100, 1000} makes a 304-byte line fail, and {1000, 1 << 20} caps a block at
// 1048576 bytes.
std::unique_ptr<TODBCClient> Connect(int port, TWireLimits limits = {})
{
    return std::make_unique<TODBCClient>("127.0.0.1", 5000, port, limits);
}

// User anna and password secret match the line expected by Opened.
std::unique_ptr<TODBCClient> ConnectAndOpen(int port, TWireLimits limits = {})
{
    auto client = Connect(port, limits);
    client->OpenDatabase("LUMORA", "anna", "secret");
    return client;
}

// Limits whose read time limit a test can wait out.
TWireLimits ShortReadTimeLimit()
{
    // 300 ms is the figure the read timeout message must name in
    // ASilentGatewayEndsEveryReadAfterTheTimeLimit.
    TWireLimits limits;
    limits.ReadTimeoutMs = 300;
    return limits;
}

using Row = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------------
// Connecting

TEST(ODBCClientTest, ConnectingReadsTheGreetingAndSetsTheInitialState)
{
    // The greeting is kept whole, trailing word included. Before any statement there are no
    // fields, no count and no Eof, and each fetch holds 200 rows.
    Play(Greeted("200 ODBCSERVER 1.8 ready"), [](int port) {
        TODBCClient client("127.0.0.1", 5000, port);
        EXPECT_EQ(client.Greeting(), "200 ODBCSERVER 1.8 ready");
        EXPECT_TRUE(client.IsConnected());
        EXPECT_EQ(client.LocalAddress(), "127.0.0.1");
        EXPECT_EQ(client.RowsPerFetch(), 200);
        EXPECT_FALSE(client.Eof());
        EXPECT_EQ(client.FieldCount(), 0);
        EXPECT_EQ(client.RowsAffected(), 0);
    });
}

TEST(ODBCClientTest, GreetingStartingWith300FailsConstruction)
{
    // Whether 300 stands alone, has text after a blank or has a dash after it, the constructor
    // must throw.
    for (const char *greeting : {"300 Too many connections", "300", "300-busy"}) {
        Play(Greeted(greeting), [](int port) {
            EXPECT_TRUE(
                FailsWith<EODBCError>([&] { TODBCClient client("127.0.0.1", 5000, port); }, Swedish300));
        });
    }
}

TEST(ODBCClientTest, GreetingOnlyContaining300IsAccepted)
{
    // The greeting has a blank before 300, so it does not begin with 300 and the connection is
    // accepted.
    Play(Greeted(" 300 leading blank"), [](int port) { EXPECT_NO_THROW(Connect(port)); });
}

TEST(ODBCClientTest, RefusedConnectionNamesHostAndPort)
{
    // The acceptor binds port 0 to get a free port and is closed at the end of the block.
    // Connecting then finds no listener, and the message must name host:port and the system error
    // text.
    int port = 0;
    {
        // A port that was free a moment ago and has no listener now.
        asio::io_context io;
        asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = acceptor.local_endpoint().port();
    }
    EXPECT_TRUE(FailsWith<EODBCError>([&] { TODBCClient client("127.0.0.1", 5000, port); },
        "Unable to connect to ODBCserver \"127.0.0.1:" + IntToStr(port) + "\": Connection refused"));
}

TEST(ODBCClientTest, ConnectTimeLimitPassesThroughUnchanged)
{
    // A listener with a backlog of 0 that never accepts: once one connection waits in its queue, the
    // kernel drops further connection requests, so connecting can only end by the time limit.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    const asio::ip::tcp::endpoint any(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(any.protocol());
    acceptor.bind(any);
    acceptor.listen(0);
    asio::ip::tcp::socket queued(io);
    queued.connect(acceptor.local_endpoint());
    const int port = acceptor.local_endpoint().port();
    // The client's connect time limit is 200 here. EConnectTimeout must come through as itself,
    // with its own message, not turned into an EODBCError.
    EXPECT_TRUE(FailsWith<EConnectTimeout>(
        [&] { TODBCClient client("127.0.0.1", 200, port); }, "Connect timed out."));
}

TEST(ODBCClientTest, ServerClosingBeforeTheGreetingIsConnectionClosed)
{
    // A connection closed before any greeting line makes the constructor throw EConnectionClosed.
    Play({Accept(), Close()}, [](int port) { EXPECT_THROW(Connect(port), EConnectionClosed); });
}

// ---------------------------------------------------------------------------------------------------
// Statements and result sets

TEST(ODBCClientTest, QueryReadsInlineFieldDefsAndRowsBlockByBlock)
{
    // The first row has a quoted value with a blank, the second an unquoted single byte the test
    // expects to read as null, and the third an empty quoted value that is not null. With 2 rows
    // per fetch, the client sends another get after each block, including after the one-row block.
    // It reaches Eof only when that last get is answered with 522.
    Play(Concat({Opened(),
             {Expect("sql select ID, NAMN from KUND"), Send(TwoFieldDoc), Expect("get 2"), SendLine("200 OK"),
                 Send(Block(Rows({"1,\"Anna Berg\"", "2,\xFF"}))), Expect("get 2"), SendLine("200 OK"),
                 Send(Block(Rows({"3,\"\""}))), Expect("get 2"), SendLine("522 No more rows")}}),
        [](int port) {
            auto client = ConnectAndOpen(port);
            client->SetRowsPerFetch(2);
            client->ExecQuery("select ID, NAMN from KUND");
            ASSERT_EQ(client->FieldCount(), 2);
            EXPECT_EQ(client->FieldDefs().Key(0), "ID");
            EXPECT_EQ(client->FieldDefs().Field(1).DataType, "string");
            EXPECT_EQ(client->FieldDefs().Field(1).Size, 20);
            EXPECT_FALSE(client->Eof());
            EXPECT_EQ(client->RowValues(), Row({"1", "Anna Berg"}));
            client->NextRow();
            EXPECT_EQ(client->RowValues(), Row({"2", "\xFF"}));
            EXPECT_TRUE(IsNullValue(client->RowValues()[1]));
            client->NextRow();
            EXPECT_EQ(client->RowValues(), Row({"3", ""}));
            EXPECT_FALSE(IsNullValue(client->RowValues()[1]));
            client->NextRow();
            EXPECT_TRUE(client->Eof());
            EXPECT_TRUE(client->RowValues().empty());
            EXPECT_TRUE(
                FailsWith<EODBCError>([&] { client->NextRow(); }, "Read past end-of-file not allowed"));
        });
}

// A bare "200 OK" to sql carries no definitions. The client first reads the answer to the get and
// its block of one row. It then sends "info " with a trailing blank and reads the document, which
// comes as a data block.
TEST(ODBCClientTest, ReplyOKMakesTheClientAskForTheFieldDefs)
{
    const std::string doc = "<fielddefs><field>X<name>X</name><datatype>int16</datatype></field></fielddefs>";
    Play(Concat({Opened(),
             {Expect("sql select X from T"), SendLine("200 OK"), Expect("get 200"), SendLine("200 OK"),
                 Send(Block(Rows({"7"}))), Expect("info "), SendLine("200 OK"), Send(Block(doc))}}),
        [](int port) {
            auto client = ConnectAndOpen(port);
            client->ExecQuery("select X from T");
            ASSERT_EQ(client->FieldCount(), 1);
            EXPECT_EQ(client->FieldDefs().Field(0).DataType, "int16");
            EXPECT_EQ(client->RowValues(), Row({"7"}));
        });
}

// 522 to the first get ends the result set at once. The field count from the inline definitions
// stays 2.
TEST(ODBCClientTest, QueryWithoutRowsIsEofAtOnce)
{
    Play(Concat({Opened(),
             {Expect("sql select * from TOM"), Send(TwoFieldDoc), Expect("get 200"),
                 SendLine("522 No more rows")}}),
        [](int port) {
            auto client = ConnectAndOpen(port);
            client->ExecQuery("select * from TOM");
            EXPECT_EQ(client->FieldCount(), 2);
            EXPECT_TRUE(client->Eof());
            EXPECT_TRUE(client->RowValues().empty());
            EXPECT_TRUE(
                FailsWith<EODBCError>([&] { client->NextRow(); }, "Read past end-of-file not allowed"));
        });
}

// A block that holds exactly the 3 rows asked for is not taken as the end: one more get is sent,
// and its 522 ends the result.
TEST(ODBCClientTest, ExactlyOneFullBlockAsksOnceMoreBeforeEof)
{
    Play(Concat({Opened(),
             {Expect("sql select ID from T"), Send(TwoFieldDoc), Expect("get 3"), SendLine("200 OK"),
                 Send(Block(Rows({"1", "2", "3"}))), Expect("get 3"), SendLine("522 No more rows")}}),
        [](int port) {
            auto client = ConnectAndOpen(port);
            client->SetRowsPerFetch(3);
            client->ExecQuery("select ID from T");
            std::vector<std::string> ids;
            while (!client->Eof()) {
                ids.push_back(client->RowValues().at(0));
                client->NextRow();
            }
            EXPECT_EQ(ids, Row({"1", "2", "3"}));
        });
}

// The second query's definitions list no fields, so FieldCount drops to 0. RowValues shows only
// the new block's row, with nothing left from the first result.
TEST(ODBCClientTest, NewQueryReplacesTheResultSet)
{
    Play(Concat({Opened(),
             {Expect("sql select 1"), Send(TwoFieldDoc), Expect("get 200"), SendLine("200 OK"),
                 Send(Block(Rows({"1,a", "2,b"}))), Expect("sql select 2"),
                 Send("200-<fielddefs>\r\n200 </fielddefs>\r\n"), Expect("get 200"), SendLine("200 OK"),
                 Send(Block(Rows({"9"})))}}),
        [](int port) {
            auto client = ConnectAndOpen(port);
            client->ExecQuery("select 1");
            client->ExecQuery("select 2");
            EXPECT_EQ(client->FieldCount(), 0);
            EXPECT_EQ(client->RowValues(), Row({"9"}));
        });
}

// A 201 reply to sql is followed by the count line and one more line. The get sent with it is
// answered with NoResultSet and dropped. "x17" is not an integer, so the second query fails with
// EConvertError.
TEST(ODBCClientTest, QueryAnswered201ReadsTheCountAndOneMoreLine)
{
    Play(Concat({Opened(),
             {Expect("sql delete from T"), SendLine("201 OK"), SendLine("17"), SendLine("OK"),
                 Expect("get 200"), NoResultSet(), Expect("sql update T set A=1"), SendLine("201 OK"),
                 SendLine("x17"), SendLine("OK"), Expect("get 200"), NoResultSet()}}),
        [](int port) {
            auto client = ConnectAndOpen(port);
            client->ExecQuery("delete from T");
            EXPECT_EQ(client->RowsAffected(), 17);
            EXPECT_EQ(client->FieldCount(), 0);
            EXPECT_TRUE(FailsWith<EConvertError>(
                [&] { client->ExecQuery("update T set A=1"); }, "'x17' is not a valid integer value"));
        });
}

// A refusal raises the reply text without its code. A failed query also clears the field count of
// the earlier result. ExecCommand goes out as execsql2 after the 1.8 greeting, and a 300 reply to
// sql is refused with its text.
TEST(ODBCClientTest, RefusedStatementsFailWithTheReplyText)
{
    Play(Concat({Opened(),
             {Expect("sql select 1"), Send(TwoFieldDoc), Expect("get 200"), SendLine("200 OK"),
                 Send(Block(Rows({"1,a"}))), Expect("sql select * from NIX"),
                 SendLine("512 no such table: NIX"), Expect("get 200"), NoResultSet(),
                 Expect("execsql2 drop table NIX"), SendLine("512 no such table: NIX"),
                 Expect("sql select 2"), SendLine("300 Strange answer"), Expect("get 200"), NoResultSet()}}),
        [](int port) {
            auto client = ConnectAndOpen(port);
            client->ExecQuery("select 1");
            ASSERT_EQ(client->FieldCount(), 2);
            EXPECT_TRUE(
                FailsWith<EODBCError>([&] { client->ExecQuery("select * from NIX"); }, "no such table: NIX"));
            EXPECT_EQ(client->FieldCount(), 0) << "a failed query leaves no field count";
            EXPECT_TRUE(
                FailsWith<EODBCError>([&] { client->ExecCommand("drop table NIX"); }, "no such table: NIX"));
            EXPECT_TRUE(FailsWith<EODBCError>([&] { client->ExecQuery("select 2"); }, "Strange answer"));
        });
}

// Each command has its own set of accepted codes; any other code raises EODBCError with the reply
// text after the code. Only Greeted is played, so these commands go out without an open first.
TEST(ODBCClientTest, CodesACommandDoesNotAcceptFailWithTheReplyText)
{
    struct
    {
        const char *Fault;
        std::vector<TStep> Exchange;
        std::function<void(TODBCClient &)> Call;
        const char *Message;
    } cases[] = {
        {"open takes only 200", {Expect("open A B C"), SendLine("512 login failed")},
            [](TODBCClient &c) { c.OpenDatabase("A", "B", "C"); }, "login failed"},
        {"get takes 200 and 522 only", {Expect("get 200"), SendLine("201 OK")},
            [](TODBCClient &c) { (void)c.FetchBlock(200); }, "OK"},
        {"transactions take only 200", {Expect("tran commit"), SendLine("522 nothing to commit")},
            [](TODBCClient &c) { c.Commit(); }, "nothing to commit"},
        {"prep takes only 200", {Expect("prep select ?"), SendLine("512 syntax error")},
            [](TODBCClient &c) { c.PrepareStatement("select ?"); }, "syntax error"},
        {"exec takes 200 and 201 only",
            {Expect("exec 1"), SendLine("512 bad value"), Expect("get 200"), NoResultSet()},
            [](TODBCClient &c) {
                // An empty script answer is not enough here: exec also sends a get, answered with
                // NoResultSet.
                TStringList values = List({"1"});
                c.ExecPrepared(values);
            },
            "bad value"},
        {"a multi-line refusal keeps its inner line ends",
            {Expect("tran start"), Send("512-line 1\r\n512 line 2\r\n")},
            [](TODBCClient &c) { c.StartTransaction(); }, "line 1\r\nline 2"},
        {"a line without a code is no reply", {Expect("tran rollback"), SendLine("what?")},
            [](TODBCClient &c) { c.Rollback(); }, "Malformed reply from ODBCServer: \"what?\""},
    };
    // A new gateway and client for every case, so one case's leftover bytes cannot reach the next.
    for (auto &c : cases) {
        Play(Concat({Greeted(), c.Exchange}), [&](int port) {
            auto client = Connect(port);
            EXPECT_TRUE(FailsWith<EODBCError>([&] { c.Call(*client); }, c.Message)) << c.Fault;
        });
    }
}

// Each CR, LF or CRLF becomes a single blank. For example "select A\r\n from T\nwhere B=1\r"
// becomes "select A  from T where B=1 ": the CRLF's blank plus the blank after it makes two.
TEST(ODBCClientTest, StatementLineBreaksBecomeBlanksSoTheyCannotStartACommand)
{
    Play(Concat({Opened(),
             {Expect("sql select A  from T where B=1 "), SendLine("201 OK"), SendLine("0"), SendLine("OK"),
                 Expect("get 200"), NoResultSet(), Expect("prep select A from T where B=?"),
                 SendLine("200 OK"), Expect("execsql2 update T set A=1 where B=2"), SendLine("200 1")}}),
        [](int port) {
            auto client = ConnectAndOpen(port);
            client->ExecQuery("select A\r\n from T\nwhere B=1\r");
            client->PrepareStatement("select A from T\r\nwhere B=?");
            client->ExecCommand("update T set A=1\r\nwhere B=2");
        });
}

// Every row fits one rule: execsql2 is used when the whole greeting sorts byte by byte after "200
// ODBCSERVER 1.7". For example "1.10" sorts before it because '1' < '7', lowercase "odbcserver"
// sorts after, and the equal "1.7" does not.
TEST(ODBCClientTest, GreetingSelectsTheCommandWordByOrdinalComparison)
{
    struct
    {
        const char *Greeting;
        bool CountInReply;
    } cases[] = {
        {"200 ODBCSERVER 1.7", false},
        {"200 ODBCSERVER 1.8", true},
        {"200 ODBCSERVER 1.7x", true},
        {"200 ODBCSERVER 1.10", false},
        {"200 odbcserver 1.8", true},
        {"200 ODBCSERVER 1.7 ", true},
        {"200 ODBCSERVER 1.6", false},
        {"200 OTHER SERVER 9", true},
        {"100 ODBCSERVER 9.9", false},
    };
    for (const auto &c : cases) {
        // execsql answers 200, then a count line and one more line; execsql2 carries the count in
        // the reply itself.
        const std::vector<TStep> exchange = c.CountInReply
            ? std::vector<TStep> {Expect("execsql2 delete from T"), SendLine("200 42")}
            : std::vector<TStep> {
                Expect("execsql delete from T"), SendLine("200 OK"), SendLine("42"), SendLine("OK")};
        Play(Concat({Greeted(c.Greeting), exchange}), [&](int port) {
            auto client = Connect(port);
            client->ExecCommand("delete from T");
            EXPECT_EQ(client->RowsAffected(), 42) << c.Greeting;
        });
    }
}

// For execsql2 the count is the first reply line's text when it is a number: "200-5" gives 5 even
// with a second line. "200 OK" gives 0 instead of a conversion error.
TEST(ODBCClientTest, Execsql2CountIsTheFirstReplyLineOrZero)
{
    Play(
        Concat({Greeted(),
            {Expect("execsql2 a"), Send("200-5\r\n200 more\r\n"), Expect("execsql2 b"), SendLine("200 OK")}}),
        [](int port) {
            auto client = Connect(port);
            client->ExecCommand("a");
            EXPECT_EQ(client->RowsAffected(), 5);
            client->ExecCommand("b");
            EXPECT_EQ(client->RowsAffected(), 0);
        });
}

// Unlike execsql2, execsql raises EConvertError when its count line is not an integer.
TEST(ODBCClientTest, ExecsqlCountLineMustBeAnInteger)
{
    Play(Concat({Greeted("200 ODBCSERVER 1.7"),
             {Expect("execsql a"), SendLine("200 OK"), SendLine("many"), SendLine("OK")}}),
        [](int port) {
            auto client = Connect(port);
            EXPECT_TRUE(FailsWith<EConvertError>(
                [&] { client->ExecCommand("a"); }, "'many' is not a valid integer value"));
        });
}

// sqlbatch is sent alone, then one line per statement (an LF inside becomes a blank), then "."; a
// single reply line follows. A refused batch keeps the code "512 " in its message.
TEST(ODBCClientTest, BatchSendsEveryStatementAndReadsOneResultLine)
{
    Play(Concat({Greeted(),
             {Expect("sqlbatch"), Expect("insert into T values (1)"), Expect("insert into T values (2)"),
                 Expect("."), SendLine("200 OK"), Expect("sqlbatch"), Expect("bad"), Expect("."),
                 SendLine("512 near \"bad\": syntax error")}}),
        [](int port) {
            auto client = Connect(port);
            client->ExecBatch(List({"insert into T values (1)", "insert into T\nvalues (2)"}));
            EXPECT_TRUE(FailsWith<EODBCError>(
                [&] { client->ExecBatch(List({"bad"})); }, "512 near \"bad\": syntax error"));
        });
}

// exec joins the values with commas: "x,2". A 201 reply brings the count line, then name=value
// lines up to ".", which are added to the list. With an empty list the line is "exec " with a
// trailing blank and nothing is added. In the third run the exec answer is the inline definitions
// followed by ".", and the rows come through the get.
TEST(ODBCClientTest, PreparedStatementRunsWithJoinedValuesAndStoresNameValueLines)
{
    Play(Concat({Opened(),
             {Expect("prep update T set A=? where B=?"), SendLine("200 OK"), Expect("exec x,2"),
                 SendLine("201 OK"), SendLine("3"), SendLine("OUT=5"), SendLine("x=replaced"),
                 SendLine("NEW=1"), SendLine("."), Expect("get 200"), NoResultSet(), Expect("exec "),
                 SendLine("201 OK"), SendLine("0"), SendLine("."), Expect("get 200"), NoResultSet(),
                 Expect("prep select ID, NAMN from T where ID>?"), SendLine("200 OK"), Expect("exec 0"),
                 Send(TwoFieldDoc), SendLine("."), Expect("get 200"), SendLine("200 OK"),
                 Send(Block(Rows({"1,a", "2,b"})))}}),
        [](int port) {
            // The open is needed because the script starts with Opened.
            auto client = ConnectAndOpen(port);
            client->PrepareStatement("update T set A=? where B=?");
            TStringList values = List({"x", "2"});
            client->ExecPrepared(values);
            EXPECT_EQ(client->RowsAffected(), 3);
            // OUT=5, x=replaced and NEW=1 are appended after the two plain values; the plain entry
            // x is not replaced by x=replaced.
            EXPECT_EQ(Items(values), Row({"x", "2", "OUT=5", "x=replaced", "NEW=1"}));

            TStringList none;
            client->ExecPrepared(none);
            EXPECT_EQ(client->RowsAffected(), 0);
            EXPECT_EQ(none.Count(), 0);

            client->PrepareStatement("select ID, NAMN from T where ID>?");
            TStringList zero = List({"0"});
            client->ExecPrepared(zero);
            EXPECT_EQ(client->FieldCount(), 2);
            EXPECT_EQ(client->RowValues(), Row({"1", "a"}));
            client->NextRow();
            EXPECT_EQ(client->RowValues(), Row({"2", "b"}));
        });
}

// b=3 replaces B=2, since names match regardless of case; C=4 is appended; x= removes x=9. The 522
// to the get gives no definitions, so the client asks for them with info and gets an empty
// document.
TEST(ODBCClientTest, NameValueLinesReplaceEntriesOfTheSameName)
{
    Play(Concat({Greeted(),
             {Expect("exec a=1,B=2,x=9"), SendLine("200 OK"), SendLine("b=3"), SendLine("C=4"),
                 SendLine("x="), SendLine("."), Expect("get 200"), SendLine("522 No more rows"),
                 Expect("info "), SendLine("200 OK"), Send(Block("<fielddefs></fielddefs>"))}}),
        [](int port) {
            auto client = Connect(port);
            TStringList values = List({"a=1", "B=2", "x=9"});
            client->ExecPrepared(values);
            // As the list's own name=value access does: letter case aside, an empty value removes the entry.
            EXPECT_EQ(Items(values), Row({"a=1", "b=3", "C=4"}));
            EXPECT_TRUE(client->Eof());
        });
}

// The "get" for the first block leaves with the statement. When the statement opens no result set, the
// gateway's answer to that "get" is read and dropped, whatever it is, and the connection stays in step:
// the next command gets its own answer.
TEST(ODBCClientTest, AnswerToTheGetSentWithAStatementThatOpenedNoResultSetIsDropped)
{
    struct
    {
        const char *Fault;
        std::vector<TStep> Answer; // to "sql select 1" and the "get 200" sent with it
        std::string Error; // empty: the statement succeeds with 7 rows affected
        bool Renews; // the answer to the "get" could not be read: a new connection serves the next command
    } cases[] = {
        {"a refused statement and a refused get",
            {SendLine("512 no such table"), SendLine("512 No result set")}, "no such table", false},
        {"a count, and a gateway that answers the get with no more rows",
            {SendLine("201 OK"), SendLine("7"), SendLine("OK"), SendLine("522 No more rows")}, "", false},
        {"a count, and a gateway that still had rows of an older result set",
            {SendLine("201 OK"), SendLine("7"), SendLine("OK"), SendLine("200 OK"),
                Send(Block(Rows({"old"})))},
            "", false},
        {"a multi-line refusal of the get", {SendLine("512 locked"), Send("512-No result\r\n512 set\r\n")},
            "locked", false},
        {"a code the statement does not take",
            {SendLine("300 Strange answer"), SendLine("512 No result set")}, "Strange answer", false},
        {"the connection closed before the get was answered", {SendLine("512 no such table"), Close()},
            "no such table", true},
        {"a count, then the connection reset", {SendLine("201 OK"), SendLine("7"), SendLine("OK"), Reset()},
            "", true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.Fault);
        // When the answer to the get cannot be read, a new connection (opened again) must come
        // before tran start.
        const std::vector<TStep> renewal = c.Renews ? Opened() : std::vector<TStep> {};
        // sql and get 200 are both expected before any answer, because the client sends them
        // together.
        Play(Concat({Opened(), {Expect("sql select 1"), Expect("get 200")}, c.Answer, renewal,
                 {Expect("tran start"), SendLine("200 OK")}}),
            [&](int port) {
                auto client = ConnectAndOpen(port);
                if (c.Error.empty()) {
                    client->ExecQuery("select 1");
                    EXPECT_EQ(client->RowsAffected(), 7);
                    EXPECT_EQ(client->FieldCount(), 0);
                } else {
                    EXPECT_TRUE(FailsWith<EODBCError>([&] { client->ExecQuery("select 1"); }, c.Error));
                }
                client->StartTransaction();
            });
    }
}

// A connection lost before the statement's reply is retried as a whole: the statement and its "get" go
// out again on the new connection, and the rows come from there.
TEST(ODBCClientTest, RetryAfterALostConnectionSendsTheStatementAndItsGetAgain)
{
    // The same retry is checked for an orderly close and for a reset.
    for (const TStep &loss : {Close(), Reset()}) {
        // On the new connection the whole pair is sent again. The rows then come from there, and
        // one more get ends with 522.
        Play(Concat({Opened(), {Expect("sql select 1"), Expect("get 5"), loss}, Opened(),
                 {Expect("sql select 1"), Expect("get 5"), Send(TwoFieldDoc), SendLine("200 OK"),
                     Send(Block(Rows({"1,a"}))), Expect("get 5"), SendLine("522 No more rows")}}),
            [](int port) {
                auto client = ConnectAndOpen(port);
                client->SetRowsPerFetch(5);
                client->ExecQuery("select 1");
                EXPECT_EQ(client->RowValues(), Row({"1", "a"}));
                client->NextRow();
                EXPECT_TRUE(client->Eof());
            });
    }
}

// The first block can be refused or cut off after the statement was accepted; that is the fetch's
// failure, passed on without a retry, as when the "get" went out on its own.
TEST(ODBCClientTest, FailedFirstBlockFailsTheQueryWithoutRetry)
{
    struct
    {
        const char *Fault;
        std::vector<TStep> Answer;
        bool Closed;
        std::string Message;
    } cases[] = {
        {"a refused get", {SendLine("512 out of memory")}, false, "out of memory"},
        {"a closed connection", {Close()}, true, "Connection closed by ODBCServer"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.Fault);
        // The definitions arrive before the failure, so the statement was accepted, and no second
        // connection is scripted.
        Play(Concat({Greeted(), {Expect("sql select 1"), Expect("get 200"), Send(TwoFieldDoc)}, c.Answer}),
            [&](int port) {
                auto client = Connect(port);
                const auto query = [&] {
                    client->ExecQuery("select 1");
                };
                // A closed connection must raise EConnectionClosed with its own message; a refused
                // get raises EODBCError with the reply text.
                EXPECT_TRUE(c.Closed ? FailsWith<EConnectionClosed>(query, c.Message)
                                     : FailsWith<EODBCError>(query, c.Message));
            });
    }
}

// ---------------------------------------------------------------------------------------------------
// "clear" and its answer

// A command sent over a pooled connection must not take the answer still due to "clear" for its own.
TEST(ODBCClientTest, EveryCommandFirstTakesTheClearAnswerOffTheConnection)
{
    struct
    {
        const char *Fault;
        std::vector<TStep> Exchange;
        std::function<void(TODBCClient &)> Call;
    } cases[] = {
        {"a failing batch must not be reported as a success",
            {Expect("sqlbatch"), Expect("bad"), Expect("."), SendLine("512 near \"bad\": syntax error")},
            [](TODBCClient &c) {
                EXPECT_TRUE(FailsWith<EODBCError>(
                    [&] { c.ExecBatch(List({"bad"})); }, "512 near \"bad\": syntax error"));
            }},
        {"a query reads its own count",
            {Expect("sql select 1"), SendLine("201 OK"), SendLine("3"), SendLine("OK"), Expect("get 200"),
                NoResultSet()},
            [](TODBCClient &c) {
                c.ExecQuery("select 1");
                EXPECT_EQ(c.RowsAffected(), 3);
            }},
        {"a refused command fails with its own reply",
            {Expect("tran commit"), SendLine("512 no transaction")},
            [](TODBCClient &c) {
                EXPECT_TRUE(FailsWith<EODBCError>([&] { c.Commit(); }, "no transaction"));
            }},
        {"a catalogue request reads its own lines",
            {Expect("sys tablenames "), SendLine("200 OK"), SendLine("CATALOG"), SendLine(".")},
            [](TODBCClient &c) {
                TStringList list;
                c.SystemRequest(TSystemRequest::TableNames, "", list);
                EXPECT_EQ(Items(list), Row({"CATALOG"}));
            }},
    };
    for (auto &c : cases) {
        // The 200 answer to clear comes before the case's exchange. The client must read it before
        // taking the next reply as its own, or each check below would read the wrong answer.
        Play(Concat({Opened(), {Expect("clear"), SendLine("200 OK")}, c.Exchange}), [&](int port) {
            auto client = ConnectAndOpen(port);
            client->ClearStatement();
            SCOPED_TRACE(c.Fault);
            c.Call(*client);
        });
    }
}

// Whatever the gateway does with "clear", the statement is given up without an error; an answer other
// than 200, or a connection found broken while the answer is read, is replaced by a new connection
// (opened again) before the next command goes out, whichever command that is.
TEST(ODBCClientTest, ClearIgnoresAnyAnswerAndAnyFailure)
{
    // Renews means a reconnect and reopen must come between clear and the next command.
    struct TAnswer
    {
        const char *Fault;
        std::vector<TStep> Steps;
        bool Renews;
    };
    const TAnswer answers[] = {
        {"200 keeps the connection", {SendLine("200 OK")}, false},
        {"a refusal renews the connection", {SendLine("512 no statement")}, true},
        {"a multi-line refusal renews the connection", {Send("512-no\r\n512 statement\r\n")}, true},
        {"an answer without a code renews the connection", {SendLine("what?")}, true},
        {"a closed connection is renewed", {Close()}, true},
        {"a reset connection is renewed", {Reset()}, true},
    };
    struct TCommand
    {
        const char *Name;
        std::vector<TStep> Exchange;
        std::function<void(TODBCClient &)> Call;
    };
    const TCommand commands[] = {
        {"sql",
            {Expect("sql select 1"), SendLine("201 OK"), SendLine("1"), SendLine("OK"), Expect("get 200"),
                NoResultSet()},
            [](TODBCClient &c) {
                c.ExecQuery("select 1");
                EXPECT_EQ(c.RowsAffected(), 1);
            }},
        {"get", {Expect("get 200"), SendLine("522 No more rows")},
            [](TODBCClient &c) {
                EXPECT_TRUE(c.FetchBlock(200));
            }},
        {"open", {Expect("open ARKIV olle pw"), SendLine("200 OK")},
            [](TODBCClient &c) {
                c.OpenDatabase("ARKIV", "olle", "pw");
            }},
        {"tran", {Expect("tran start"), SendLine("200 OK")},
            [](TODBCClient &c) {
                c.StartTransaction();
            }},
        {"sqlbatch", {Expect("sqlbatch"), Expect("a"), Expect("."), SendLine("200 OK")},
            [](TODBCClient &c) {
                c.ExecBatch(List({"a"}));
            }},
    };
    for (const TAnswer &answer : answers) {
        for (const TCommand &command : commands) {
            SCOPED_TRACE(std::string(answer.Fault) + ", then " + command.Name);
            // The renewal is a full Opened, so the reconnect sends the remembered open line again.
            const std::vector<TStep> renewal = answer.Renews ? Opened() : std::vector<TStep> {};
            Play(Concat({Opened(), {Expect("clear")}, answer.Steps, renewal, command.Exchange}),
                [&](int port) {
                    // The short read limit keeps any wait for an answer the script never sends to
                    // 300 ms.
                    auto client = ConnectAndOpen(port, ShortReadTimeLimit());
                    // ClearStatement must not throw for any of the answers, including a closed or
                    // reset connection.
                    EXPECT_NO_THROW(client->ClearStatement());
                    command.Call(*client);
                });
        }
    }
}

// "clear" releases what the last command left on the server; one right after another has nothing left to
// release and is not sent. Any other command in between makes the next one needed again.
TEST(ODBCClientTest, ClearRightAfterClearIsNotSent)
{
    // Each case lists the exact lines the gateway expects, so one clear line too many or too few
    // breaks the script.
    struct
    {
        const char *Fault;
        std::vector<TStep> Exchange;
        std::function<void(TODBCClient &)> Calls;
    } cases[] = {
        {"two in a row send one", {Expect("clear"), SendLine("200 OK")},
            [](TODBCClient &c) {
                c.ClearStatement();
                c.ClearStatement();
                c.ClearStatement();
            }},
        {"a statement between them needs the second",
            {Expect("clear"), SendLine("200 OK"), Expect("sql select 1"), Expect("get 200"),
                SendLine("201 OK"), SendLine("1"), SendLine("OK"), NoResultSet(), Expect("clear"),
                SendLine("200 OK")},
            [](TODBCClient &c) {
                c.ClearStatement();
                c.ExecQuery("select 1");
                c.ClearStatement();
                c.ClearStatement();
            }},
        {"a catalogue request between them needs the second",
            {Expect("clear"), SendLine("200 OK"), Expect("sys tablenames "), SendLine("200 OK"),
                SendLine("."), Expect("clear"), SendLine("200 OK")},
            [](TODBCClient &c) {
                TStringList list;
                c.ClearStatement();
                c.SystemRequest(TSystemRequest::TableNames, "", list);
                c.ClearStatement();
            }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.Fault);
        Play(Concat({Opened(), c.Exchange}), [&](int port) {
            auto client = ConnectAndOpen(port);
            c.Calls(*client);
        });
    }
}

// Ending the program or closing a database must not wait for a gateway whose host has gone away.
TEST(ODBCClientTest, DestroyingClosesWithoutReadingTheAnswerStillDue)
{
    // The gateway never answers clear and waits for the close. Destroying the client at the end of
    // the body must not wait for the answer still due.
    Play(Concat({Opened(), {Expect("clear"), AwaitClose()}}), [](int port) {
        auto client = ConnectAndOpen(port);
        client->ClearStatement();
    });
}

TEST(ODBCClientTest, TransactionsSendTheirLines)
{
    // Each transaction call is a single tran line that takes a 200.
    Play(Concat({Greeted(),
             {Expect("tran start"), SendLine("200 OK"), Expect("tran commit"), SendLine("200 OK"),
                 Expect("tran start"), SendLine("200 OK"), Expect("tran rollback"), SendLine("200 OK")}}),
        [](int port) {
            auto client = Connect(port);
            client->StartTransaction();
            client->Commit();
            client->StartTransaction();
            client->Rollback();
        });
}

TEST(ODBCClientTest, OpenLineSeparatesItsValuesBySingleBlanks)
{
    // An empty user and password leave two trailing blanks after DS. "My DS" goes out with its
    // blank as is.
    Play(Concat({Greeted(),
             {Expect("open DS  "), SendLine("200 OK"), Expect("open My DS user pw"), SendLine("200 OK")}}),
        [](int port) {
            auto client = Connect(port);
            client->OpenDatabase("DS", "", "");
            // A blank inside a value cannot be told from a separator on the server's side.
            client->OpenDatabase("My DS", "user", "pw");
        });
}

TEST(ODBCClientTest, SystemRequestsSendTheirLinesAndAppendTheAnswer)
{
    // GetConfig's line has no trailing blank; the others end with a blank and their argument.
    // DatabaseNames drops its argument. Answer lines up to "." are appended after "kept" as they
    // are, with blanks and ".." kept.
    struct
    {
        TSystemRequest Kind;
        const char *Argument;
        const char *Line;
    } cases[] = {
        {TSystemRequest::GetConfig, "", "sys getconfig"},
        {TSystemRequest::DataSourceNames, "", "sys datasourcenames "},
        {TSystemRequest::DatabaseNames, "ignored", "sys databasenames "},
        {TSystemRequest::TableNames, "KU%", "sys tablenames KU%"},
        {TSystemRequest::IndexNames, "KUND", "sys indexnames KUND"},
        {TSystemRequest::IndexFields, "KUND;PK", "sys indexfields KUND;PK"},
        {TSystemRequest::DefaultIndexFields, "KUND", "sys defaultindexfields KUND"},
        {TSystemRequest::CustomData, "", "sys customdata "},
    };
    for (const auto &c : cases) {
        Play(Concat({Greeted(),
                 {Expect(c.Line), SendLine("200 OK"), SendLine("first"), SendLine(" second "), SendLine(".."),
                     SendLine(".")}}),
            [&](int port) {
                auto client = Connect(port);
                TStringList list = List({"kept"});
                client->SystemRequest(c.Kind, c.Argument, list);
                EXPECT_EQ(Items(list), Row({"kept", "first", " second ", ".."})) << c.Line;
            });
    }
}

TEST(ODBCClientTest, SetConfigWritesTheListWithoutTerminator)
{
    // The client waits for 200 to setconfig, then writes each entry as a line and no "." after
    // them; the next line must be tran start.
    Play(Concat({Greeted(),
             {Expect("sys setconfig"), SendLine("200 OK"), Expect("DateFormat=yyyy-mm-dd"),
                 Expect("MaxRowsPerFetch=500"), Expect("tran start"), SendLine("200 OK")}}),
        [](int port) {
            auto client = Connect(port);
            TStringList settings = List({"DateFormat=yyyy-mm-dd", "MaxRowsPerFetch=500"});
            client->SystemRequest(TSystemRequest::SetConfig, "", settings);
            client->StartTransaction();
        });
}

TEST(ODBCClientTest, OperationsCheckTheConnectedFlag)
{
    // Every operation here must fail at once with the not-connected message and send nothing,
    // since the script expects only the query at the end.
    const std::vector<std::pair<const char *, std::function<void(TODBCClient &)>>> operations = {
        {"OpenDatabase",
            [](TODBCClient &c) {
                c.OpenDatabase("A", "B", "C");
            }},
        {"ExecCommand",
            [](TODBCClient &c) {
                c.ExecCommand("x");
            }},
        {"ExecBatch",
            [](TODBCClient &c) {
                c.ExecBatch(List({"x"}));
            }},
        {"PrepareStatement",
            [](TODBCClient &c) {
                c.PrepareStatement("x");
            }},
        {"ExecPrepared",
            [](TODBCClient &c) {
                TStringList values;
                c.ExecPrepared(values);
            }},
        {"ClearStatement",
            [](TODBCClient &c) {
                c.ClearStatement();
            }},
        {"StartTransaction",
            [](TODBCClient &c) {
                c.StartTransaction();
            }},
        {"Commit",
            [](TODBCClient &c) {
                c.Commit();
            }},
        {"Rollback",
            [](TODBCClient &c) {
                c.Rollback();
            }},
        {"SystemRequest",
            [](TODBCClient &c) {
                TStringList list;
                c.SystemRequest(TSystemRequest::CustomData, "", list);
            }},
    };
    // The result-set operations do not check it: the query below still runs.
    Play(Concat({Greeted(),
             {Expect("sql select 1"), SendLine("201 OK"), SendLine("0"), SendLine("OK"), Expect("get 200"),
                 NoResultSet()}}),
        [&](int port) {
            auto client = Connect(port);
            // Only the flag is set: the socket stays open, which is why the query at the end still
            // reaches the gateway.
            client->SetIsConnected(false);
            // An element, not a structured binding: clang 14 cannot capture one in a lambda.
            for (const auto &operation : operations)
                EXPECT_TRUE(
                    FailsWith<EODBCError>([&] { operation.second(*client); }, "Not connected to ODBCServer."))
                    << operation.first;
            client->ExecQuery("select 1");
        });
}

// ---------------------------------------------------------------------------------------------------
// Reconnect and retry

TEST(ODBCClientTest, QueryRetriesOnceAfterTheServerClosedTheConnection)
{
    // After the close, the client reconnects, reopens LUMORA and sends the query again; the
    // retry's 201 count comes back as RowsAffected.
    Play(Concat({Opened(), {Expect("sql select 1"), Close()}, Opened(),
             {Expect("sql select 1"), SendLine("201 OK"), SendLine("1"), SendLine("OK"), Expect("get 200"),
                 NoResultSet()}}),
        [](int port) {
            auto client = ConnectAndOpen(port);
            client->ExecQuery("select 1");
            EXPECT_EQ(client->RowsAffected(), 1);
        });
}

TEST(ODBCClientTest, SecondFailurePassesToTheCaller)
{
    // The retry also loses its connection; this second failure reaches the caller as
    // EConnectionClosed.
    Play(Concat({Opened(), {Expect("sql select 1"), Close()}, Opened(), {Expect("sql select 1"), Close()}}),
        [](int port) {
            auto client = ConnectAndOpen(port);
            EXPECT_TRUE(FailsWith<EConnectionClosed>(
                [&] { client->ExecQuery("select 1"); }, "Connection closed by ODBCServer"));
        });
}

// SystemRequest appears here with CustomData and a reset, and among the operations without retry
// with TableNames and a close.
TEST(ODBCClientTest, RetryRulesDependOnTheOperationAndTheFailure)
{
    struct
    {
        const char *Fault;
        std::vector<TStep> FirstAttempt; // ends with the server closing or resetting the connection
        std::vector<TStep> Retry; // empty: no retry may happen
        std::function<void(TODBCClient &)> Call;
    } cases[] = {
        {"ExecCommand retries after a close", {Expect("execsql2 x"), Close()},
            {Expect("execsql2 x"), SendLine("200 1")},
            [](TODBCClient &c) {
                c.ExecCommand("x");
            }},
        {"ExecCommand retries after a reset", {Expect("execsql2 x"), Reset()},
            {Expect("execsql2 x"), SendLine("200 1")},
            [](TODBCClient &c) {
                c.ExecCommand("x");
            }},
        {"ExecBatch repeats the whole batch",
            {Expect("sqlbatch"), Expect("a"), Expect("b"), Expect("."), Close()},
            {Expect("sqlbatch"), Expect("a"), Expect("b"), Expect("."), SendLine("200 OK")},
            [](TODBCClient &c) {
                c.ExecBatch(List({"a", "b"}));
            }},
        {"SystemRequest retries after a reset", {Expect("sys customdata "), Reset()},
            {Expect("sys customdata "), SendLine("200 OK"), SendLine("DB=X"), SendLine(".")},
            [](TODBCClient &c) {
                TStringList list;
                c.SystemRequest(TSystemRequest::CustomData, "", list);
                EXPECT_EQ(Items(list), Row({"DB=X"}));
            }},
    };
    for (auto &c : cases) {
        // Opened between the attempts: the retry starts with a reconnect and the remembered open.
        Play(Concat({Opened(), c.FirstAttempt, Opened(), c.Retry}), [&](int port) {
            auto client = ConnectAndOpen(port);
            EXPECT_NO_THROW(c.Call(*client)) << c.Fault;
        });
    }
}

TEST(ODBCClientTest, OperationsWithoutRetryPassTheFailureOn)
{
    struct
    {
        const char *Fault;
        std::vector<TStep> Exchange;
        std::function<void(TODBCClient &)> Call;
    } cases[] = {
        {"SystemRequest does not retry after a close", {Expect("sys tablenames "), Close()},
            [](TODBCClient &c) {
                TStringList list;
                c.SystemRequest(TSystemRequest::TableNames, "", list);
            }},
        {"OpenDatabase does not retry", {Expect("open A B C"), Close()},
            [](TODBCClient &c) {
                c.OpenDatabase("A", "B", "C");
            }},
        {"StartTransaction does not retry", {Expect("tran start"), Close()},
            [](TODBCClient &c) {
                c.StartTransaction();
            }},
        {"PrepareStatement does not retry", {Expect("prep x"), Close()},
            [](TODBCClient &c) {
                c.PrepareStatement("x");
            }},
        {"a failure after the query's reply is not retried",
            {Expect("sql select 1"), Send(TwoFieldDoc), Expect("get 200"), Close()},
            [](TODBCClient &c) {
                c.ExecQuery("select 1");
            }},
    };
    // The script ends after the loss, so any retry would find nothing scripted; the call must
    // throw EConnectionClosed.
    for (auto &c : cases) {
        Play(Concat({Greeted(), c.Exchange}), [&](int port) {
            auto client = Connect(port);
            EXPECT_THROW(c.Call(*client), EConnectionClosed) << c.Fault;
        });
    }
}

TEST(ODBCClientTest, ReconnectWithoutOpenDatabaseSendsNoOpen)
{
    // No database was opened, so the reconnect sends no open line. Greeting then returns the new
    // connection's greeting.
    Play(Concat({Greeted(), {Expect("sql select 1"), Reset()}, Greeted("200 ODBCSERVER 2.0"),
             {Expect("sql select 1"), SendLine("201 OK"), SendLine("4"), SendLine("OK"), Expect("get 200"),
                 NoResultSet()}}),
        [](int port) {
            auto client = Connect(port);
            client->ExecQuery("select 1");
            EXPECT_EQ(client->RowsAffected(), 4);
            EXPECT_EQ(client->Greeting(), "200 ODBCSERVER 2.0") << "the new connection's greeting";
        });
}

TEST(ODBCClientTest, ExecCommandRetryAfterCloseAccepts201WithoutCount)
{
    // The first call is answered "200 9", so the count is 9. The second loses its connection, and
    // on the retry a bare "201 OK" is accepted without a count line, leaving 9.
    Play(Concat({Greeted(), {Expect("execsql2 x"), SendLine("200 9")}, {Expect("execsql2 x"), Close()},
             Greeted(), {Expect("execsql2 x"), SendLine("201 OK")}}),
        [](int port) {
            auto client = Connect(port);
            client->ExecCommand("x");
            client->ExecCommand("x");
            EXPECT_EQ(client->RowsAffected(), 9) << "a 201 on the retry leaves the count alone";
        });
}

// On the first attempt 201 is not accepted, and the message is the reply text "OK".
TEST(ODBCClientTest, ExecCommandFirstAttemptRefuses201)
{
    Play(Concat({Greeted(), {Expect("execsql2 x"), SendLine("201 OK")}}), [](int port) {
        auto client = Connect(port);
        EXPECT_TRUE(FailsWith<EODBCError>([&] { client->ExecCommand("x"); }, "OK"));
    });
}

// Three ways the reconnect itself fails after a lost connection: refused, full, and refused open.
TEST(ODBCClientTest, ReconnectFailures)
{
    // The listener is gone: the reconnect is refused.
    Play(Concat({Opened(), {Expect("sql select 1"), StopListening(), Close()}}), [](int port) {
        auto client = ConnectAndOpen(port);
        EXPECT_TRUE(
            FailsWith<EODBCError>([&] { client->ExecQuery("select 1"); }, "Connection to ODBCServer lost"));
    });
    // The server is full when the client comes back.
    Play(Concat({Opened(), {Expect("execsql2 x"), Close(), Accept(), SendLine("300 Too many connections")}}),
        [](int port) {
            auto client = ConnectAndOpen(port);
            EXPECT_TRUE(FailsWith<EODBCError>([&] { client->ExecCommand("x"); }, Swedish300));
        });
    // The remembered database cannot be opened again.
    Play(Concat({Opened(), {Expect("sql select 1"), Close()}, Greeted(),
             {Expect("open LUMORA anna secret"), SendLine("512 password expired")}}),
        [](int port) {
            auto client = ConnectAndOpen(port);
            EXPECT_TRUE(FailsWith<EODBCError>([&] { client->ExecQuery("select 1"); }, "password expired"));
        });
}

// ---------------------------------------------------------------------------------------------------
// Hostile peers

TEST(ODBCClientTest, OversizedLineFailsAndTheNextStatementReconnects)
{
    // The line limit is 100 and the refusal line is 304 bytes. The client closes the connection,
    // and the next statement reconnects, with no open, since none was made.
    Play(Concat({Greeted(), {Expect("sql select 1"), SendLine("512 " + std::string(300, 'e'))}, Greeted(),
             {Expect("sql select 1"), SendLine("201 OK"), SendLine("2"), SendLine("OK"), Expect("get 200"),
                 NoResultSet()}}),
        [](int port) {
            // 100 bytes per line, 1000 for blocks and whole answers.
            TODBCClient client("127.0.0.1", 5000, port, {100, 1000});
            EXPECT_TRUE(FailsWith<EODBCError>([&] { client.ExecQuery("select 1"); },
                "Line from ODBCServer is longer than 100 bytes; the connection has "
                "been closed"));
            // The connection was given up, so the next statement meets a socket error and reconnects.
            client.ExecQuery("select 1");
            EXPECT_EQ(client.RowsAffected(), 2);
        });
}

TEST(ODBCClientTest, OversizedBlockFailsBeforeAllocating)
{
    // The length header the expected message reports as 2147483647 bytes must be refused before
    // any buffer of that size is made.
    Play(Concat({Greeted(),
             {Expect("sql select 1"), Send(TwoFieldDoc), Expect("get 200"), SendLine("200 OK"),
                 Send(std::string("\x7F\xFF\xFF\xFF", 4))}}),
        [](int port) {
            TODBCClient client("127.0.0.1", 5000, port, {1000, 1 << 20});
            EXPECT_TRUE(FailsWith<EODBCError>([&] { client.ExecQuery("select 1"); },
                "Data block from ODBCServer of 2147483647 bytes is larger than the "
                "limit of 1048576 bytes; the connection has been closed"));
        });
}

TEST(ODBCClientTest, BadFieldDefsFailTheQuery)
{
    // The get sent with each statement is still answered with 522. A root other than fielddefs
    // raises EODBCError, while an unclosed child raises EXMLParseException, which passes through
    // unchanged.
    Play(Concat({Greeted(),
             {Expect("sql select 1"), Send("200-<fields>\r\n200 </fields>\r\n"), Expect("get 200"),
                 SendLine("522 No more rows"), Expect("sql select 2"),
                 Send("200-<fielddefs><field>A<size>1</name>\r\n200 </fielddefs>\r\n"), Expect("get 200"),
                 SendLine("522 No more rows")}}),
        [](int port) {
            auto client = Connect(port);
            EXPECT_TRUE(
                FailsWith<EODBCError>([&] { client->ExecQuery("select 1"); }, "Unknown fieldefs class"));
            EXPECT_TRUE(FailsWith<EXMLParseException>(
                [&] { client->ExecQuery("select 2"); }, "Malformed request, tag\"size\" has no ending tag:"));
        });
}

// A gateway that accepts and then falls silent, at any point of an answer: the client gives up after its
// read time limit, closes the connection and names the gateway.
TEST(ODBCClientTest, ASilentGatewayEndsEveryReadAfterTheTimeLimit)
{
    // Each script stops sending at a different point: before the greeting, before an answer,
    // inside a line, inside a block.
    struct
    {
        const char *Fault;
        std::vector<TStep> Script;
        std::function<void(int port)> Call;
    } cases[] = {
        {"no greeting", {Accept(), AwaitClose()},
            [](int port) {
                Connect(port, ShortReadTimeLimit());
            }},
        {"no answer", Concat({Greeted(), {Expect("tran start"), AwaitClose()}}),
            [](int port) {
                Connect(port, ShortReadTimeLimit())->StartTransaction();
            }},
        {"a line cut short",
            Concat({Greeted(), {Expect("sys tablenames "), SendLine("200 OK"), Send("TAB"), AwaitClose()}}),
            [](int port) {
                TStringList list;
                Connect(port, ShortReadTimeLimit())->SystemRequest(TSystemRequest::TableNames, "", list);
            }},
        {"a data block cut short",
            Concat({Greeted(),
                {Expect("get 200"), SendLine("200 OK"), Send(Block("abcde").substr(0, 6)), AwaitClose()}}),
            [](int port) {
                (void)Connect(port, ShortReadTimeLimit())->FetchBlock(200);
            }},
    };
    for (auto &c : cases) {
        Play(c.Script, [&](int port) {
            // The message names the address and port the client used, and the 300 ms read limit.
            EXPECT_TRUE(FailsWith<EReadTimeout>([&] { c.Call(port); },
                "ODBCServer 127.0.0.1:" + IntToStr(port)
                    + " sent nothing for 300 ms; the connection has been closed"))
                << c.Fault;
        });
    }
}

// Lines TABLE_0 to TABLE_199 take 9, 10 or 11 bytes with CRLF: 90 + 900 + 1100 = 2090 bytes. That
// passes the 2000-byte answer limit, though each line is under the 100-byte line limit and no "."
// ever comes.
TEST(ODBCClientTest, EndlessCatalogueAnswerIsCapped)
{
    std::string answer;
    for (int i = 0; i < 200; ++i)
        answer += "TABLE_" + IntToStr(i) + "\r\n";
    Play(Concat({Greeted(), {Expect("sys tablenames "), SendLine("200 OK"), Send(answer)}}), [](int port) {
        // 100 bytes per line, 2000 for the whole answer.
        TODBCClient client("127.0.0.1", 5000, port, {100, 2000});
        TStringList list;
        EXPECT_TRUE(FailsWith<EODBCError>([&] { client.SystemRequest(TSystemRequest::TableNames, "", list); },
            "Answer from ODBCServer is longer than 2000 bytes; the connection has been closed"));
    });
}

} // namespace
} // namespace lumora
