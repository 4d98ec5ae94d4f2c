// The queue model against the real gateway server on every test backend: the user list, the listing and
// its change test, deletion, status changes, retries, pages, and hostile profiles and FIDs.
#include "client/model/LumoraObjects.h"
#include "client/model/PrintOutput.h"
#include "data/gateway/GatewayErrors.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/FormatSettings.h"
#include "tests/client/model/ModelTestSupport.h"
#include "tests/support/ExpectError.h"
#include "tests/tools/lumora-cli/RunProgram.h"
#include "tools/archive/ArchiveTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>

namespace lumora {
namespace {

using test::FailsWith;
using test::TArchiveServer;
using test::TBackend;
using test::TDocument;
using test::TLine;
using test::TRecordingServices;

// A one-page document of JOHN with the given FID, made without the server.
TCatalogRecord OneFileRecord(const std::string &fid)
{
    // Only the columns the tests need are set; the rest keep their defaults, and no catalog row on
    // the server matches the record.
    TCatalogRecord record;
    record.FDATE = "20240115";
    record.FHGHT = "66";
    record.FWIDTH = "132";
    record.FPAGES = "1";
    record.FID = fid;
    record.USER = "JOHN";
    return record;
}

class PrintFilesTest : public ::testing::TestWithParam<TBackend>
{
protected:
    void SetUp() override
    {
        // The recording services count the wait cursor and collect any shown error; TearDown
        // removes them last.
        SetAppServices(&Services);
        // A server for this test's backend; LUMORA_CONFIG then points the client at its
        // configuration.
        Server = std::make_unique<TArchiveServer>(GetParam());
        ::setenv("LUMORA_CONFIG", Server->ClientConfig().c_str(), 1);
        // Each test gets a manager of its own that reads this test's configuration.
        ShutDownDatabaseManager();
        ResetDatabaseManager();
    }

    void TearDown() override
    {
        // Teardown goes in the reverse order of setup: model, database manager, server and finally
        // the services.
        FModel.reset();
        ShutDownDatabaseManager();
        ResetDatabaseManager();
        Server.reset();
        SetAppServices(nullptr);
        // Every wait cursor a test showed must have been hidden again, failures included.
        EXPECT_EQ(Services.CursorDepth, 0) << "the wait cursor was not restored";
    }

    // The model for `user`, counting its change notifications.
    TPrintFiles &Model(const std::string &user)
    {
        // Each call replaces the previous model, so one test can try several users in turn.
        FModel = std::make_unique<TPrintFiles>();
        // Retries wait 1 millisecond, so a stopped server fails quickly.
        FModel->RetryDelay = std::chrono::milliseconds(1);
        FModel->SetUser(user);
        // Every change notification must come from the current model; Changes counts them for the
        // tests.
        FModel->OnListChanged = [this](TPrintFiles &sender) {
            EXPECT_EQ(&sender, FModel.get());
            ++Changes;
        };
        return *FModel;
    }

    // The FIDs in the model's own order, which is the listing order.
    static std::vector<std::string> Fids(TPrintFiles &model)
    {
        std::vector<std::string> fids;
        for (int i = 0; i < model.Count(); ++i)
            fids.push_back(model.Items(i)->FID());
        return fids;
    }

    static std::vector<std::string> Entries(const TStringList &list)
    {
        return std::vector<std::string>(list.begin(), list.end());
    }

    // Tests take this count before an action and compare it after, to see how many statements the
    // action sent.
    std::size_t StatementCount() const { return Server->Statements().size(); }

    // Makes a column of the archive hold values its type would refuse: SQLite keeps any value in any
    // column already, PostgreSQL needs the column's type changed first.
    void LoosenColumn(const std::string &table, const std::string &column, const std::string &type)
    {
        // Only PostgreSQL needs the change; for SQLite nothing is sent.
        if (GetParam() == TBackend::PostgreSQL)
            Server->Execute("ALTER TABLE " + table + " ALTER COLUMN " + column + " TYPE " + type);
    }

    // What the server answers a statement on a row table that does not exist: the database's own
    // message, its lines joined.
    std::string NoSuchTable(const std::string &table) const
    {
        // The table name is given as the statement names it, for example "JOHN".
        return BackendError("no such table: " + table, "relation \"" + table + "\" does not exist");
    }

    // A refusal by the database as the client receives it, from what SQLite and PostgreSQL say.
    std::string BackendError(const std::string &sqlite, const std::string &postgres) const
    {
        // SQLite's message gets the driver's prefix and its code, PostgreSQL's the error prefix
        // and the driver's trailer.
        if (GetParam() == TBackend::SQLite)
            return "[SQLite]" + sqlite + " (1)";
        return "ERROR: " + postgres + "; Error while executing the query";
    }

    static std::string CustomerListSpool() { return std::string(LUMORA_FIXTURES) + "/kundlista.spl"; }

    // The customer list stored for KARIN by the archive tool, as an operator stores a spool file; its FID.
    std::string ArchiveCustomerList()
    {
        // The archive tool is run in-process with the server's archive arguments, as "add" with
        // the spool file last.
        std::ostringstream out, err;
        std::vector<std::string> args = {"add"};
        for (const std::string &archive : Server->ArchiveArguments())
            args.push_back(archive);
        args.insert(args.end(),
            {"--user", "karin", "--job", "Kundlista", "--name", "QPRINT", "--form", "*STD", "--lines", "66",
                "--width", "132", CustomerListSpool()});
        EXPECT_EQ(RunArchiveTool(args, out, err), 0) << err.str();
        // The tool prints the new document's FID; surrounding blanks and the line break are
        // trimmed off.
        return Trim(out.str());
    }

