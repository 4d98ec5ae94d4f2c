// What a page load costs on the wire: the command lines the queue model sends to the real gateway for
// one page, recorded by a relay between the two, and the rows that come back unchanged.
#include "client/model/LumoraObjects.h"
#include "tests/client/model/ModelTestSupport.h"
#include "tests/support/CommandRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace lumora {
namespace {

using test::TArchiveServer;
using test::TCommandRecorder;
using test::TDocument;
using test::TRecordingServices;

// The gateway port the archive server wrote into its client configuration ("ODBCServer=host:port").
int GatewayPort(const std::string &clientConfig)
{
    std::ifstream in(clientConfig);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("ODBCServer="))
            return StrToInt(Trim(line.substr(line.rfind(':') + 1)));
    }
    throw std::runtime_error("no ODBCServer in " + clientConfig);
}

class PageExchangesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetAppServices(&Services);
        Recorder = std::make_unique<TCommandRecorder>(GatewayPort(Server.ClientConfig()));
        RelayConfig = Server.ClientConfig() + ".relay";
        std::ofstream(RelayConfig) << "[Lumora]\r\nODBCServer=127.0.0.1:" << Recorder->Port() << "\r\n";
        ::setenv("LUMORA_CONFIG", RelayConfig.c_str(), 1);
        ShutDownDatabaseManager();
        ResetDatabaseManager();

        Server.Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = 4});
        Server.AddPage("JOHN", "F1", 1, {{"1", "Huvudbok"}, {" ", "4010 Kundfordringar"}, {"0", "Summa"}});
        Server.AddPage("JOHN", "F1", 2, {{"1", "Sida 2"}});
        Model = std::make_unique<TPrintFiles>();
        Model->SetUser("JOHN");
        ASSERT_EQ(Model->Count(), 1);
    }

    void TearDown() override
    {
        Model.reset();
        ShutDownDatabaseManager();
        ResetDatabaseManager();
        Recorder.reset();
        SetAppServices(nullptr);
    }

    TRecordingServices Services;
    TArchiveServer Server;
    std::unique_ptr<TCommandRecorder> Recorder;
    std::string RelayConfig;
    std::unique_ptr<TPrintFiles> Model;
};

std::string PageStatement(int page)
{
    return "sql select FPAGE, FLINE, FCTL, FROW from \"JOHN\" where FID = 'F1' and FPAGE = " + IntToStr(page)
        + " order by FLINE  ";
}

// One statement, the rows up to the gateway's "no more rows", and one "clear" when the dataset gives the
// statement up: closing the query and handing the connection back do not each send one more.
TEST_F(PageExchangesTest, OnePageLoadSendsItsStatementTheFetchesAndOneClear)
{
    struct
    {
        const char *Fault;
        int Index;
        std::vector<std::string> Texts;
        std::vector<std::string> Commands;
    } cases[] = {
        {"a page with rows reads its block, then hears there are no more", 0,
            {"Huvudbok", "4010 Kundfordringar", "Summa"}, {PageStatement(1), "get 200", "get 200", "clear"}},
        {"an empty page hears at once that there are no rows", 2, {}, {PageStatement(3), "get 200", "clear"}},
        {"the next page on the same connection sends the same again", 1, {"Sida 2"},
            {PageStatement(2), "get 200", "get 200", "clear"}},
    };
    TPrintFile &document = *Model->Items(0);
    for (const auto &c : cases) {
        const TPrintPage &page = document.GetPage(c.Index);
        std::vector<std::string> texts;
        for (int i = 0; i < page.RowCount(); ++i)
            texts.push_back(page.Rows(i).Text());
        EXPECT_EQ(texts, c.Texts) << c.Fault;
    }
    // The answer to "clear" is not waited for, so its line may still be on its way when a page is
    // done; the statement of one more page, sent later on the same connection, arrives only after it.
    document.GetPage(3);
    ASSERT_TRUE(Recorder->WaitFor(PageStatement(4)));
    const std::vector<std::string> commands = Recorder->Commands();
    const auto at = [&](const std::string &statement) {
        return std::find(commands.begin(), commands.end(), statement);
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int next = i + 1 < std::size(cases) ? cases[i + 1].Index : 3;
        EXPECT_EQ(
            std::vector<std::string>(at(PageStatement(cases[i].Index + 1)), at(PageStatement(next + 1))),
            cases[i].Commands)
            << cases[i].Fault;
    }
    for (const test::TRecordedLine &line : Recorder->Lines())
        EXPECT_EQ(line.Connection, 0) << "every page on the query's one connection";
}

// The first "get" leaves with the statement, before any of the statement's answer has come back; the
// next one waits for the block before it.
TEST_F(PageExchangesTest, FirstFetchTravelsWithTheStatement)
{
    ASSERT_EQ(Model->Items(0)->GetPage(0).RowCount(), 3);
    const std::vector<test::TRecordedLine> lines = Recorder->Lines();
    const auto statement = std::find_if(lines.begin(), lines.end(),
        [](const test::TRecordedLine &line) { return line.Text == PageStatement(1); });
    ASSERT_GE(lines.end() - statement, 3);
    const test::TRecordedLine &firstGet = statement[1];
    const test::TRecordedLine &secondGet = statement[2];
    ASSERT_EQ(firstGet.Text, "get 200");
    ASSERT_EQ(secondGet.Text, "get 200");
    EXPECT_EQ(firstGet.Connection, statement->Connection);
    EXPECT_EQ(firstGet.AnswerBytesBefore, statement->AnswerBytesBefore)
        << "the first get waited for the statement's reply";
    EXPECT_GT(secondGet.AnswerBytesBefore, firstGet.AnswerBytesBefore);
}

} // namespace
} // namespace lumora
