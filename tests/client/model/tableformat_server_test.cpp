// The table format of a document read through the real gateway from an archive on every test backend:
// the pages the analysis reads, and a page that fails to load while the table is analysed.
#include "client/model/LumoraObjects.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "tests/client/model/ModelTestSupport.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using test::FailsWith;
using test::TArchiveServer;
using test::TBackend;
using test::TDocument;
using test::TLine;
using test::TRecordingServices;

constexpr int Pages = 6;

class TableFormatServerTest : public ::testing::TestWithParam<TBackend>
{
protected:
    void SetUp() override
    {
        FormatSettings.DecimalSeparator = ",";
        FormatSettings.ThousandSeparator = ".";
        SetAppServices(&Services);
        Server = std::make_unique<TArchiveServer>(GetParam());
        ::setenv("LUMORA_CONFIG", Server->ClientConfig().c_str(), 1);
        ShutDownDatabaseManager();
        ResetDatabaseManager();
        Server->Add(TDocument {.User = "JOHN", .Fid = "R1", .Pages = Pages, .JobText = "Rapport"});
        for (int page = 1; page <= Pages; ++page) {
            Server->AddPage("JOHN", "R1", page,
                {TLine {"1", "Post     Belopp"}, TLine {" ", "-------I--------"},
                    TLine {" ", "Hyra     " + std::to_string(page) + ".000,00"},
                    TLine {" ", "Lön         12,50"}});
        }
    }
    void TearDown() override
    {
        Model.reset();
        ShutDownDatabaseManager();
        ResetDatabaseManager();
        Server.reset();
        SetAppServices(nullptr);
        FormatSettings = FSaved;
        EXPECT_EQ(Services.CursorDepth, 0) << "the wait cursor was not restored";
    }

    TPrintFile &Document()
    {
        Model = std::make_unique<TPrintFiles>();
        Model->SetUser("JOHN");
        EXPECT_EQ(Model->Count(), 1);
        return *Model->Items(0);
    }

    TFormatSettings FSaved = FormatSettings;
    TRecordingServices Services;
    std::unique_ptr<TArchiveServer> Server;
    std::unique_ptr<TPrintFiles> Model;
};

TEST_P(TableFormatServerTest, EveryPageIsReadAndScanned)
{
    TPrintFile &document = Document();
    int progress = 0;
    document.OnProgress = [&progress](TPrintFile &) {
        ++progress;
    };
    ASSERT_EQ(document.ColumnCount(), 2);
    EXPECT_EQ(document.GetColumn(1).Kind, ckNumber);
    ASSERT_EQ(document.DataRowCount(), 2 * Pages);
    EXPECT_EQ(progress, Pages);
    for (int page = 0; page < Pages; ++page)
        EXPECT_TRUE(document.PageLoaded(page)) << page;
    EXPECT_EQ(document.CellText(10, 1), "6000,00");
    EXPECT_EQ(Services.CursorDepth, 0);
    EXPECT_GT(Services.CursorShown, 0) << "the hourglass shows while the pages are analysed";
}

// A page that cannot be read (a line number the dataset cannot read as one) leaves no half-built table: the
// error passes on, and the next request analyses the document again.
TEST_P(TableFormatServerTest, APageThatFailsToLoadLeavesTheDocumentUnanalysed)
{
    const std::string table = QuoteIdentifier(RowTableName("JOHN"));
    // SQLite keeps a text in a numeric column and hands it on as no number at all; PostgreSQL needs the
    // column turned into text first, and then hands the text on as it is.
    std::string read = "''";
    if (GetParam() == TBackend::PostgreSQL) {
        Server->Execute("ALTER TABLE " + table + " ALTER COLUMN FLINE TYPE VARCHAR(5)");
        read = "'x'";
    }
    Server->Execute("UPDATE " + table + " SET FLINE = 'x' WHERE FID = 'R1' AND FPAGE = 5 AND FLINE = '4'");
    TPrintFile &document = Document();
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_TRUE(
            FailsWith<EConvertError>([&] { document.ColumnCount(); }, read + " is not a valid integer value"))
            << attempt;
        EXPECT_FALSE(document.TableAnalysed) << attempt;
        EXPECT_TRUE(document.Columns.empty()) << attempt;
        EXPECT_TRUE(document.DataRows.empty()) << attempt;
        EXPECT_EQ(document.RulerPage, -1) << attempt;
    }
    Server->Execute("UPDATE " + table + " SET FLINE = '4' WHERE FID = 'R1' AND FPAGE = 5 AND FLINE = 'x'");
    EXPECT_EQ(document.ColumnCount(), 2);
    EXPECT_EQ(document.DataRowCount(), 2 * Pages);
}

INSTANTIATE_TEST_SUITE_P(
    Backends, TableFormatServerTest, ::testing::ValuesIn(test::AllBackends), test::BackendParamName);

} // namespace
} // namespace lumora
