// Reading result sets through the real SQLite driver: rowsets give exactly the rows and blocks that a row
// at a time gives, however the blocks cut through them.
#include "TestServer.h"
#include "WireClient.h"
#include "tools/odbcserver/ResultReader.h"

#include <gtest/gtest.h>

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

class ResultReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FDatabase = FDir.Path() + "/archive.db";
        test::TSqliteFile db(FDatabase);
        // Fixed-size values only: every column is bound, so even a driver without SQL_GD_BLOCK reads
        // this in rowsets.
        db.Exec("create table NUMS (I integer, D double, DT date, TS timestamp, N integer)");
        db.Exec("with recursive C(X) as (select 1 union all select X + 1 from C where X < 1500)"
                " insert into NUMS select X, X * 0.25, date('2024-01-01', '+' || (X % 300) || ' days'),"
                " datetime('2024-01-01 08:00:00', '+' || X || ' minutes'),"
                " case when X % 7 = 0 then null else -X end from C");
        // Text, memos and blobs: values the driver may have to hand over through SQLGetData.
        db.Exec("create table MIXED (I integer, S varchar(8), M text, B longvarbinary, DT date)");
        db.Exec(
            "with recursive C(X) as (select 1 union all select X + 1 from C where X < 700)"
            " insert into MIXED select X,"
            " case when X % 5 = 0 then null when X % 11 = 0 then printf('%.*c', 3000, 'w')"
            " else 'rad ' || X end,"
            " case when X % 3 = 0 then null else 'a' || char(13) || char(10) || printf('%.*c', X, 'm') end,"
            " case when X % 4 = 0 then null else zeroblob(X % 9) || x'41FF' end,"
            " case when X % 6 = 0 then null else date('2023-05-01', '+' || X || ' days') end from C");
        FEnvironment = std::make_unique<TOdbcEnvironment>();
        FConnection = std::make_unique<TOdbcConnection>(*FEnvironment);
        const std::string connection = test::SqliteConnection(FDatabase);
        FConnection->DriverConnect(std::u16string(connection.begin(), connection.end()));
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
        TOdbcStatement statement(*FConnection);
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
    std::string FDatabase;
    TWireCodePage FCodePage {1252};
    TSessionSettings FFormats;
    std::unique_ptr<TOdbcEnvironment> FEnvironment;
    std::unique_ptr<TOdbcConnection> FConnection;
};

TEST_F(ResultReaderTest, RowsetsGiveTheBlocksOfARowAtATime)
{
    const struct
    {
        const char16_t *query;
        std::size_t maxRowsetRows;
        std::size_t rowsetRows; // what the SQLite driver allows
        std::size_t rows;
        const char *catches;
    } cases[] = {
        {u"select * from NUMS order by I", TResultReader::MaxRowsetRows, TResultReader::MaxRowsetRows, 1500,
            "rows fetched but not yet sent are sent by the next read"},
        {u"select * from NUMS order by I", 64, 64, 1500, "many rowset boundaries inside one block"},
        {u"select * from NUMS order by I", 3, 3, 1500, "rowsets smaller than most reads"},
        {u"select * from NUMS where I > 1490 order by I", 64, 64, 10, "a result smaller than one rowset"},
        {u"select * from NUMS where I < 0", 64, 64, 0, "an empty result"},
        {u"select * from MIXED order by I", TResultReader::MaxRowsetRows, 1, 700,
            "without SQL_GD_BLOCK a value that may need SQLGetData means a row at a time"},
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

TEST_F(ResultReaderTest, AReusedStatementStartsEachResultFromOneRowPerFetch)
{
    TOdbcStatement statement(*FConnection);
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
    TResultReader reader(statement, FCodePage);
    EXPECT_EQ(reader.RowsetRows(), 1u);
    std::string block;
    EXPECT_EQ(reader.AppendRows(block, 100, 1 << 20, FFormats), 4);
    EXPECT_EQ(block, std::string("1,\"rad 1\"\0002,\"rad 2\"\0003,\"rad 3\"\0004,\"rad 4\"\0", 40));
}

} // namespace
} // namespace lumora