    TRecordingServices Services;
    std::unique_ptr<TArchiveServer> Server;
    int Changes = 0;

private:
    std::unique_ptr<TPrintFiles> FModel;
};

TEST_P(PrintFilesTest, UserListPadsCountsAndIsSentAsWritten)
{
    // Counts of 5, 1234 and 12345 show the padding at three, four and five digits.
    Server->AddMany("FIVE", "A", 5);
    Server->AddMany("MANY", "B", 1234);
    Server->AddMany("MOST", "C", 12345);
    // An empty user; the user list covers every user in the catalog regardless.
    TPrintFiles &files = Model("");
    TStringList list;
    // An entry left from before must not survive the fill.
    list.Add("left over from before");

    // The count and its separator always take six characters, so the names line up: "005 - ",
    // "1234 -", "12345 ".
    files.FillUserList(list, true);
    EXPECT_EQ(Entries(list), (std::vector<std::string> {"005 - FIVE", "1234 -MANY", "12345 MOST"}));
    EXPECT_EQ(Trim(Server->Statements().back()),
        "select distinct \"USER\", count(*) \"COUNT\" from CATALOG group by \"USER\" order by \"USER\"");

    // false orders by count, largest first, instead of by user.
    files.FillUserList(list, false);
    EXPECT_EQ(Entries(list), (std::vector<std::string> {"12345 MOST", "1234 -MANY", "005 - FIVE"}));
    EXPECT_EQ(Trim(Server->Statements().back()),
        "select distinct \"USER\", count(*) \"COUNT\" from CATALOG group by \"USER\" order by \"COUNT\" "
        "desc");
    // The wait cursor was shown during the queries.
    EXPECT_GT(Services.CursorShown, 0);
}

TEST_P(PrintFilesTest, DateFilterIncludesItsDayInListAndUserList)
{
    // The dates sit on both sides of the filter's day, with one in the year before.
    for (const auto &[fid, date] : std::vector<std::pair<std::string, long>> {
             {"D14", 20240114}, {"D15", 20240115}, {"D16", 20240116}, {"D31", 20231231}})
        Server->Add(TDocument {.User = "JOHN", .Fid = fid, .Date = date});
    TPrintFiles &files = Model("JOHN");
    files.SetDateFilter(TPrintFiles::DateFilterFor(EncodeDate(2024, 1, 15)));
    // The filter for a day includes that day: FDATE<=20240115, so D16 alone is left out.
    EXPECT_EQ(files.DateFilter(), "FDATE<=20240115");

    // Newest first: D15, then D14, then D31 from the year before.
    EXPECT_EQ(Fids(files), (std::vector<std::string> {"D15", "D14", "D31"}));
    TStringList list;
    files.FillUserList(list, true);
    EXPECT_EQ(Entries(list), (std::vector<std::string> {"003 - JOHN"}));
    // The user list counts under the same filter, inserted as a where clause before the grouping.
    EXPECT_EQ(Trim(Server->Statements().back()),
        "select distinct \"USER\", count(*) \"COUNT\" from CATALOG "
        "where FDATE<=20240115 group by \"USER\" order by \"USER\"");
}

TEST_P(PrintFilesTest, DateFilterTakesOnlyItsOneForm)
{
    TPrintFiles &files = Model("JOHN");
    files.SetDateFilter("FDATE<=20240115");
    // Only "FDATE<=" followed by exactly eight digits is taken: a short date, anything appended,
    // lower case, dashes or a semicolon are all refused.
    for (const char *bad : {"FDATE<=2024011", "FDATE<=20240115 or 1=1", "1=1", "fdate<=20240115",
             "FDATE<=2024-1-15", "FDATE<=20240115;"}) {
        EXPECT_TRUE(FailsWith<EConvertError>(
            [&] { files.SetDateFilter(bad); }, std::string("Invalid date filter: ") + bad))
            << bad;
        // A refused filter leaves the one set before it in place.
        EXPECT_EQ(files.DateFilter(), "FDATE<=20240115") << bad;
    }
    // An empty filter clears it.
    files.SetDateFilter("");
    EXPECT_EQ(files.DateFilter(), "");
}

TEST_P(PrintFilesTest, ListingIsNewestFirstWithCatalogColumnsConverted)
{
    // OLD is the latest time of an earlier day, so the order must come from the date first and the
    // time second.
    Server->Add(TDocument {.User = "JOHN", .Fid = "OLD", .Date = 20240114, .Time = 235959});
    // EARLY carries every column variant at once: 55 lines, a comma in FCPI, an empty FLPI, status
    // V and no job text.
    Server->Add(TDocument {.User = "JOHN",
        .Fid = "EARLY",
        .Date = 20240115,
        .Time = 93015,
        .Lines = 55,
        .Width = 198,
        .Pages = 3,
        .Cpi = "12,5",
        .Lpi = "",
        .Status = "V",
        .JobText = ""});
    Server->Add(TDocument {.User = "JOHN", .Fid = "LATE", .Date = 20240115, .Time = 101500});
    Server->Add(TDocument {.User = "ANNA", .Fid = "OTHER"});
    // The user is given in lower case and stored upper-cased.
    TPrintFiles &files = Model("john");
    EXPECT_EQ(files.User(), "JOHN");

    // ANNA's document is not listed; JOHN's are newest first.
    EXPECT_EQ(Fids(files), (std::vector<std::string> {"LATE", "EARLY", "OLD"}));
    const TPrintFile &early = *files.Items(1);
    EXPECT_EQ(early.Owner(), &files);
    EXPECT_EQ(early.Created(), EncodeDate(2024, 1, 15) + EncodeTime(9, 30, 15, 0));
    EXPECT_EQ(early.PageHeight(), 55);
    EXPECT_FALSE(early.IsPortrait());
    EXPECT_EQ(early.PageWidth(), 198);
    EXPECT_EQ(early.PageCount(), 3);
    EXPECT_EQ(early.CharsPerInch(), 12.5);
    EXPECT_EQ(early.LinesPerInch(), 6);
    EXPECT_TRUE(early.IsViewed());
    // With no job text, JobText falls back on the job name.
    EXPECT_EQ(early.JobText(), "123456/JOHN/QPADEV0001");
    EXPECT_EQ(early.UserName(), "JOHN");
    EXPECT_EQ(files.IndexOfFID("EARLY"), 1);
    // IndexOfFID is case-sensitive and finds only documents of the listing, never another user's.
    EXPECT_EQ(files.IndexOfFID("early"), -1);
    EXPECT_EQ(files.IndexOfFID("OTHER"), -1);
    EXPECT_TRUE(FailsWith<EListError>([&] { files.Items(3); }, "List index out of bounds (3)"));
    // One notification for the first load.
    EXPECT_EQ(Changes, 1);
}

TEST_P(PrintFilesTest, EmptyQueueNotifiesOnceOnFirstLoadOnly)
{
    // Nothing is read until the model is first asked; IndexOfFID then loads the list.
    TPrintFiles &files = Model("NOBODY");
    EXPECT_FALSE(files.Loaded());
    EXPECT_EQ(files.IndexOfFID("X"), -1);
    EXPECT_EQ(files.Count(), 0);
    EXPECT_TRUE(files.Loaded());
    // ForceReload starts set, so the first load reports even an empty list.
    EXPECT_EQ(Changes, 1) << "the forced first load must report the empty list";
    files.SetForceReload(false); // as the queue window does after rebuilding its grid
    // Reload and Refresh both find the same empty list and stay quiet.
    files.Reload();
    files.Refresh();
    EXPECT_EQ(Changes, 1) << "later empty polls must stay quiet";
}

// Each poll compares the fresh listing with the held one FID by FID and status by status: a document
// that left while another arrived changes the list although the count stays, and only an identical
// listing keeps the held documents and raises nothing.
TEST_P(PrintFilesTest, SameCountWithAnotherDocumentReplacesTheList)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1", .Date = 20240101});
    Server->Add(TDocument {.User = "JOHN", .Fid = "F2", .Date = 20240102});
    TPrintFiles &files = Model("JOHN");
    ASSERT_EQ(Fids(files), (std::vector<std::string> {"F2", "F1"}));
    // ArrivedCount counts the FIDs that were not in the previous listing.
    EXPECT_EQ(files.ArrivedCount(), 2) << "everything is new to the first listing";
    files.SetForceReload(false);

    // add and execute return closures, so each poll's changes run just before that poll.
    const auto add = [this](const char *fid, long date) {
        return [=, this] {
            Server->Add(TDocument {.User = "JOHN", .Fid = fid, .Date = date});
        };
    };
    const auto execute = [this](const char *sql) {
        return [=, this] {
            Server->Execute(sql);
        };
    };
    struct TPoll
    {
        const char *Name;
        std::vector<std::function<void()>> ArchiveChanges;
        std::vector<std::string> Fids;
        bool Replaced;
        int Arrived;
    };
    // The polls run in order, each on the archive the previous one left.
    const TPoll polls[] = {
        {"nothing changed: held list kept, no notification", {}, {"F2", "F1"}, false, 0},
        {"one deleted by another client, one added: same count, new list",
            {execute("DELETE FROM CATALOG WHERE FID = 'F2'"), add("F3", 20240103)}, {"F3", "F1"}, true, 1},
        {"viewed by another client: same FIDs, another status",
            {execute("UPDATE CATALOG SET FSTAT = 'V' WHERE FID = 'F1'")}, {"F3", "F1"}, true, 0},
        {"nothing changed again", {}, {"F3", "F1"}, false, 0},
        {"one more document", {add("F4", 20240104)}, {"F4", "F3", "F1"}, true, 1},
        {"all gone", {execute("DELETE FROM CATALOG")}, {}, true, 0},
    };
    for (const TPoll &poll : polls) {
        SCOPED_TRACE(poll.Name);
        for (const auto &change : poll.ArchiveChanges)
            change();
        // The first held document before the poll, to check that an unchanged listing keeps the
        // very same objects.
        const TPrintFile *heldFirst = files.Count() > 0 ? files.Items(0) : nullptr;
        const int changesBefore = Changes;
        files.Reload();
        EXPECT_EQ(Fids(files), poll.Fids);
        EXPECT_EQ(Changes, changesBefore + (poll.Replaced ? 1 : 0));
        EXPECT_EQ(files.ArrivedCount(), poll.Arrived);
        if (!poll.Replaced && heldFirst) {
            EXPECT_EQ(files.Items(0), heldFirst) << "an unchanged listing keeps the held documents";
        }
    }
}

TEST_P(PrintFilesTest, SetUserForcesAReloadOnlyForAnotherUser)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "J1"});
    Server->Add(TDocument {.User = "ANNA", .Fid = "A1"});
    TPrintFiles &files = Model("JOHN");
    ASSERT_EQ(Fids(files), std::vector<std::string> {"J1"});
    files.SetForceReload(false);

    // Names are compared upper-cased, so "john" is the same user and forces nothing.
    files.SetUser("john");
    EXPECT_EQ(files.User(), "JOHN");
    EXPECT_FALSE(files.ForceReload()) << "the same user in lower case is no change";

    // Another user sets ForceReload, so the next Reload replaces the list although the count stays
    // at 1.
    files.SetUser("Anna");
    EXPECT_EQ(files.User(), "ANNA");
    EXPECT_TRUE(files.ForceReload());
    files.Reload();
    EXPECT_EQ(Fids(files), std::vector<std::string> {"A1"}) << "same count, but forced";
    // Two notifications: the first load and the forced reload.
    EXPECT_EQ(Changes, 2);
}

