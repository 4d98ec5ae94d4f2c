// The exact exchange of a query with a scripted gateway: which "clear" goes out when, and rows whose
// values do not convert (the real server never sends those).
#include "data/dataset/csDatabase.h"
#include "data/dataset/csTables.h"

#include "tests/support/ExpectError.h"
#include "tests/support/FakeGateway.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using namespace lumora::test;

// Builds the gateway's field-definition reply as three lines. "200-" marks continuation lines and
// "200 " the final one. The document describes one field X with the given datatype and size, where
// size is passed as text so that hostile values can be tried.
std::string OneFieldDoc(const std::string &dataType, const std::string &size = "10")
{
    return "200-<fielddefs>\r\n"
           "200-<field>X<name>X</name><size>"
        + size + "</size><datatype>" + dataType
        + "</datatype></field>\r\n"
          "200 </fielddefs>\r\n";
}

// A database connected to the fake: pool 5, so the tested connection waits in the pool (one "clear")
// and the query takes that same connection.
std::vector<TStep> Connected()
{
    // In order: accept the connection, send the greeting, expect an open carrying the datasource
    // and the UID/PWD that Database sets, confirm it, then expect the single "clear" and confirm
    // that too.
    return {Accept(), SendLine("200 ODBCSERVER 1.8"), Expect("open LUMORA U P"), SendLine("200 OK"),
        Expect("clear"), SendLine("200 OK")};
}

// The script is taken by value and extended, so Connected() can be reused as the common prefix of
// each scenario.
std::vector<TStep> Then(std::vector<TStep> script, std::initializer_list<TStep> more)
{
    script.insert(script.end(), more);
    return script;
}

// LoginPrompt is off so no dialog opens. "U" and "P" must match the "open LUMORA U P" step, and
// the port is the fake's.
std::unique_ptr<TcsDatabase> Database(int port)
{
    auto database = std::make_unique<TcsDatabase>();
    database->LoginPrompt = false;
    database->SetRemoteGateway("127.0.0.1");
    database->SetRemoteDatasource("LUMORA");
    database->Params().SetValue("UID", "U");
    database->Params().SetValue("PWD", "P");
    database->SocketDriver().Port = port;
    database->SetDataBaseName("FAKEDB");
    return database;
}

// Closing releases the result set, and the release of a pooled dataset and the destruction of the query
// each give the connection back too; one "clear" serves them all, since nothing ran after it.
TEST(QueryFakeGatewayTest, ClosingClearsOnceAndGivingTheConnectionBackSendsNoMore)
{
    // The "sql" line ends with a blank, as every rewritten statement does. After the block of two
    // rows only one "clear" follows, and it answers Close.
    TFakeGateway gateway(Then(Connected(),
        {Expect("sql select X from T "), Send(OneFieldDoc("int32")), Expect("get 200"), SendLine("200 OK"),
            Send(Block(Rows({"1", "2"}))), Expect("clear"), SendLine("200 OK")}));
    {
        auto database = Database(gateway.Port());
        database->Open();
        {
            TcsQuery query;
            query.SetDataBaseName(database->DataBaseName());
            query.SetSQL("select X from T");
            query.Open();
            EXPECT_EQ(query.FieldByName("X").AsInteger(), 1);
            query.Close();
        }
        // After the query is gone, its connection waits in the pool again as the one idle
        // connection.
        EXPECT_EQ(database->SocketDriver().IdleConnections(), 1);
    }
    // Finish must report nothing for the exchange to count as having followed the script.
    EXPECT_EQ(gateway.Finish(), std::vector<std::string> {});
}

TEST(QueryFakeGatewayTest, AValueThatDoesNotConvertFailsTheOpen)
{
    struct TCase
    {
        const char *DataType;
        const char *Row;
        const char *Message;
    };
    // 12345678901234567890 exceeds the largest int64 (9223372036854775807). "1,5" fails because
    // numbers are read with a full stop only, and inf and nan are refused as well.
    const TCase cases[] = {
        {"int32", "abc", "'abc' is not a valid integer value"},
        {"int16", "1x", "'1x' is not a valid integer value"},
        {"int64", "12345678901234567890", "'12345678901234567890' is not a valid integer value"},
        {"boolean", "yes", "'yes' is not a valid boolean value"},
        {"double", "\"1,5\"", "'1,5' is not a valid floating point value"},
        {"double", "inf", "'inf' is not a valid floating point value"},
        {"double", "-nan", "'-nan' is not a valid floating point value"},
        {"double", "1.5x", "'1.5x' is not a valid floating point value"},
    };
    for (const TCase &c : cases) {
        TFakeGateway gateway(Then(Connected(),
            {Expect("sql select X from T "), Send(OneFieldDoc(c.DataType)), Expect("get 200"),
                SendLine("200 OK"), Send(Block(Rows({c.Row}))), Expect("clear"), SendLine("200 OK")}));
        {
            auto database = Database(gateway.Port());
            TcsQuery query;
            query.SetDataBaseName(database->DataBaseName());
            query.SetSQL("select X from T");
            // The failing Open raises EConvertError and leaves the query inactive. The script
            // still expects a "clear", so the result set is released on that path too.
            EXPECT_TRUE(FailsWith<EConvertError>([&] { query.Open(); }, c.Message)) << c.DataType;
            EXPECT_FALSE(query.Active());
        }
        EXPECT_EQ(gateway.Finish(), std::vector<std::string> {}) << c.DataType;
    }
}

