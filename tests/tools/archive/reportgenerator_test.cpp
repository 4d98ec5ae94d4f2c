/*
 * Checks the report generator behind the generate command. Swedish amount formatting and generated
 * user names are tested directly; whole generated archives are tested through the tool.
 * GeneratedArchive creates a fresh archive for each call in a temporary directory, runs generate
 * with the given options and keeps its stdout summary. The tests show that the seed alone fixes
 * the content and that the asked numbers of users, documents and pages are produced. They also
 * show that each page fits its form's height and width and ends the way its form needs.
 */
#include "ArchiveTestSupport.h"

#include "client/model/LumoraObjects.h"
#include "platform/core/CodePage.h"
#include "platform/core/StrUtils.h"
#include "tools/archive/ReportGenerator.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>

using namespace lumora;
using namespace lumora::test;

namespace {

TEST(ReportGenerator, SwedishAmounts)
{
    const struct
    {
        std::int64_t ore;
        const char *text;
    } cases[] = {
        {0, "0,00"},
        {5, "0,05"},
        {100, "1,00"},
        {99999, "999,99"},
        {100000, "1.000,00"},
        {123456789, "1.234.567,89"},
        {-5, "0,05-"},
        {-123456, "1.234,56-"},
        {std::numeric_limits<std::int64_t>::min(), "92.233.720.368.547.758,08-"},
    };
    // Amounts are in öre: the last two digits follow a comma, thousands are grouped with points,
    // and a minus sign trails. For example, 123456789 gives 1.234.567,89 and -123456 gives
    // 1.234,56-. The int64 minimum has a magnitude that no int64 can hold, yet it must still
    // format fully.
    for (const auto &c : cases)
        EXPECT_EQ(SwedishAmount(c.ore), c.text) << c.ore;
}

TEST(ReportGenerator, UserNames)
{
    // Indices 0 to 2 give fixed profiles; later ones give USER plus index + 1 padded to at least
    // three digits, e.g. 3 gives USER004 and 99998 gives USER99999.
    const std::pair<int, const char *> cases[]
        = {{0, "DEMO"}, {1, "ANNA"}, {2, "QSECOFR"}, {3, "USER004"}, {99, "USER100"}, {99998, "USER99999"}};
    for (const auto &[index, name] : cases)
        EXPECT_EQ(GeneratedUserName(index), name) << index;
}

class GeneratedArchive : public ::testing::Test
{
protected:
    // Each call creates a new archive file under FDir, so a test can compare archives made with
    // different options. Failures are EXPECTs, so the path is still returned.
    std::string Generate(const std::string &name, const std::vector<std::string> &options)
    {
        std::string path = FDir.File(name);
        EXPECT_EQ(RunTool({"create", path}).Code, 0);
        std::vector<std::string> args = {"generate", path};
        args.insert(args.end(), options.begin(), options.end());
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.Code, 0) << result.Err;
        // FSummary holds the stdout of the most recent generate only.
        FSummary = result.Out;
        return path;
    }