TEST_P(PrintFilesTest, DeletingWithNotificationsOffNotifiesOnceWhenSwitchedOn)
{
    for (const char *fid : {"F1", "F2", "F3"}) {
        Server->Add(TDocument {.User = "JOHN", .Fid = fid});
        // Each page ends with the job text "Faktura", so every document has two rows in JOHN's row
        // table.
        Server->AddPage("JOHN", fid, 1, {{" ", std::string("Rad av ") + fid}, {" ", "Faktura"}});
    }
    // Another user's rows with the same FID must stay.
    Server->AddPage("ANNA", "F1", 1, {{" ", "Annas rad"}});
    TPrintFiles &files = Model("JOHN");
    ASSERT_EQ(files.Count(), 3);
    files.SetForceReload(false);
    const int before = Changes;

    // With notifications off, deletes change the list quietly; Delete(nullptr) does nothing.
    files.SetNotify(false);
    files.Delete(files.Items(files.IndexOfFID("F1")));
    files.Delete(files.Items(files.IndexOfFID("F2")));
    files.Delete(nullptr);
    EXPECT_EQ(Changes, before);
    EXPECT_EQ(Fids(files), std::vector<std::string> {"F3"});
    // Switching notifications back on raises a single notification for the deletes made meanwhile.
    files.SetNotify(true);
    EXPECT_EQ(Changes, before + 1);

    EXPECT_EQ(Server->Column("SELECT FID FROM CATALOG ORDER BY FID"), std::vector<std::string> {"F3"});
    // F3 is listed twice because both rows of its page stay in the table.
    EXPECT_EQ(
        Server->Column("SELECT FID FROM \"JOHN\" ORDER BY FID"), (std::vector<std::string> {"F3", "F3"}));
    // ANNA's row with FID F1 stays: deletes touch only the row table named after the user.
    EXPECT_EQ(Server->Column("SELECT FROW FROM \"ANNA\""), std::vector<std::string> {"Annas rad"});
    const std::vector<std::string> statements = Server->Statements();
    // The rows are deleted by FID in the user's table, the statement ending in "with NC".
    EXPECT_TRUE(std::any_of(statements.begin(), statements.end(), [](const std::string &s) {
        return s.starts_with("delete from \"JOHN\" where FID = 'F1'") && Trim(s).ends_with("with NC");
    }));
}

TEST_P(PrintFilesTest, FailedDeleteKeepsTheDocument)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1"});
    TPrintFiles &files = Model("JOHN");
    ASSERT_EQ(files.Count(), 1);
    // No row table for JOHN: the row delete fails on the server after the catalog delete, and the
    // transaction puts the catalog row back.
    EXPECT_TRUE(FailsWith<EODBCError>([&] { files.Delete(files.Items(0)); }, NoSuchTable("JOHN")));
    // The document stays in the list as well as in the catalog.
    EXPECT_EQ(Fids(files), std::vector<std::string> {"F1"});
    EXPECT_EQ(Server->Column("SELECT FID FROM CATALOG"), std::vector<std::string> {"F1"});
}

// The listing matches the catalog's USER upper-cased; the delete must find the same row, or the
// document comes back on the next poll with its rows gone.
TEST_P(PrintFilesTest, DeleteFindsACatalogRowWithALowerCaseUser)
{
    // The catalog's USER is lower case, while the row table is named in upper case.
    Server->Add(TDocument {.User = "john", .Fid = "F1"});
    Server->AddPage("JOHN", "F1", 1, {{" ", "Rad"}});
    TPrintFiles &files = Model("JOHN");
    ASSERT_EQ(Fids(files), std::vector<std::string> {"F1"});

    files.Delete(files.Items(0));
    EXPECT_EQ(files.Count(), 0);
    EXPECT_TRUE(Server->Column("SELECT FID FROM CATALOG").empty()) << "the catalog row must go";
    EXPECT_TRUE(Server->Column("SELECT FID FROM \"JOHN\"").empty());
    // A fresh listing confirms the catalog row is gone and the document does not return.
    files.Reload();
    EXPECT_EQ(files.Count(), 0) << "the document must not come back";
}

// Another client deleted the catalog entry after our listing: the delete removes nothing, says so,
// and leaves the rows it would have deleted (and the held list) as they were.
TEST_P(PrintFilesTest, DeleteOfADocumentGoneFromTheCatalogFailsAndChangesNothing)
{
    for (const auto &[fid, date] :
        std::vector<std::pair<std::string, long>> {{"F1", 20240101}, {"F2", 20240102}}) {
        Server->Add(TDocument {.User = "JOHN", .Fid = fid, .Date = date});
        Server->AddPage("JOHN", fid, 1, {{" ", "Rad av " + fid}});
    }
    TPrintFiles &files = Model("JOHN");
    ASSERT_EQ(files.Count(), 2);
    const int before = Changes;
    // Another client removes F1 from the catalog after the listing was read.
    Server->Execute("DELETE FROM CATALOG WHERE FID = 'F1'");
    // A dump of the whole archive, to compare after the failed delete.
    const std::string archive = Server->Dump();
    ASSERT_NE(archive.find("Rad av F1"), std::string::npos) << "the dump must hold the rows: " << archive;

    // The catalog delete finds no row, so the delete is refused with EDatabaseError naming the FID
    // and the user.
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { files.Delete(files.Items(files.IndexOfFID("F1"))); },
        "Print file F1 is no longer in the queue of JOHN; nothing was deleted"));
    EXPECT_EQ(Server->Dump(), archive) << "the rows of F1 must stay";
    // The held list keeps F1 and no notification is raised.
    EXPECT_EQ(Fids(files), (std::vector<std::string> {"F2", "F1"}));
    EXPECT_EQ(Changes, before);

    // A later delete of F2 succeeds and leaves F1's rows, so the refused delete left nothing
    // half-done behind it.
    files.Delete(files.Items(files.IndexOfFID("F2")));
    EXPECT_EQ(Server->Column("SELECT FID FROM \"JOHN\""), std::vector<std::string> {"F1"})
        << "the failed delete left no transaction open behind it";
}

