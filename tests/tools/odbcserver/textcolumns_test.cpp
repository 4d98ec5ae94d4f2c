// Text columns on every backend: a column declared with a length travels as a string of that length, in
// the code page's bytes with its trailing blanks, whole even where the database let a longer value in;
// unsized long text travels as a memo.
#include "TestServer.h"
#include "WireClient.h"
#include "tests/support/TestBackends.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lumora {
namespace {

using test::ElementText;
using test::TBackend;
using test::TRow;
using test::TWireClient;

// One field description as the test sees it: the name, size and datatype texts read from a reply's
// field line, kept as strings so that a whole described row can be compared with EXPECT_EQ through
// the defaulted equality.
struct TFieldText
{
    std::string Name;
    std::string Size;
    std::string DataType;
    bool operator==(const TFieldText &) const = default;
};

// Lets gtest print a mismatching field as its three texts instead of as raw bytes.
std::ostream &operator<<(std::ostream &out, const TFieldText &field)
{
    return out << field.Name << " " << field.Size << " " << field.DataType;
}

// Makes an SQL literal by wrapping the text in single quotes with no escaping, so callers pass
// only text without a single quote.
std::string Quoted(const std::string &utf8)
{
    return "'" + utf8 + "'";
}

// For example, Repeated("å", 3) gives the two UTF-8 bytes of å three times, six bytes in all.
std::string Repeated(const std::string &piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// "åäö" in the archive's code page, Windows-1252.
const std::string Aring = "\xE5";

class TextColumnsTest : public ::testing::TestWithParam<TBackend>
{
protected:
    void SetUp() override
    {
        // Each test gets a new database in its own temporary directory, so rows from one test or
        // backend never reach another.
        FDatabase = std::make_unique<test::TBackendDatabase>(GetParam(), FDir.Path());
        // Sized varchars of two widths, a fixed char and unsized text give each way a text column
        // can be described.
        FDatabase->Execute("create table PAGES (ID integer, FROW VARCHAR(378), WIDE varchar(4000), "
                           "FIXED char(300), NOTE text)");
        TServerConfig config;
        // Port 0 leaves the choice of a free port to the server, and the client reads the chosen
        // port back through Port().
        config.Port = 0;
        config.DataSources = {{"LUMORA", FDatabase->ServerConnectionString()}};
        config.Session.StripIsolationClause = true;
        FServer = std::make_unique<test::TTestServer>(std::move(config));
        FClient = std::make_unique<TWireClient>(FServer->Port());
        // The server speaks first, so its greeting must be read before open is sent or every later
        // reply would be read one line out of step.
        EXPECT_EQ(FClient->ReadLine(), "200 ODBCSERVER 1.8");
        FClient->Send("open LUMORA");
        EXPECT_EQ(FClient->ReadLine(), "200 OK");
    }

    // Fills only ID, FROW and WIDE, leaving FIXED and NOTE null; row and wide must already be SQL
    // literals, and wide defaults to SQL null.
    void Insert(int id, const std::string &row, const std::string &wide = "null")
    {
        FDatabase->Execute("insert into PAGES (ID, FROW, WIDE) values (" + std::to_string(id) + ", " + row
            + ", " + wide + ")");
    }

    // Sends the statement and collects the field descriptions from the reply lines containing
    // "<field>", in reply order; the rows stay on the server for a later Get.
    std::vector<TFieldText> Describe(const std::string &statement)
    {
        FClient->Send("sql " + statement);
        const test::TReply reply = FClient->ReadReply();
        EXPECT_EQ(reply.Code, "200") << reply.Lines.front();
        std::vector<TFieldText> fields;
        for (const std::string &line : reply.Lines) {
            if (line.find("<field>") != std::string::npos)
                fields.push_back(
                    {ElementText(line, "name"), ElementText(line, "size"), ElementText(line, "datatype")});
        }
        return fields;
    }

    // Declared first so it is destroyed last, after the client, server and database that use the
    // directory.
    test::TTempDir FDir;
    std::unique_ptr<test::TBackendDatabase> FDatabase;
    std::unique_ptr<test::TTestServer> FServer;
    std::unique_ptr<TWireClient> FClient;
};

TEST_P(TextColumnsTest, ADeclaredLengthMakesAStringOfThatSizeAndUnsizedTextStaysMemo)
{
    // SQLite spells the character function char and the others chr; both build the CR LF that the
    // memo has to turn into 0x1A.
    const std::string lineBreak
        = GetParam() == TBackend::SQLite ? "char(13) || char(10)" : "chr(13) || chr(10)";
    FDatabase->Execute(
        "insert into PAGES values (1, 'rad  ', 'w', 'f', 'rad1' || " + lineBreak + " || 'rad2')");
    // Integers and unsized text report size 0; each sized text column reports its declared length
    // whatever its values hold.
    const std::vector<TFieldText> expected = {{"ID", "0", "int32"}, {"FROW", "378", "string"},
        {"WIDE", "4000", "string"}, {"FIXED", "300", "string"}, {"NOTE", "0", "memo"}};
    EXPECT_EQ(Describe("select ID, FROW, WIDE, FIXED, NOTE from PAGES"), expected);
    // Fetches up to 10 rows of the statement described just before; only one was inserted.
    const auto rows = FClient->Get(10);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 1u);
    const TRow &row = rows->front();
    EXPECT_EQ(row[1], "rad  ") << "a string keeps its trailing blanks";
    EXPECT_EQ(row[2], "w");
    // SQLite stores 'f' as written, while the other backends pad the char(300) value with 299
    // blanks to its full length.
    EXPECT_EQ(row[3], "f" + std::string(GetParam() == TBackend::SQLite ? 0 : 299, ' '))
        << "a char pads as its database pads";
    // Traced: the hex of "rad1", then 1A for the CR LF pair, then the hex of "rad2": 9 bytes, 18
    // digits.
    EXPECT_EQ(row[4], "726164311A72616432") << "memo: hexadecimal, line breaks as 0x1A";
}

TEST_P(TextColumnsTest, RowTextsArriveWholeInTheCodePageAcrossRowsets)
{
    struct TCase
    {
        std::string Sql; // the inserted literal
        std::string Wire; // the value on the wire
        // Cases marked SqliteOnly insert text longer than the declared 378 and run only on SQLite.
        bool SqliteOnly;
        const char *Catches;
    };
    const std::vector<TCase> cases = {
        {Quoted("  Sida 1   "), "  Sida 1   ", false, "blanks on both sides stay"},
        {Quoted(std::string(378, 'x')), std::string(378, 'x'), false, "exactly the declared size"},
        {Quoted(Repeated("å", 378)), Repeated(Aring, 378), false,
            "the declared size in characters that take two bytes each as UTF-8"},
        {Quoted("a,\"b\" c"), "a,\"b\" c", false, "a comma, quotes and a blank are quoted on the wire"},
        {"''", "", false, "an empty text is a value"},
        {"null", std::string(1, '\xFF'), false, "NULL"},
        {Quoted(Repeated("å", 500)), Repeated(Aring, 500), true,
            "longer than declared, within the bound buffer's bytes"},
        {Quoted(std::string(5000, 'y')), std::string(5000, 'y'), true,
            "longer than declared and than the bound buffer: read again whole"},
    };
    // Enough rows that the cases fall into more than one rowset and into the middle of one.
    constexpr int Filler = 700;
    // Counts every inserted row, so after the loop it equals the row count, and the row with ID n
    // sits at index n - 1 in the ID-ordered result.
    int id = 0;
    std::vector<std::pair<int, const TCase *>> placed;
    for (int i = 0; i < Filler; ++i) {
        // True for i = 50, 147, 244, 341, 438, 535 and 632, so the cases are inserted seven times,
        // each group just before filler row i.
        if (i % 97 == 50) {
            for (const TCase &c : cases) {
                if (c.SqliteOnly && GetParam() != TBackend::SQLite)
                    continue;
                // The same literal goes into FROW and WIDE, so each case is checked in both a
                // varchar(378) and a varchar(4000).
                Insert(++id, c.Sql, c.Sql);
                // Keeps a pointer into cases; this holds because the vector is not changed while
                // placed is in use.
                placed.emplace_back(id, &c);
            }
        }
        Insert(++id, Quoted("rad " + std::to_string(i)));
    }
    const std::vector<TRow> rows = FClient->Query("select ID, FROW, WIDE from PAGES order by ID", 200);
    // Every filler row and every placed case must come back, none lost or repeated at the edge of
    // a rowset.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(id));
    for (const auto &[at, c] : placed) {
        const TRow &row = rows[static_cast<std::size_t>(at - 1)];
        // Maps a NULL cell to the wire's NULL byte 0xFF, so the NULL case is compared like any
        // other.
        const auto wire = [&](const std::optional<std::string> &value) {
            return value.value_or("\xFF");
        };
        EXPECT_EQ(wire(row[1]), c->Wire) << c->Catches << " (row " << at << ")";
        EXPECT_EQ(wire(row[2]), c->Wire) << c->Catches << " in a varchar(4000) (row " << at << ")";
    }
    // The last filler row checks that reading went on to the final row.
    EXPECT_EQ(rows.back()[1], "rad " + std::to_string(Filler - 1));
}

// Commands share one statement handle: whatever one left behind (rows it returned, a failure, a batch
// that stopped half-way) must not reach the next.
TEST_P(TextColumnsTest, EachCommandStartsCleanAfterRowsOrAFailureOfTheOneBefore)
{
    // Lines are sent in order as one command; Succeeds says whether the first reply line should
    // start with "200 ".
    struct TStep
    {
        std::vector<std::string> Lines;
        bool Succeeds;
    };
    // Failing steps sit between succeeding ones, so each following success shows that the failure
    // or the rows left behind did not disturb it.
    const TStep steps[] = {
        {{"execsql2 select ID, FROW from PAGES"}, true},
        {{"execsql2 insert into PAGES (ID, FROW) values (1, 'a')"}, true},
        {{"execsql2 select ID from PAGES"}, true},
        {{"execsql2 insert into NOWHERE values (1)"}, false},
        {{"execsql2 insert into PAGES (ID, FROW) values (2, 'b')"}, true},
        {{"sqlbatch", "select ID from PAGES", "insert into PAGES (ID, FROW) values (3, 'c')", "."}, true},
        {{"sqlbatch", "insert into PAGES (ID, FROW) values (4, 'd')", "insert into NOWHERE values (1)", "."},
            false},
        {{"execsql update PAGES set FROW = 'e' where ID = 4"}, true},
    };
    for (const TStep &step : steps) {
        for (const std::string &line : step.Lines)
            FClient->Send(line);
        const std::string reply = FClient->ReadLine();
        EXPECT_EQ(reply.starts_with("200 "), step.Succeeds) << step.Lines.front() << ": " << reply;
        // Only a succeeding execsql sends two more lines, the count and OK; they are read so the
        // next step's reply is not taken from them.
        if (step.Lines.front().starts_with("execsql ") && reply.starts_with("200 ")) {
            EXPECT_EQ(FClient->ReadLine(), "1");
            EXPECT_EQ(FClient->ReadLine(), "OK");
        }
    }
    // The failed batch kept its first insert, which the update then changed to "e"; the failed
    // single insert into NOWHERE added nothing.
    EXPECT_EQ(FDatabase->Column("select FROW from PAGES order by ID"),
        (std::vector<std::string> {"a", "b", "c", "e"}));
}

// Runs every test once for each backend in AllBackends, each instance named by BackendParamName.
INSTANTIATE_TEST_SUITE_P(
    Backends, TextColumnsTest, ::testing::ValuesIn(test::AllBackends), test::BackendParamName);

} // namespace
} // namespace lumora