    // Every table with every row, in a fixed order.
    static Rows Dump(const std::string &path)
    {
        // Schema entries come first, then every table's rows in rowid order. Two archives
        // therefore compare equal only if both the schema SQL and all stored values match.
        Rows dump = Query(path, "SELECT type, name, sql FROM sqlite_schema ORDER BY name");
        for (const auto &table :
            Query(path, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
            const Rows rows = Query(path, "SELECT * FROM \"" + table[0] + "\" ORDER BY rowid");
            dump.insert(dump.end(), rows.begin(), rows.end());
        }
        return dump;
    }

    TempDir FDir;
    std::string FSummary;
};

TEST_F(GeneratedArchive, TheSeedDecidesTheContent)
{
    const std::vector<std::string> options = {"--users", "4", "--docs", "3", "--pages", "2", "--seed", "42"};
    const Rows first = Dump(Generate("a.db", options));
    const Rows second = Dump(Generate("b.db", options));
    // More than 300 rows ensures the comparison covers real content, not just the schema.
    EXPECT_GT(first.size(), 300u);
    EXPECT_EQ(first, second);
    const Rows other
        = Dump(Generate("c.db", {"--users", "4", "--docs", "3", "--pages", "2", "--seed", "43"}));
    EXPECT_NE(first, other) << "the seed must be used";
}

TEST_F(GeneratedArchive, HasTheUsersDocumentsAndPagesAsked)
{
    const std::string path = Generate("a.db", {"--users", "4", "--docs", "3", "--pages", "2"});
    EXPECT_EQ(
        Query(path,
            "SELECT \"USER\", count(*), min(FPAGES), max(FPAGES) FROM CATALOG GROUP BY \"USER\" ORDER BY 1"),
        (Rows {{"ANNA", "3", "2", "2"}, {"DEMO", "3", "2", "2"}, {"QSECOFR", "3", "2", "2"},
            {"USER004", "3", "2", "2"}}));
    // 4 users times 3 documents gives 12 distinct FIDs.
    EXPECT_EQ(QueryValue(path, "SELECT count(DISTINCT FID) FROM CATALOG"), "12");
    std::int64_t rows = 0;
    for (const char *user : {"DEMO", "ANNA", "QSECOFR", "USER004"}) {
        // Every catalog entry has exactly its pages in the user's table, and nothing else is there.
        EXPECT_EQ(Query(path,
                      std::string("SELECT count(*) FROM (SELECT DISTINCT FID, FPAGE FROM \"") + user
                          + "\" WHERE FID IN (SELECT FID FROM CATALOG WHERE \"USER\" = '" + user + "'))"),
            (Rows {{"6"}}))
            << user;
        EXPECT_EQ(QueryValue(path, std::string("SELECT count(DISTINCT FID) FROM \"") + user + "\""), "3")
            << user;
        // The sum of each user's row count is the total the summary line must report.
        rows += std::stoll(QueryValue(path, std::string("SELECT count(*) FROM \"") + user + "\""));
    }
    // 24 pages is 12 documents times 2 pages each.
    EXPECT_TRUE(
        FSummary.starts_with("Generated 4 users, 12 documents, 24 pages, " + IntToStr(rows) + " rows in "))
        << FSummary;
}

TEST_F(GeneratedArchive, PagesFitTheirFormAndEndLikeTheirReports)
{
    const std::string path
        = Generate("a.db", {"--users", "3", "--docs", "12", "--pages", "3", "--seed", "5"});
    std::set<std::string> forms;
    std::set<std::string> statuses;
    bool swedish = false;
    for (const auto &document : Query(path,
             "SELECT FID, \"USER\", FHGHT, FWIDTH, FFORM, FNAME, FTXT, FSTAT FROM CATALOG ORDER BY FID")) {
        const std::string &fid = document[0];
        const int height = std::stoi(document[2]);
        const std::size_t width = std::stoul(document[3]);
        forms.insert(document[4] + "/" + document[5]);
        statuses.insert(document[7]);
        std::map<std::string, Rows> pages;
        for (auto &row : Query(path,
                 "SELECT FPAGE, FCTL, FROW FROM \"" + document[1] + "\" WHERE FID = '" + fid
                     + "' ORDER BY FPAGE, FLINE"))
            pages[row[0]].push_back(row);
        ASSERT_EQ(pages.size(), 3u) << fid;
        for (const auto &[page, rows] : pages) {
            const std::string where = fid + " page " + page;
            // Each page must start with control '1', a skip to the top.
            EXPECT_EQ(rows.front()[1], "1") << where;
            // position counts the form line each row lands on, starting at 0 before the first
            // skip.
            int position = 0;
            for (const auto &row : rows) {
                position += TPrintRow::Advance(row[1][0]); // placed as the client places them
                // Width is checked in code-page bytes, since UTF-8 text can be longer than the
                // printed row; ö takes two bytes in UTF-8 and one in Windows-1252.
                const std::string bytes = Utf8ToCodePage(row[2]);
                EXPECT_LE(bytes.size(), width) << where << ": " << row[2];
                // swedish becomes true once any row holds ö, byte 0xF6 in Windows-1252.
                swedish = swedish || bytes.find('\xF6') != std::string::npos;
            }
            EXPECT_LE(position, height) << where;
            const std::string last = Trim(rows.back()[2]);
            // FAKT01 pages must fill the form exactly; pages on the other forms end with the job
            // text from FTXT.
            if (document[4] == "FAKT01") {
                EXPECT_EQ(position, height) << where << ": the OCR line sits on the form's last line";
                EXPECT_TRUE(last.starts_with("#") && last.ends_with("#41#")) << where << ": " << last;
            } else {
                EXPECT_EQ(last, document[6]) << where << ": the job text ends each page";
            }
        }
    }
    // With seed 5, twelve documents for each of three users are expected to produce all three form
    // and printer combinations and both FSTAT values.
    EXPECT_EQ(forms, (std::set<std::string> {"FAKT01/QPRINT", "STD/QPRINT", "STD/QSYSPRT"}))
        << "all three shapes";
    EXPECT_EQ(statuses, (std::set<std::string> {" ", "V"}));
    EXPECT_TRUE(swedish);
}

} // namespace