// FPAGES is read from the archive: a count no print file can have must not size anything, and fails
// only its own document.
TEST_P(PrintFilesTest, DamagedPageCountFailsOnlyItsDocument)
{
    struct TCount
    {
        const char *Fid;
        const char *Stored; // as the archive holds it
        int PageCount;
        bool Refused;
    };
    // Refused counts lie outside 0 to 99999; a refused document lists with PageCount 0, while 0
    // and 99999 stand as given.
    const TCount counts[] = {
        {"MAXINT", "2147483647", 0, true},
        {"NEGATIVE", "-1", 0, true},
        {"ONEMORE", "100000", 0, true},
        {"HUGE", "99999999999", 0, true},
        {"NONE", "0", 0, false},
        {"MOST", "99999", 99999, false},
    };
    // Each document gets a time of its own.
    long time = 100000;
    // NUMERIC(12,0) lets PostgreSQL hold 99999999999, which no int holds.
    LoosenColumn("CATALOG", "FPAGES", "NUMERIC(12,0)");
    for (const TCount &count : counts) {
        Server->Add(TDocument {.User = "JOHN", .Fid = count.Fid, .Time = time++});
        // The count is written after Add, straight into the catalog column, as damaged data would
        // sit there.
        Server->Execute(
            std::string("UPDATE CATALOG SET FPAGES = ") + count.Stored + " WHERE FID = '" + count.Fid + "'");
    }
    // A sound document of two pages beside the damaged ones, with a row on its second page.
    Server->Add(TDocument {.User = "JOHN", .Fid = "SOUND", .Time = time++, .Pages = 2});
    Server->AddPage("JOHN", "SOUND", 2, {{" ", "Sida 2"}});
    TPrintFiles &files = Model("JOHN");

    // The damaged counts do not fail the listing: every document of the queue is listed.
    ASSERT_EQ(files.Count(), static_cast<int>(std::size(counts)) + 1) << "the whole queue still lists";
    TPrintFile &sound = *files.Items(files.IndexOfFID("SOUND"));
    // An empty PageCountError means the count was accepted.
    EXPECT_EQ(sound.PageCountError(), "");
    EXPECT_EQ(sound.GetPage(1).Rows(0).Text(), "Sida 2");
    for (const TCount &count : counts) {
        SCOPED_TRACE(count.Fid);
        TPrintFile &document = *files.Items(files.IndexOfFID(count.Fid));
        EXPECT_EQ(document.PageCount(), count.PageCount);
        if (!count.Refused) {
            EXPECT_EQ(document.PageCountError(), "");
            continue;
        }
        const std::string error = std::string("Print file ") + count.Fid + " has a page count of "
            + count.Stored + " in the archive; a print file has 0 to 99999 pages";
        EXPECT_EQ(document.PageCountError(), error);
        // Every index fails with the page count error, even 0 and -1, before any bounds check.
        for (const int index : {0, 1, -1})
            EXPECT_TRUE(FailsWith<EDatabaseError>([&] { document.GetPage(index); }, error)) << index;
        EXPECT_FALSE(document.PageLoaded(0));
    }
    TPrintFile &most = *files.Items(files.IndexOfFID("MOST"));
    // Index 99998 is page 99999, the last a print file can have; it has no rows here, so it loads
    // empty.
    EXPECT_EQ(most.GetPage(99998).RowCount(), 0) << "the last page a print file can have loads";
    EXPECT_FALSE(most.PageLoaded(0)) << "only the page asked for is held";
}

TEST_P(PrintFilesTest, SetStatusWritesOnlyAChange)
{
    // A second user's document with the same status, which the update must not touch.
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1", .Status = " "});
    Server->Add(TDocument {.User = "ANNA", .Fid = "F2", .Status = " "});
    TPrintFiles &files = Model("JOHN");
    TPrintFile &document = *files.Items(0);
    ASSERT_FALSE(document.IsViewed());

    std::size_t sent = StatementCount();
    document.SetStatus("V");
    EXPECT_TRUE(document.IsViewed());
    EXPECT_EQ(
        Server->Column("SELECT FSTAT FROM CATALOG ORDER BY FID"), (std::vector<std::string> {"V", " "}));
    // Exactly one statement: the update of F1's catalog row.
    EXPECT_EQ(StatementCount(), sent + 1);
    EXPECT_EQ(Trim(Server->Statements().back()), "update CATALOG set FSTAT = 'V' where FID = 'F1' with NC");

    sent = StatementCount();
    // Both the model's SetStatus and the document's own compare with the held status first.
    files.SetStatus(document, "V");
    document.SetStatus("V");
    EXPECT_EQ(StatementCount(), sent) << "an unchanged status sends nothing";
}

TEST_P(PrintFilesTest, RefreshThatFailsTwiceIsDroppedOnlyWhileHidden)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1"});
    TPrintFiles &files = Model("JOHN");
    // The server is stopped after the first listing, so every later read fails.
    Server->Stop();

    // While the application is hidden, a failed refresh is dropped: the list stays empty and
    // nothing is shown.
    Services.Visible = false;
    EXPECT_EQ(files.Count(), 0);
    EXPECT_TRUE(files.Loaded()) << "the list exists and is empty";
    EXPECT_TRUE(Services.Errors.empty());

    Services.Visible = true;
    // While visible, Refresh passes the connection error on to the caller.
    EXPECT_TRUE(FailsWith<EODBCError>([&] { files.Refresh(); }, "Connection to ODBCServer lost"));
    EXPECT_TRUE(FailsWith<EODBCError>([&] { files.Reload(); }, "Connection to ODBCServer lost"))
        << "Reload itself never retries or hides an error";
    EXPECT_TRUE(Services.Errors.empty()) << "the model shows nothing itself";
}

TEST_P(PrintFilesTest, DebugSqlAsksForTheLogOnTheConnectedDatabase)
{
    // DebugSQL=1 in the client configuration asks for the SQL log.
    Server->WriteClientConfig("[System]\r\nDebugSQL=1\r\n");
    int attached = 0;
    // The attacher is called with the database once connected, and counted.
    SetSqlLogAttacher([&attached](TcsDatabase &database) {
        EXPECT_TRUE(database.Connected());
        ++attached;
    });
    Model("JOHN");
    // Removed at once, so no later model calls it.
    SetSqlLogAttacher(nullptr);
    EXPECT_EQ(attached, 1);
    // The preset database name comes from the same configuration.
    EXPECT_EQ(PresetDatabaseName, "LUMORA");
}

TEST_P(PrintFilesTest, PagesLoadOnDemandWithPositionsAndWithoutTheJobText)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = 3, .JobText = "Faktura"});
    // Page 1's positions run 1, 3, 3, 6, and its last row equals the job text once trimmed, so it
    // is dropped.
    Server->AddPage("JOHN", "F1", 1,
        {{" ", "Rad 1   "}, {"0", "Rad 3"}, {"+", "___"}, {"-", "Rad 6"}, {" ", " Faktura "}});
    Server->AddPage("JOHN", "F1", 2, {{" ", "Sida 2"}, {" ", "Faktura 2"}});
    // Another document's rows on the same page number stay out.
    Server->AddPage("JOHN", "F9", 1, {{" ", "fel dokument"}});
    TPrintFiles &files = Model("JOHN");
    TPrintFile &document = *files.Items(0);
    EXPECT_FALSE(document.PageLoaded(0));

    // Counted before the first GetPage, to check that each page is read once.
    const std::size_t sent = StatementCount();
    const TPrintPage &first = document.GetPage(0);
    EXPECT_EQ(first.PageNumber(), 1);
    // Five rows stored, four kept: " Faktura " was dropped.
    ASSERT_EQ(first.RowCount(), 4);
    const int positions[] = {1, 3, 3, 6};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(first.Rows(i).LinePosition(), positions[i]) << i;
    EXPECT_EQ(first.Rows(0).Text(), "Rad 1   ") << "text is not trimmed";
    EXPECT_EQ(first.Rows(1).LineNumber(), 2);
    EXPECT_EQ(first.Rows(1).Page(), 1);
    EXPECT_EQ(first.PageText(), "Rad 1   \r\n\r\nRad 3\r\n\r\n\r\nRad 6");
    // One page of one FID, by page number, in line order.
    EXPECT_EQ(Trim(Server->Statements().back()),
        "select FPAGE, FLINE, FCTL, FROW from \"JOHN\" where FID = 'F1' and FPAGE = 1 order by FLINE");

    EXPECT_EQ(&document.GetPage(0), &first);
    EXPECT_EQ(StatementCount(), sent + 1) << "a loaded page is read once";
    // "Faktura 2" differs from the job text, so page 2 keeps both rows.
    EXPECT_EQ(document.GetPage(1).RowCount(), 2) << "a different last row stays";
    // Page 3 has no rows in the archive and loads empty.
    EXPECT_EQ(document.GetPage(2).RowCount(), 0) << "missing rows give an empty page";
    // Index 3 is past the document's three pages.
    EXPECT_TRUE(FailsWith<EListError>([&] { document.GetPage(3); }, "List index out of bounds (3)"));
}