TEST(QueryFakeGatewayTest, BooleansAndBytesDecodeByTheirRules)
{
    struct TCase
    {
        const char *DataType;
        const char *Row;
        const char *Text;
    };
    // For booleans, any non-zero number counts as true (-3 included) and the words are matched
    // regardless of case. Trailing blanks are dropped for bytes but kept for strings.
    const TCase cases[] = {
        {"boolean", "TRUE", "True"},
        {"boolean", "false", "False"},
        {"boolean", "-3", "True"},
        {"boolean", "0", "False"},
        {"bytes", "\"ab  \"", "ab"}, // trailing blanks always go for bytes
        {"string", "\"ab  \"", "ab  "},
    };
    for (const TCase &c : cases) {
        // A second "get" answered with 522 tells the driver that there are no more rows after the
        // single one.
        TFakeGateway gateway(Then(Connected(),
            {Expect("sql select X from T "), Send(OneFieldDoc(c.DataType)), Expect("get 200"),
                SendLine("200 OK"), Send(Block(Rows({c.Row}))), Expect("get 200"),
                SendLine("522 No more rows"),
                // The last row read releases the result set; destroying the query then has nothing left.
                Expect("clear"), SendLine("200 OK")}));
        {
            auto database = Database(gateway.Port());
            TcsQuery query;
            query.SetDataBaseName(database->DataBaseName());
            query.SetSQL("select X from T");
            query.Open();
            std::string text = query.FieldByName("X").AsString();
            // AsString can carry padding after a 0x00, so the text is cut at the first one. When
            // there is none, find gives npos and min keeps the whole string.
            text.resize(std::min(text.size(), text.find('\0')));
            EXPECT_EQ(text, c.Text) << c.DataType << " " << c.Row;
        }
        EXPECT_EQ(gateway.Finish(), std::vector<std::string> {}) << c.DataType << " " << c.Row;
    }
}

// Numbers are read with a full stop and shown as FloatToStr shows them: whole numbers as their digits up
// to 15 of them, everything else in its general form.
TEST(QueryFakeGatewayTest, NumbersReadAndShowByTheirRules)
{
    // The 15-digit 999999999999999 keeps its digits while the 16-digit 1000000000000000 shows as
    // 1E15. "-0" shows as 0, a quoted value with a leading blank reads as 7, "+4" as 4 and "1e3"
    // as 1000.
    const struct
    {
        const char *Row;
        const char *Text;
    } cases[] = {
        {"20240115", "20240115"},
        {"0", "0"},
        {"-0", "0"},
        {"-42", "-42"},
        {"999999999999999", "999999999999999"},
        {"1000000000000000", "1E15"},
        {"12.5", "12.5"},
        {"-3.25", "-3.25"},
        {"0.1", "0.1"},
        {"1e3", "1000"},
        {"\" 7\"", "7"},
        {"+4", "4"},
        {"123456789.123", "123456789.123"},
    };
    for (const auto &c : cases) {
        TFakeGateway gateway(Then(Connected(),
            {Expect("sql select X from T "), Send(OneFieldDoc("double")), Expect("get 200"),
                SendLine("200 OK"), Send(Block(Rows({c.Row}))), Expect("get 200"),
                SendLine("522 No more rows"), Expect("clear"), SendLine("200 OK")}));
        {
            auto database = Database(gateway.Port());
            TcsQuery query;
            query.SetDataBaseName(database->DataBaseName());
            query.SetSQL("select X from T");
            query.Open();
            EXPECT_EQ(query.FieldByName("X").AsString(), c.Text) << c.Row;
        }
        EXPECT_EQ(gateway.Finish(), std::vector<std::string> {}) << c.Row;
    }
}

TEST(QueryFakeGatewayTest, AHostileFieldSizeIsBounded)
{
    struct TCase
    {
        const char *Fault;
        const char *Size;
        int Taken;
        const char *Text;
    };
    // A size of 2147483647 is clamped to MaxFieldSize, so the record is not sized by it and "abc"
    // still fits. A size of -5 becomes 0, so the value reads as empty.
    const TCase cases[] = {
        {"a huge size must not size every record", "2147483647", TcsSocketDriver::MaxFieldSize, "abc"},
        {"a negative size must not go below zero", "-5", 0, ""},
    };
    for (const TCase &c : cases) {
        TFakeGateway gateway(Then(Connected(),
            {Expect("sql select X from T "), Send(OneFieldDoc("string", c.Size)), Expect("get 200"),
                SendLine("200 OK"), Send(Block(Rows({"abc", "d"}))), Expect("clear"), SendLine("200 OK")}));
        {
            auto database = Database(gateway.Port());
            TcsQuery query;
            query.SetDataBaseName(database->DataBaseName());
            query.SetSQL("select X from T");
            query.Open();
            // Size reports the clamped value, not the one the gateway sent.
            EXPECT_EQ(query.FieldByName("X").Size(), c.Taken) << c.Fault;
            EXPECT_EQ(query.FieldByName("X").AsString(), c.Text) << c.Fault;
        }
        EXPECT_EQ(gateway.Finish(), std::vector<std::string> {}) << c.Fault;
    }
}

} // namespace
} // namespace lumora
