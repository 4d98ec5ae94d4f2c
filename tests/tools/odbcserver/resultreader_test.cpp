// Reading result sets through the real drivers of each backend: rowsets give exactly the rows and blocks
// that a row at a time gives, however the blocks cut through them.
#include "TestServer.h"
#include "WireClient.h"
#include "tests/support/TestBackends.h"
#include "tools/odbcserver/ResultReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumora {
namespace {

// One call of AppendRows: at most `rows` rows, ending early once `bytes` were written.
struct TRead
{
    int rows;
    std::size_t bytes;
};

// Odd sizes that cut rowsets anywhere, and a byte limit a few wide rows already cross.
const std::vector<TRead> Reads = {{1, 1 << 20}, {7, 1 << 20}, {199, 1 << 20}, {500, 3000}};

std::string Literal(const std::string &text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

std::string OrNull(bool isNull, const std::string &literal)
{
    return isNull ? "null" : literal;
}

std::string Repeat(const std::string &text, int times)
{
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

std::string TwoDigits(int value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

class ResultReaderTest : public ::testing::TestWithParam<test::TBackend>
{
protected:
    void SetUp() override
    {
        FDatabase = std::make_unique<test::TBackendDatabase>(GetParam(), FDir.Path());
        const bool sqlite = GetParam() == test::TBackend::SQLite;
        // Fixed-size values only: every column is bound, so even a driver without SQL_GD_BLOCK reads
        // this in rowsets.
        FDatabase->Execute(std::string("create table NUMS (I integer, D ")
            + (sqlite ? "double" : "double precision") + ", DT date, TS timestamp, N integer)");
        Insert("NUMS", 1500, [](int x) {
            const std::string date = "2024-" + TwoDigits(1 + x % 12) + "-" + TwoDigits(1 + x % 28);
            return std::to_string(x) + ", " + std::to_string(x) + ".25, " + Literal(date) + ", "
                + Literal(
                    date + " " + TwoDigits(x % 24) + ":" + TwoDigits(x % 60) + ":" + TwoDigits(x * 7 % 60))
                + ", " + OrNull(x % 7 == 0, std::to_string(-x));
        });
        // Text, memos and blobs: values the driver may have to hand over through SQLGetData. S is declared
        // shorter than some of its values: SQLite does not enforce sizes, and PostgreSQL reports a varchar
        // without a length as 255 characters.
        FDatabase->Execute(sqlite
                ? "create table MIXED (I integer, S varchar(8), M text, B longvarbinary, DT date)"
                : "create table MIXED (I integer, S varchar, M text, B bytea, DT date)");
        Insert("MIXED", 700, [sqlite](int x) {
            const std::string text = x % 11 == 0 ? std::string(3000, 'w') : "rad " + std::to_string(x);
            std::string hex(static_cast<std::size_t>(2 * (x % 9)), '0');
            hex += "41FF";
            const std::string blob = sqlite ? "x'" + hex + "'" : "'\\x" + hex + "'";
            return std::to_string(x) + ", " + OrNull(x % 5 == 0, Literal(text)) + ", "
                + OrNull(x % 3 == 0, Literal("a\r\n" + std::string(static_cast<std::size_t>(x), 'm'))) + ", "
                + OrNull(x % 4 == 0, blob) + ", "
                + OrNull(x % 6 == 0, Literal("2023-05-" + TwoDigits(1 + x % 28)));
        });
    }

    // Inserts rows 1..count, a hundred to a statement.
    void Insert(const std::string &table, int count, const std::function<std::string(int)> &values)
    {
        for (int first = 1; first <= count; first += 100) {
            std::string sql = "insert into " + table + " values ";
            for (int x = first; x < first + 100 && x <= count; ++x)
                sql += (x > first ? ", (" : "(") + values(x) + ")";
            FDatabase->Execute(sql);
        }
    }

    // Every block that the reads give, in order, until the result set is used up.
    std::vector<std::string> ReadBlocks(TResultReader &reader)
    {
        std::vector<std::string> blocks;
        for (std::size_t i = 0; blocks.size() < 100000; ++i) {
            const TRead &read = Reads[i % Reads.size()];
            std::string block;
            const int rows = reader.AppendRows(block, read.rows, read.bytes, FFormats);
            if (rows == 0)
                break;
            EXPECT_LE(rows, read.rows);
            blocks.push_back(block);
        }
        return blocks;
    }

    std::vector<std::string> Blocks(
        const std::u16string &query, std::size_t maxRowsetRows, std::size_t &rowsetRows)
    {
        TOdbcStatement statement(FDatabase->Connection());
        statement.ExecDirect(query);
        TResultReader reader(statement, FCodePage, maxRowsetRows);
        rowsetRows = reader.RowsetRows();
        return ReadBlocks(reader);
    }

    static std::size_t RowCount(const std::vector<std::string> &blocks)
    {
        std::size_t rows = 0;
        for (const std::string &block : blocks)
            rows += test::ParseBlock(block).size();
        return rows;
    }

    test::TTempDir FDir;
    std::unique_ptr<test::TBackendDatabase> FDatabase;
    TWireCodePage FCodePage {1252};
    TSessionSettings FFormats;
};

TEST_P(ResultReaderTest, RowsetsGiveTheBlocksOfARowAtATime)
{
    const bool sqlite = GetParam() == test::TBackend::SQLite;
    // SQLite's driver lacks SQL_GD_BLOCK; psqlODBC can read long and unbound values inside a rowset.
    const std::size_t mixedRowsetRows = sqlite ? 1 : TResultReader::MaxRowsetRows;
    const struct
    {
        const char16_t *query;
        std::size_t maxRowsetRows;
        std::size_t rowsetRows;
        std::size_t rows;
        const char *catches;
    } cases[] = {
        {u"select * from NUMS order by I", TResultReader::MaxRowsetRows, TResultReader::MaxRowsetRows, 1500,
            "rows fetched but not yet sent are sent by the next read"},
        {u"select * from NUMS order by I", 64, 64, 1500, "many rowset boundaries inside one block"},
        {u"select * from NUMS order by I", 3, 3, 1500, "rowsets smaller than most reads"},
        {u"select * from NUMS where I > 1490 order by I", 64, 64, 10, "a result smaller than one rowset"},
        {u"select * from NUMS where I < 0", 64, 64, 0, "an empty result"},
        {u"select * from MIXED order by I", TResultReader::MaxRowsetRows, mixedRowsetRows, 700,
            "long, unbound and too long values of rows inside a rowset"},
        {u"select * from MIXED order by I", 3, sqlite ? 1u : 3u, 700,
            "values read with SQLGetData in rowsets smaller than the reads"},
        {u"select DT, B, I, M from MIXED order by I", 64, sqlite ? 1u : 64u, 700,
            "unbound columns before bound ones"},
    };
    for (const auto &c : cases) {
        std::size_t oneRow = 0;
        const std::vector<std::string> expected = Blocks(c.query, 1, oneRow);
        std::size_t rowsetRows = 0;
        const std::vector<std::string> got = Blocks(c.query, c.maxRowsetRows, rowsetRows);
        EXPECT_EQ(oneRow, 1u) << c.catches;
        EXPECT_EQ(rowsetRows, c.rowsetRows) << c.catches;
        EXPECT_EQ(RowCount(expected), c.rows) << c.catches;
        ASSERT_EQ(got.size(), expected.size()) << c.catches;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i]) << c.catches << ", block " << i;
    }
}

TEST_P(ResultReaderTest, LongAndUnboundValuesOfARowsetArriveWhole)
{
    std::size_t rowsetRows = 0;
    std::vector<test::TRow> rows;
    for (const std::string &block : Blocks(u"select I, S, M, B, DT from MIXED order by I", 64, rowsetRows)) {
        for (test::TRow &row : test::ParseBlock(block))
            rows.push_back(std::move(row));
    }
    ASSERT_EQ(rows.size(), 700u);
    const struct
    {
        std::size_t row;
        std::size_t column;
        test::TValue value;
        const char *catches;
    } cases[] = {
        {10, 1, std::string(3000, 'w'), "text longer than its declared size"},
        {0, 1, "rad 1", "text that fits its buffer"},
        {4, 1, std::nullopt, "NULL text"},
        {0, 2, "611A6D", "a memo with a line break"},
        {1, 3, "000041FF", "a blob with 0x00 bytes"},
        {3, 3, std::nullopt, "NULL blob"},
        {699, 2, "611A" + Repeat("6D", 700), "the last row of the last rowset"},
        {6, 4, "2023-05-08", "a date after the unbound columns"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rows[c.row][c.column], c.value) << c.catches;
}

TEST_P(ResultReaderTest, AReusedStatementStartsEachResultFromOneRowPerFetch)
{
    TOdbcStatement statement(FDatabase->Connection());
    {
        statement.ExecDirect(u"select * from NUMS order by I");
        TResultReader reader(statement, FCodePage);
        ASSERT_GT(reader.RowsetRows(), 1u);
        std::string block;
        EXPECT_EQ(reader.AppendRows(block, 10, 1 << 20, FFormats), 10);
    }
    statement.CloseCursor();
    // A row array left on the statement would make this fetch write many rows into buffers for one.
    statement.ExecDirect(u"select I, S from MIXED where I <= 4 order by I");
    TResultReader reader(statement, FCodePage, 1);
    std::string block;
    EXPECT_EQ(reader.AppendRows(block, 100, 1 << 20, FFormats), 4);
    EXPECT_EQ(block, std::string("1,\"rad 1\"\0002,\"rad 2\"\0003,\"rad 3\"\0004,\"rad 4\"\0", 40));
}

INSTANTIATE_TEST_SUITE_P(
    Backends, ResultReaderTest, ::testing::ValuesIn(test::AllBackends), test::BackendParamName);

} // namespace
} // namespace lumora