TEST_P(PrintFilesTest, FailedPageLoadLeavesTheSlotEmptyForALaterTry)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1"});
    TPrintFiles &files = Model("JOHN");
    TPrintFile &document = *files.Items(0);
    // No row table yet: the server refuses the statement.
    EXPECT_TRUE(FailsWith<EODBCError>([&] { document.GetPage(0); }, NoSuchTable("JOHN")));
    // The failed read holds no page, and the wait cursor was restored.
    EXPECT_FALSE(document.PageLoaded(0));
    EXPECT_EQ(Services.CursorDepth, 0);

    // Once the row table exists, the same index is read again.
    Server->AddPage("JOHN", "F1", 1, {{" ", "Nu finns raden"}});
    EXPECT_EQ(document.GetPage(0).Rows(0).Text(), "Nu finns raden");
}

// Every row of a page with the line it landed on, to compare pages read in different ways.
std::string Described(const TPrintPage &page)
{
    // Control, text, position, line and page of each row, so a difference in any of them shows.
    std::string text = std::to_string(page.PageNumber()) + ":";
    for (int i = 0; i < page.RowCount(); ++i) {
        const TPrintRow &row = page.Rows(i);
        text += std::string(" ") + row.Control() + row.Text() + "@" + std::to_string(row.LinePosition()) + "/"
            + std::to_string(row.LineNumber()) + "/" + std::to_string(row.Page());
    }
    return text;
}

// `pages` pages of F1 for JOHN: every page over-prints and skips lines, every fifth ends with the job
// text, every seventh has no rows; a page beyond the document and another document's rows stay out.
void AddRangeDocument(TArchiveServer &server, int pages)
{
    server.Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = pages, .JobText = "Faktura"});
    // All pages are added inside one archive transaction, committed at the end.
    ArchiveTransaction transaction(server.Archive());
    // One page more than the document's count, which the reads must leave out.
    for (int page = 1; page <= pages + 1; ++page) {
        // Every seventh page has no rows at all.
        if (page % 7 == 0)
            continue;
        std::vector<TLine> lines {{"1", "Sida " + std::to_string(page)}, {"0", "Summa 1.234,56"},
            {"+", "_____"}, {"-", "Rad " + std::to_string(page)}};
        if (page % 5 == 0)
            lines.push_back({" ", "Faktura"});
        server.AddPage("JOHN", "F1", page, lines);
        // F2's rows sit on the same page numbers and must never reach F1's pages.
        server.AddPage("JOHN", "F2", page, {{" ", "fel dokument"}});
    }
    transaction.Commit();
}

TEST_P(PrintFilesTest, PagesReadInRangesAreThePagesReadOneByOne)
{
    // 2 × PageRangeSize + 3 pages need three range reads.
    const int pages = 2 * PageRangeSize + 3;
    AddRangeDocument(*Server, pages);
    TPrintFiles &files = Model("JOHN");
    ASSERT_EQ(files.Count(), 1);
    TPrintFile &walked = *files.Items(0);
    TCatalogRecord record = OneFileRecord("F1");
    record.FPAGES = std::to_string(pages);
    record.FTXT = "Faktura";
    // A second document on the same model reads every page alone through GetPage, as the reference
    // to compare with.
    TPrintFile single(&files, record);

    // A page held already is not read again: the first range stops before it.
    const TPrintPage &held = walked.GetPage(10);
    const std::size_t sent = StatementCount();
    for (int i = 0; i < pages; ++i) {
        // GetPageAhead returns page i and, when it is not held, reads ahead as far as the given
        // last index, one range at a time.
        const TPrintPage &page = walked.GetPageAhead(i, pages - 1);
        EXPECT_EQ(Described(page), Described(single.GetPage(i))) << "page " << i + 1;
    }
    EXPECT_EQ(&walked.GetPage(10), &held);
    std::vector<std::string> ranges;
    const std::vector<std::string> statements = Server->Statements();
    for (std::size_t i = sent; i < statements.size(); ++i) {
        if (statements[i].find(" between ") != std::string::npos)
            ranges.push_back(Trim(statements[i]));
    }
    const auto range = [](int first, int last) {
        return "select FPAGE, FLINE, FCTL, FROW from \"JOHN\" where FID = 'F1' and FPAGE between "
            + std::to_string(first) + " and " + std::to_string(last) + " order by FPAGE, FLINE";
    };
    // The first range stops at page 10, before the held page 11; the next covers PageRangeSize
    // pages from 12; the last reaches the final page.
    EXPECT_EQ(ranges,
        (std::vector<std::string> {
            range(1, 10), range(12, 11 + PageRangeSize), range(12 + PageRangeSize, pages)}));
    // Besides the ranges, only the reference document's one statement per page was sent.
    EXPECT_EQ(statements.size() - sent, ranges.size() + pages) << "one statement per page read alone";
    // A last index past the document is cut to its last page.
    EXPECT_EQ(walked.GetPageAhead(pages - 1, pages + 100).PageNumber(), pages);
    // An index equal to the page count is out of bounds.
    EXPECT_TRUE(FailsWith<EListError>([&] { walked.GetPageAhead(pages, pages); },
        "List index out of bounds (" + std::to_string(pages) + ")"));
    EXPECT_EQ(Services.CursorDepth, 0);
}

// A row that cannot be read fails its whole range: no page of it is kept, neither the complete pages
// before the row nor the half-read page it belongs to, so a later read starts again.
TEST_P(PrintFilesTest, FailingRangeReadKeepsNoPageOfTheRange)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = 5});
    for (int page = 1; page <= 5; ++page)
        Server->AddPage("JOHN", "F1", page, {{"1", "Sida " + std::to_string(page)}, {" ", "Rad"}});
    // PostgreSQL needs a text column to hold an FLINE of 'x'.
    LoosenColumn("\"JOHN\"", "FLINE", "VARCHAR(5)");
    // A row on page 3 whose line is no number.
    Server->Execute(
        "INSERT INTO \"JOHN\" (FID, FPAGE, FLINE, FCTL, FROW) VALUES ('F1', 3, 'x', ' ', 'skadad')");
    TPrintFile &document = *Model("JOHN").Items(0);
    // SQLite's numeric column hands the text on as no number at all; a text column hands it on as it is.
    const std::string read = GetParam() == TBackend::SQLite ? "''" : "'x'";
    // Reading pages 1 to 5 as one range fails with the conversion error of the bad row.
    EXPECT_TRUE(FailsWith<EConvertError>(
        [&] { document.GetPageAhead(0, 4); }, read + " is not a valid integer value"));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(document.PageLoaded(i)) << "page " << i + 1;
    EXPECT_EQ(Services.CursorDepth, 0);
    // Ranges that keep clear of page 3 still read: pages 1 and 2, then pages 4 and 5, while page 3
    // stays unloaded.
    EXPECT_EQ(document.GetPageAhead(0, 1).Rows(0).Text(), "Sida 1");
    EXPECT_EQ(document.GetPage(1).Rows(0).Text(), "Sida 2");
    EXPECT_FALSE(document.PageLoaded(2));
    EXPECT_EQ(document.GetPageAhead(3, 4).Rows(0).Text(), "Sida 4");
    EXPECT_TRUE(document.PageLoaded(4));
}

// A spool file stored by the archive tool comes back through the gateway byte for byte: the rows in
// the archive's code page, each page's spool text together giving the file again.
TEST_P(PrintFilesTest, ArchivedSpoolFileComesBackByteForByte)
{
    const std::string spool = CustomerListSpool();
    const std::string fid = ArchiveCustomerList();
    std::ifstream in(spool, std::ios::binary);
    // The spool file's bytes, read in binary so line ends stay as they are.
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    TPrintFiles &files = Model("KARIN");
    ASSERT_EQ(files.Count(), 1);
    TPrintFile &document = *files.Items(0);
    // The FID the archive tool printed is the one the listing gives.
    EXPECT_EQ(document.FID(), fid);
    EXPECT_EQ(document.JobText(), "Kundlista");
    ASSERT_GT(document.PageCount(), 1);
    std::string spooled;
    for (int page = 0; page < document.PageCount(); ++page) {
        // Every page begins with the "1" control, as each page of a spool file does.
        EXPECT_EQ(document.GetPage(page).Rows(0).Control(), '1') << "page " << page + 1;
        spooled += document.GetPage(page).SpoolText();
    }
    // The pages' spool texts, joined, are the file again.
    EXPECT_EQ(spooled, file);
}

// --- Saving a document as spool or text file ---

std::string FileBytes(const std::string &fileName)
{
    // The whole file with no size limit, which must have been read.
    const TFileContent content = ReadWholeFile(fileName, NoSizeLimit);
    EXPECT_EQ(content.State, TFileContent::TState::Read) << fileName;
    return content.Bytes;
}

using TSave = void (*)(TPrintFile &, const std::string &);

TEST_P(PrintFilesTest, SavingADocumentWithoutPagesGivesAnEmptyFile)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = 0});
    TPrintFile &document = *Model("JOHN").Items(0);
    test::TModelTempDir dir;
    // Both savers write the same target in turn; each overwrites what is there.
    for (const TSave save : {&SaveSpoolFile, &SaveTextFile}) {
        const std::string target = dir.File("empty");
        std::ofstream(target) << "what was there before";
        save(document, target);
        // A document of no pages gives an empty file, not the earlier content.
        EXPECT_EQ(FileBytes(target), "");
    }
}

TEST_P(PrintFilesTest, SpoolExportIsTheStoredLinesByteForByte)
{
    const std::string spool = CustomerListSpool();
    ArchiveCustomerList();
    TPrintFile &document = *Model("KARIN").Items(0);
    ASSERT_GT(document.PageCount(), 1);
    int reported = 0;
    document.OnProgress = [&](TPrintFile &sender) {
        EXPECT_EQ(&sender, &document);
        ++reported;
    };
    test::TModelTempDir dir;
    SaveSpoolFile(document, dir.File("kundlista.spl"));
    // The exported spool file equals the archived one.
    EXPECT_EQ(FileBytes(dir.File("kundlista.spl")), FileBytes(spool));
    // One progress report per page.
    EXPECT_EQ(reported, document.PageCount()) << "progress once per page";
    EXPECT_GT(Services.CursorShown, 0);
}

class TextExportTest : public PrintFilesTest
{
protected:
    void TearDown() override
    {
        FormatSettings = FSaved;
        PrintFilesTest::TearDown();
    }
    // FormatSettings as the test began, put back in TearDown before the base class's TearDown.
    TFormatSettings FSaved = FormatSettings;
};

// The second page starts on line 1: without a line break at the end of each page its first line would
// be joined to the last line of the page before.
TEST_P(TextExportTest, TextExportAndCopiedTextEndEveryPageSoNoTwoReportLinesJoin)
{
    // Comma for decimals and point for thousands.
    FormatSettings.DecimalSeparator = ",";
    FormatSettings.ThousandSeparator = ".";
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = 2, .JobText = "Faktura"});
    Server->AddPage("JOHN", "F1", 1, {{"1", "Kund 17"}, {"0", "Summa     1.234,56"}, {" ", "Faktura"}});
    Server->AddPage("JOHN", "F1", 2, {{"1", "Sida 2"}});
    TPrintFile &document = *Model("JOHN").Items(0);
    test::TModelTempDir dir;
    SaveTextFile(document, dir.File("faktura.txt"));
    const std::string expected = "Kund 17\r\n\r\nSumma      1234,56\r\nSida 2\r\n";
    EXPECT_EQ(FileBytes(dir.File("faktura.txt")), expected);

    int reported = 0;
    document.OnProgress = [&](TPrintFile &) {
        ++reported;
    };
    // Copying the whole document gives the same text and reports once per page.
    EXPECT_EQ(CopyDocumentText(document), expected);
    EXPECT_EQ(reported, 2);
    // A single page's text has no CRLF after its last line.
    EXPECT_EQ(CopyPageText(document.GetPage(0)), "Kund 17\r\n\r\nSumma      1234,56");
}

// A document one page longer than a range: its last page is read by a statement of its own.
void AddTwoRangeDocument(TArchiveServer &server)
{
    // PageRangeSize + 1 pages, each with one row.
    server.Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = PageRangeSize + 1});
    ArchiveTransaction transaction(server.Archive());
    for (int page = 1; page <= PageRangeSize + 1; ++page)
        server.AddPage("JOHN", "F1", page, {{" ", "Sida " + std::to_string(page)}});
    transaction.Commit();
}

TEST_P(PrintFilesTest, FailedSaveLeavesThePreviousFile)
{
    AddTwoRangeDocument(*Server);
    TPrintFile &document = *Model("JOHN").Items(0);
    test::TModelTempDir dir;
    const std::string target = dir.File("faktura");
    // Each saver is run against the same target, rewritten first with the previous content.
    for (const TSave save : {&SaveSpoolFile, &SaveTextFile}) {
        std::ofstream(target) << "the previous file";
        int reported = 0;
        // The rows go away before the second range is read.
        document.OnProgress = [&](TPrintFile &) {
            if (++reported == PageRangeSize + 1)
                Server->Execute("DROP TABLE IF EXISTS \"JOHN\"");
        };
        // The save fails when the second range meets the dropped table.
        EXPECT_TRUE(FailsWith<EODBCError>([&] { save(document, target); }, NoSuchTable("JOHN")));
        EXPECT_EQ(reported, PageRangeSize + 1);
        EXPECT_EQ(FileBytes(target), "the previous file");
        // The directory holds only the target: nothing of the failed save is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("")), {}), 1)
            << "nothing is left beside the file";
    }
}

TEST_P(PrintFilesTest, SavingIntoAMissingFolderNamesTheFile)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = 0});
    TPrintFile &document = *Model("JOHN").Items(0);
    test::TModelTempDir dir;
    const std::string target = dir.File("missing/faktura.txt");
    // The error names the full path and the system's reason.
    EXPECT_TRUE(FailsWith<EInOutError>([&] { SaveTextFile(document, target); },
        "Cannot create file \"" + target + "\". No such file or directory"));
}

// Profiles that are no valid profile name never reach the server; the archive stays as it was.
TEST_P(PrintFilesTest, HostileProfilesSendNothingAndChangeNothing)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1"});
    Server->AddPage("JOHN", "F1", 1, {{" ", "Rad"}});
    const std::string before = Server->Dump();
    // Each of these is refused as a profile name, the catalog's own name included.
    const char *profiles[] = {
        "JOHN'--",
        "JOHN\"",
        "JOHN\"; DROP TABLE CATALOG; --",
        "X' OR '1'='1",
        "A;DELETE",
        "TOOLONGNAME",
        "JO HN",
        "\xC3\x85SA",
        "1ABC",
        "JOHN\r\nsql delete from CATALOG",
        "CATALOG",
    };
    for (const char *profile : profiles) {
        SCOPED_TRACE(profile);
        TPrintFiles &files = Model(profile);
        // Counted after the model is made, so its creation is outside the count.
        const std::size_t sent = StatementCount();
        // The model lists nothing and has no row table for the profile.
        EXPECT_EQ(files.Count(), 0);
        EXPECT_EQ(files.RowTableName(), "");
        const TCatalogRecord record = OneFileRecord("F1");
        TPrintFile document(&files, record);
        // The page read gives an empty page, and Delete returns without an error.
        EXPECT_EQ(document.GetPage(0).RowCount(), 0);
        files.Delete(&document);
        EXPECT_EQ(StatementCount(), sent) << "nothing may be sent for this profile";
    }
    // The archive is exactly as it was before the loop.
    EXPECT_EQ(Server->Dump(), before);
}

// FIDs travel as bound values: whatever they hold, the statements find nothing and change nothing.
TEST_P(PrintFilesTest, HostileFidsAreBoundValues)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1"});
    Server->AddPage("JOHN", "F1", 1, {{" ", "Rad"}});
    TPrintFiles &files = Model("JOHN");
    ASSERT_EQ(files.Count(), 1);
    const std::string before = Server->Dump();
    // The FIDs hold quotes, comments, statement breaks, wildcards, a name of a placeholder, line
    // breaks and 300 characters.
    const std::string fids[] = {
        "' or '1'='1",
        "F1' --",
        "F1'; delete from CATALOG; --",
        "F1\" --",
        "F1' or FID like '%",
        "%",
        "F1 OR 1=1",
        "F1''",
        "\\' or 1=1 --",
        std::string(300, 'F'),
        ":FID",
        "F1\r\nsql delete from CATALOG\r\n",
        "?",
    };
    for (const std::string &fid : fids) {
        SCOPED_TRACE(fid);
        const TCatalogRecord record = OneFileRecord(fid);
        TPrintFile document(&files, record);
        const std::size_t sent = StatementCount();
        // The status update runs and matches no catalog row.
        files.SetStatus(document, "V");
        EXPECT_EQ(document.GetPage(0).RowCount(), 0);
        // The catalog delete finds nothing, so the delete is refused, naming the FID as given.
        EXPECT_TRUE(FailsWith<EDatabaseError>([&] { files.Delete(&document); },
            "Print file " + document.FID() + " is no longer in the queue of JOHN; nothing was deleted"));
        // Each statement is sent and runs: update, page select and catalog delete, three in all.
        EXPECT_EQ(StatementCount(), sent + 3) << "update, page select and the catalog delete";
    }
    EXPECT_EQ(Server->Dump(), before);
    // JOHN's own document is still listed.
    EXPECT_EQ(files.Count(), 1);
}

// A NUL byte ends the statement on the server; the literal it stands in is then left open, so every
// statement fails there instead of running a shortened condition.
TEST_P(PrintFilesTest, FidWithANulByteFailsOnTheServerAndChangesNothing)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1"});
    Server->AddPage("JOHN", "F1", 1, {{" ", "Rad"}});
    TPrintFiles &files = Model("JOHN");
    ASSERT_EQ(files.Count(), 1);
    const std::string before = Server->Dump();
    // The length of 15 keeps the bytes after the NUL in the FID.
    TPrintFile document(&files, OneFileRecord(std::string("F1\0' or '1'='1", 15)));
    // What each database says of the statement cut short at the NUL, in its own words.
    const std::string refused
        = BackendError("unrecognized token: \"'F1\"", "unterminated quoted string at or near \"'F1\"");
    EXPECT_TRUE(FailsWith<EODBCError>([&] { files.SetStatus(document, "V"); }, refused));
    // psqlODBC sends a query together with the fetch of its cursor, which the open literal swallows too.
    try {
        document.GetPage(0);
        ADD_FAILURE() << "the page select ran";
    } catch (const EODBCError &error) {
        // For PostgreSQL only the message up to and including 'F1 is compared; SQLite's message is
        // compared whole.
        const std::string open
            = GetParam() == TBackend::SQLite ? refused : refused.substr(0, refused.find("'F1") + 3);
        EXPECT_TRUE(std::string(error.what()).starts_with(open)) << error.what();
    }
    // The delete fails the same way, before removing anything.
    EXPECT_TRUE(FailsWith<EODBCError>([&] { files.Delete(&document); }, refused));
    EXPECT_EQ(Server->Dump(), before);
}

// What poppler's tools say of a PDF file: they fail on anything that is not a valid document.
class PdfExportTest : public PrintFilesTest
{
protected:
    std::string Tool(const std::vector<std::string> &args)
    {
        // The tool runs in the test's directory; its output is returned and a nonzero exit is a
        // failure.
        const test::TRun run = test::RunProgram(Dir.File(""), args);
        EXPECT_EQ(run.ExitCode, 0) << args[0] << ": " << run.Err;
        return run.Out;
    }
    std::string Info(const std::string &pdf) { return Tool({"pdfinfo", pdf}); }
    std::string PageText(const std::string &pdf, int page)
    {
        const std::string number = std::to_string(page);
        return Tool({"pdftotext", "-enc", "UTF-8", "-raw", "-f", number, "-l", number, pdf, "-"});
    }
    // The trimmed rest of the line after "key:", or empty when there is no such line.
    static std::string InfoLine(const std::string &info, const std::string &key)
    {
        const std::size_t start = info.find(key + ":");
        if (start == std::string::npos)
            return "";
        const std::size_t end = info.find('\n', start);
        return Trim(info.substr(start + key.size() + 1, end - start - key.size() - 1));
    }
    struct TWordBox
    {
        double XMin = -1, YMin = -1, XMax = -1, YMax = -1;
    };
    // The box pdftotext -bbox gives for the first `word`, in points from the top left.
    static TWordBox WordBox(const std::string &boxes, const std::string &word)
    {
        TWordBox box;
        // The first word element with exactly this text; the search for its start goes back from
        // there.
        const std::size_t end = boxes.find(">" + word + "</word>");
        const std::size_t start = boxes.rfind("<word", end);
        if (end == std::string::npos || start == std::string::npos) {
            ADD_FAILURE() << "no word " << word << " in " << boxes;
            return box;
        }
        const auto attribute = [&](const std::string &name) {
            const std::size_t at = boxes.find(name + "=\"", start);
            // An attribute after the word's end belongs to another element, so it counts as
            // missing and gives -1.
            return at < end ? std::stod(boxes.substr(at + name.size() + 2)) : -1.0;
        };
        box = {attribute("xMin"), attribute("yMin"), attribute("xMax"), attribute("yMax")};
        return box;
    }
    test::TModelTempDir Dir;
};

TEST_P(PdfExportTest, EmptyDocumentGivesAValidPdfWithOneBlankPage)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = 0});
    TPrintFile &document = *Model("JOHN").Items(0);
    const std::string pdf = Dir.File("empty.pdf");
    std::ofstream(pdf) << "what was there before";
    // A document of no pages still gives a PDF of one blank page, replacing the earlier file.
    SaveToFile(document, pdf, sfPdf);
    const std::string info = Info(pdf);
    EXPECT_EQ(InfoLine(info, "Pages"), "1");
    EXPECT_EQ(Trim(PageText(pdf, 1)), "");
}

// More than 55 lines to the page does not fit across A4 at the archive's line heights.
TEST_P(PdfExportTest, PdfPageOrientationFollowsTheDocumentsLineCount)
{
    struct TCase
    {
        int Lines;
        std::string PageSize;
    };
    // 56 and 66 lines give portrait A4, 55 landscape, its width and height swapped.
    const std::vector<TCase> cases {{56, "595.276 x 841.89 pts (A4)"}, {55, "841.89 x 595.276 pts (A4)"},
        {66, "595.276 x 841.89 pts (A4)"}};
    for (const TCase &c : cases) {
        const std::string fid = "F" + std::to_string(c.Lines);
        Server->Add(TDocument {.User = "JOHN", .Fid = fid, .Lines = c.Lines, .Pages = 2});
        Server->AddPage("JOHN", fid, 1, {{"1", "Sida 1"}});
        Server->AddPage("JOHN", fid, 2, {{"1", "Sida 2"}});
    }
    TPrintFiles &files = Model("JOHN");
    ASSERT_EQ(files.Count(), 3);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Lines);
        const std::string fid = "F" + std::to_string(c.Lines);
        const std::vector<std::string> fids = Fids(files);
        // The documents are looked up by FID, since their order in the listing is not fixed by
        // these cases.
        const auto at = std::find(fids.begin(), fids.end(), fid);
        ASSERT_NE(at, fids.end());
        TPrintFile &document = *files.Items(static_cast<int>(at - fids.begin()));
        const std::string pdf = Dir.File(fid + ".pdf");
        WritePdfFile(document, pdf);
        const std::string info = Info(pdf);
        EXPECT_EQ(InfoLine(info, "Pages"), "2");
        EXPECT_EQ(InfoLine(info, "Page size"), c.PageSize);
    }
}

TEST_P(PdfExportTest, PdfHoldsThePageTextsWithTheCodePagesCharactersAndTheJobsInformation)
{
    // The archive holds its text as UTF-8; the gateway hands it over in Windows-1252.
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = 2, .JobText = "Kundlista åäö"});
    Server->AddPage(
        "JOHN", "F1", 1, {{"1", "Kund 17 Räksmörgås"}, {"0", "Summa 1.234,56 €"}, {" ", "ÅÄÖ é"}});
    Server->AddPage("JOHN", "F1", 2, {{"1", "Sida 2"}});
    TPrintFile &document = *Model("JOHN").Items(0);
    int reported = 0;
    document.OnProgress = [&](TPrintFile &) {
        ++reported;
    };
    const std::string pdf = Dir.File("kundlista.pdf");
    SaveToFile(document, pdf, sfPdf);
    EXPECT_EQ(reported, 2);

    const std::string first = PageText(pdf, 1);
    // The texts are compared as UTF-8, as pdftotext was asked to write them.
    EXPECT_NE(first.find("Kund 17 R\u00E4ksm\u00F6rg\u00E5s"), std::string::npos) << first;
    EXPECT_NE(first.find("Summa 1.234,56 \u20AC"), std::string::npos) << first;
    EXPECT_NE(first.find("\u00C5\u00C4\u00D6 \u00E9"), std::string::npos) << first;
    // 132 columns on portrait A4 less 14 points of margin each side: the font shrinks to 7 points
    // (a letter 4.2 points wide); lines stay 12 points apart at 6 lines per inch, measured from the
    // top margin.
    const std::string boxes = Tool({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"});
    const TWordBox kund = WordBox(boxes, "Kund");
    const TWordBox summa = WordBox(boxes, "Summa");
    EXPECT_DOUBLE_EQ(kund.XMin, 14);
    // "Kund" has four letters of 4.2 points each, 0.6 of the 7-point font.
    EXPECT_NEAR(kund.XMax - kund.XMin, 4 * 4.2, 0.01);
    EXPECT_DOUBLE_EQ(summa.XMin, 14);
    // The "0" control puts "Summa" two lines, 24 points, below "Kund".
    EXPECT_NEAR(summa.YMax - kund.YMax, 2 * 12, 0.01)
        << "the row after a double space stands two lines lower";
    // The first row lies inside the first line below the top margin.
    EXPECT_GT(kund.YMin, 14);
    EXPECT_LT(kund.YMax, 14 + 12 + 4);
    EXPECT_NE(PageText(pdf, 2).find("Sida 2"), std::string::npos);
    // Later pages keep the first page's font and margins.
    const TWordBox sida = WordBox(Tool({"pdftotext", "-bbox", "-f", "2", "-l", "2", pdf, "-"}), "Sida");
    EXPECT_DOUBLE_EQ(sida.XMin, 14);
    EXPECT_NEAR(sida.XMax - sida.XMin, 4 * 4.2, 0.01);
    // Page 2's first row stands at the height of page 1's.
    EXPECT_NEAR(sida.YMax, kund.YMax, 0.01);

    const std::string info = Info(pdf);
    // The title comes from the job text, the author from the user.
    EXPECT_EQ(InfoLine(info, "Title"), "Kundlista åäö");
    EXPECT_EQ(InfoLine(info, "Author"), "JOHN");
    EXPECT_EQ(InfoLine(info, "Creator"), "Lumora");
    EXPECT_NE(InfoLine(info, "CreationDate").find("2024"), std::string::npos) << info;
    EXPECT_EQ(InfoLine(info, "Pages"), "2");
}

// The archive's text reaches the PDF with its characters whatever code page the gateway sends it in.
TEST_P(PdfExportTest, PdfOfAnArchiveInAnotherCodePageKeepsItsCharacters)
{
    struct TCase
    {
        int CodePage;
        std::string Row; // what the archive holds, as UTF-8
    } const cases[] = {
        {28605, "Räksmörgås ÅÄÖ 1.234,56 €"},
        {850, "Räksmörgås ÅÄÖ é"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.CodePage);
        const std::string codePage = "CodePage=" + std::to_string(c.CodePage) + "\r\n";
        // The manager is shut down before the server is replaced, so the next model connects to
        // the new server.
        ShutDownDatabaseManager();
        ResetDatabaseManager();
        Server = std::make_unique<TArchiveServer>(GetParam(), codePage);
        // Server and client are both configured for the case's code page.
        Server->WriteClientConfig(codePage);
        ::setenv("LUMORA_CONFIG", Server->ClientConfig().c_str(), 1);
        Server->Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = 1, .JobText = "Kundlista åäö"});
        Server->AddPage("JOHN", "F1", 1, {{"1", c.Row}});
        TPrintFile &document = *Model("JOHN").Items(0);
        ASSERT_EQ(document.CodePage(), c.CodePage);
        // The gateway's bytes differ from the text converted to the default code page, so the PDF
        // can only be right if the document's code page is used.
        ASSERT_NE(document.GetPage(0).Rows(0).Text(), Utf8ToCodePage(c.Row))
            << "the bytes must differ from 1252";
        const std::string pdf = Dir.File(std::to_string(c.CodePage) + ".pdf");
        SaveToFile(document, pdf, sfPdf);
        EXPECT_NE(PageText(pdf, 1).find(c.Row), std::string::npos) << PageText(pdf, 1);
        EXPECT_EQ(InfoLine(Info(pdf), "Title"), "Kundlista åäö");
    }
}

TEST_P(PdfExportTest, SaveToFileWritesEachStorageFormat)
{
    Server->Add(TDocument {.User = "JOHN", .Fid = "F1", .Pages = 1});
    Server->AddPage("JOHN", "F1", 1, {{"1", "Kund 17"}});
    TPrintFile &document = *Model("JOHN").Items(0);
    SaveToFile(document, Dir.File("f.spl"), sfSpool);
    // The spool format writes the control character before each row's text.
    EXPECT_EQ(FileBytes(Dir.File("f.spl")), "1Kund 17\r\n");
    SaveToFile(document, Dir.File("f.txt"), sfText);
    EXPECT_EQ(FileBytes(Dir.File("f.txt")), "Kund 17\r\n");
    SaveToFile(document, Dir.File("f.pdf"), sfPdf);
    // The PDF format writes a file with the PDF header.
    EXPECT_TRUE(FileBytes(Dir.File("f.pdf")).starts_with("%PDF-"));
}

TEST_P(PdfExportTest, FailedPdfSaveLeavesThePreviousFile)
{
    AddTwoRangeDocument(*Server);
    TPrintFile &document = *Model("JOHN").Items(0);
    const std::string target = Dir.File("faktura.pdf");
    std::ofstream(target) << "the previous file";
    int reported = 0;
    // The row table is dropped once PageRangeSize + 1 pages are reported, so the PDF write fails.
    document.OnProgress = [&](TPrintFile &) {
        if (++reported == PageRangeSize + 1)
            Server->Execute("DROP TABLE IF EXISTS \"JOHN\"");
    };
    EXPECT_TRUE(FailsWith<EODBCError>([&] { WritePdfFile(document, target); }, NoSuchTable("JOHN")));
    // The failed PDF write leaves the earlier file as it was.
    EXPECT_EQ(FileBytes(target), "the previous file");
}

// Each suite runs once for every backend, named by BackendParamName.
INSTANTIATE_TEST_SUITE_P(
    Backends, PrintFilesTest, ::testing::ValuesIn(test::AllBackends), test::BackendParamName);
INSTANTIATE_TEST_SUITE_P(
    Backends, TextExportTest, ::testing::ValuesIn(test::AllBackends), test::BackendParamName);
INSTANTIATE_TEST_SUITE_P(
    Backends, PdfExportTest, ::testing::ValuesIn(test::AllBackends), test::BackendParamName);

} // namespace
} // namespace lumora
