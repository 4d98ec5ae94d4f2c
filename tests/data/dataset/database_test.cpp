// The database's connect/disconnect protocol, login, transactions and the name list, over a recording driver.
#include "data/dataset/csDatabase.h"
#include "data/dataset/csLogin.h"

#include "platform/core/AppServices.h"
#include "platform/core/StrUtils.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumora {
namespace {

using test::FailsWith;

// Records the driver calls a database makes; no gateway behind it.
class TRecordingDriver : public TcsCustomSQLDriver
{
public:
    // Each driver call is logged in order as text, and the tests compare the whole list.
    std::vector<std::string> Calls;
    // InTransaction reports this flag. Only Transaction(0) sets it; any other kind clears it.
    bool Open = false;
    // When set, Connect still logs its call and then throws EODBCError, which the failed-connect
    // test relies on.
    bool FailConnect = false;

    void Disconnect() override { Calls.push_back("Disconnect"); }
    void Connect() override
    {
        Calls.push_back("Connect");
        if (FailConnect)
            throw EODBCError("gateway down");
    }
    void Transaction(int kind) override
    {
        Calls.push_back("Transaction " + IntToStr(kind));
        // In the transaction test, a start must log as "Transaction 0" and the rollback done on
        // close as "Transaction 2".
        Open = kind == 0;
    }
    bool InTransaction() override { return Open; }
    void GetIndexFieldNames(const std::string &, const std::string &, TStringList &) override { }
    void GetIndexNames(const std::string &, TStringList &) override { }
    void GetTableNames(const std::string &, TStringList &) override { }
    void GetDatabaseNames(TStringList &) override { }
    int Execute(const std::string &statement, const TParams *, TcsDataset *) override
    {
        Calls.push_back("Execute " + statement);
        // The fixed 3 lets the execute test check that Database.Execute passes the driver's result
        // through unchanged.
        return 3;
    }
    bool FetchRow(TcsDataset &, std::string &) override { return false; }
    void ReleaseClient(std::unique_ptr<TODBCClient> &client) override { client.reset(); }
    std::unique_ptr<TODBCClient> AcquireClient() override { return nullptr; }
};

// Counts wait-cursor brackets so that a test sees them balanced.
class TCursorCounter : public IAppServices
{
public:
    // Depth counts the brackets still open, so it must be back at 0 after each test, even when
    // connecting throws. Shown counts every Begin.
    int Depth = 0;
    int Shown = 0;
    void BeginWaitCursor(TWaitCursor kind) override
    {
        // Every bracket the database opens must ask for the SQL wait cursor.
        EXPECT_EQ(kind, TWaitCursor::SQLWait);
        ++Depth;
        ++Shown;
    }
    void EndWaitCursor() override { --Depth; }
};

class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Attaching the driver here is the step that must pass it the default pool size of 5, as
        // PoolSizeReachesTheDriver checks.
        Database.SetDriver(&Driver);
        // With no prompt, Open goes straight to the driver unless a test turns the prompt on.
        Database.LoginPrompt = false;
        Database.BeforeConnect = [this](void *) {
            Events.push_back("BeforeConnect");
        };
        Database.AfterConnect = [this](void *) {
            Events.push_back("AfterConnect");
        };
        Database.BeforeDisconnect = [this](void *) {
            Events.push_back("BeforeDisconnect");
        };
        Database.AfterDisconnect = [this](void *) {
            Events.push_back("AfterDisconnect");
        };
        // TearDown resets both globals, because the cursor counter and any test-local login hook
        // are destroyed with the fixture or the test.
        SetAppServices(&Cursor);
    }
    void TearDown() override
    {
        SetAppServices(nullptr);
        SetLoginHook(nullptr);
    }

    TRecordingDriver Driver;
    TcsCustomDatabase Database;
    std::vector<std::string> Events;
    TCursorCounter Cursor;
};

TEST_F(DatabaseTest, ConnectsAndDisconnectsWithEventsInOrder)
{
    Database.SetConnected(true);
    // The second SetConnected(true) must do nothing, so Connect, the events and Shown each appear
    // only once.
    Database.SetConnected(true);
    EXPECT_TRUE(Database.Connected());
    Database.Close();
    EXPECT_FALSE(Database.Connected());
    EXPECT_EQ(Events,
        (std::vector<std::string> {"BeforeConnect", "AfterConnect", "BeforeDisconnect", "AfterDisconnect"}))
        << "setting the same value twice must do nothing";
    EXPECT_EQ(Driver.Calls, (std::vector<std::string> {"Connect", "Disconnect"}));
    EXPECT_EQ(Cursor.Shown, 1);
    EXPECT_EQ(Cursor.Depth, 0);
}

TEST_F(DatabaseTest, OnLoginCancelFiresBothEventsAndConnectsNothing)
{
    // Setting cancel must still fire Before and After connect, but must never reach the driver's
    // Connect.
    Database.OnLogin = [](TcsCustomDatabase &, bool &cancel) {
        cancel = true;
    };
    Database.Open();
    EXPECT_FALSE(Database.Connected());
    EXPECT_EQ(Events, (std::vector<std::string> {"BeforeConnect", "AfterConnect"}));
    EXPECT_TRUE(Driver.Calls.empty());
}

TEST_F(DatabaseTest, LoginPromptAsksTheHookAndADeclineIsSilent)
{
    Database.LoginPrompt = true;
    Database.Params().SetValue("Server", "gw");
    Database.Params().SetValue("DBQ", "LUMORA");
    // No login hook is installed at this point, so the default declines and Open must end in a
    // silent EAbort.
    EXPECT_TRUE(FailsWith<EAbort>([&] { Database.Open(); }, "Operation aborted"))
        << "the quiet default declines: a silent abort";
    EXPECT_FALSE(Database.Connected());

    struct TAnswering : ILoginHook
    {
        // Records what the database offers: the Server and DBQ params must arrive as Server and
        // Database, and the answers must be stored as UID and PWD.
        TLoginValues Seen;
        bool AskLogin(TLoginValues &values) override
        {
            Seen = values;
            values.UserId = "ANNA";
            values.Password = "secret";
            return true;
        }
    } hook;
    SetLoginHook(&hook);
    Database.Open();
    EXPECT_TRUE(Database.Connected());
    EXPECT_EQ(hook.Seen.Server, "gw");
    EXPECT_EQ(hook.Seen.Database, "LUMORA");
    EXPECT_EQ(Database.Params().Values("UID"), "ANNA");
    EXPECT_EQ(Database.Params().Values("PWD"), "secret");
}

TEST_F(DatabaseTest, AFailedConnectLeavesItDisconnectedAndTheCursorRestored)
{
    Driver.FailConnect = true;
    // The driver logs Connect and then throws; Depth 0 afterwards shows the wait-cursor bracket
    // was closed despite the exception.
    EXPECT_TRUE(FailsWith<EODBCError>([&] { Database.Open(); }, "gateway down"));
    EXPECT_FALSE(Database.Connected());
    EXPECT_EQ(Cursor.Depth, 0);
}

TEST_F(DatabaseTest, NoDriverIsAnError)
{
    // This database never had SetDriver called, unlike the fixture's Database.
    TcsCustomDatabase bare;
    bare.LoginPrompt = false;
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { bare.Open(); }, "Database has no driver defined"));
}

TEST_F(DatabaseTest, TransactionsCheckStateWithTheirMessages)
{
    struct TCase
    {
        const char *Fault;
        std::function<void()> Call;
        const char *Message;
    };
    // All three calls run before Open and must fail with the same closed-database message.
    const TCase closed[] = {
        {"start on a closed database", [&] { Database.StartTransaction(); },
            "Operation invalid on closed database"},
        {"commit on a closed database", [&] { Database.Commit(); }, "Operation invalid on closed database"},
        {"in-transaction on a closed one", [&] { Database.InTransaction(); },
            "Operation invalid on closed database"},
    };
    for (const TCase &c : closed)
        EXPECT_TRUE(FailsWith<EDatabaseError>(c.Call, c.Message)) << c.Fault;

    Database.Open();
    // Once connected but with no transaction, Commit and Rollback each get their own message.
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { Database.Commit(); }, "No transaction active."));
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { Database.Rollback(); }, "No transaction active."));
    Database.StartTransaction();
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { Database.StartTransaction(); },
        "Transaction already started. Must Commit or Rollback before starting new transaction."));
    Database.Close();
    // Closing with a transaction still open must log the rollback (kind 2) before Disconnect.
    EXPECT_EQ(
        Driver.Calls, (std::vector<std::string> {"Connect", "Transaction 0", "Transaction 2", "Disconnect"}))
        << "disconnecting must roll an open transaction back first";
}

TEST_F(DatabaseTest, ExecuteConnectsOnDemandAndPassesTheTraceHandler)
{
    std::vector<std::string> trace;
    Database.OnTraceSQL = [&](const std::string &text) {
        trace.push_back(text);
    };
    // Execute on a closed database must connect first and then return the driver's fixed 3.
    EXPECT_EQ(Database.Execute("delete from T"), 3);
    EXPECT_TRUE(Database.Connected());
    // Execute must have handed OnTraceSQL to the driver's TraceEvent, so calling that with "x" has
    // to reach this test's handler.
    ASSERT_TRUE(Driver.TraceEvent);
    Driver.TraceEvent("x");
    EXPECT_EQ(trace, std::vector<std::string> {"x"});
    EXPECT_EQ(Cursor.Depth, 0);
}

TEST_F(DatabaseTest, OnlyTheMainThreadShowsTheWaitCursor)
{
    Database.Open();
    const int shown = Cursor.Shown;
    // The worker's Execute must leave Shown unchanged, while the Execute on this thread must raise
    // it by exactly one.
    std::thread worker([&] { Database.Execute("update T set A = 1"); });
    worker.join();
    EXPECT_EQ(Cursor.Shown, shown) << "another thread must not touch the screen cursor";
    Database.Execute("update T set A = 2");
    EXPECT_EQ(Cursor.Shown, shown + 1);
    EXPECT_EQ(Cursor.Depth, 0);
}

TEST_F(DatabaseTest, PoolSizeReachesTheDriver)
{
    EXPECT_EQ(Driver.PoolSize(), 5) << "attaching passes the default size";
    Database.SetConnectionPoolSize(2);
    EXPECT_EQ(Driver.PoolSize(), 2);
}

TEST(GlobalDatabaseList, NamesAreUniqueAndFoundWithoutCase)
{
    TcsDatabase first;
    first.SetName("ArchiveDb");
    // Lookup ignores case, so "ARCHIVEDB" finds "ArchiveDb".
    EXPECT_EQ(TGlobalDatabaseList::Instance().FindDatabase("ARCHIVEDB"), &first);
    {
        TcsDatabase second;
        second.SetName("archivedb");
        // "archivedb" clashes with "ArchiveDb" when case is ignored, so the expected name gets a 2
        // appended.
        EXPECT_EQ(second.DataBaseName(), "archivedb2") << "a taken name gets the count plus one appended";
        EXPECT_EQ(TGlobalDatabaseList::Instance().FindDatabase("ARCHIVEDB2"), &second);

        second.SetDataBaseName("ArchiveDB");
        // A name that matches another database when case is ignored is refused with no error, and
        // the old name stays.
        EXPECT_EQ(second.DataBaseName(), "archivedb2") << "a taken name is refused silently";
        second.SetDataBaseName("Other");
        EXPECT_EQ(second.DataBaseName(), "Other");
        EXPECT_EQ(TGlobalDatabaseList::Instance().FindDatabase("other"), &second);
        // After the rename, the old generated name must no longer be registered.
        EXPECT_EQ(TGlobalDatabaseList::Instance().FindDatabase("archivedb2"), nullptr);
    }
    EXPECT_EQ(TGlobalDatabaseList::Instance().FindDatabase("Other"), nullptr) << "destroying unregisters";
}

TEST(TcsDatabaseTest, ChangingTheGatewayDisconnectsOnlyForANewValue)
{
    TcsDatabase database;
    database.LoginPrompt = false;
    database.ReadOnly = true; // connects without a gateway connection
    database.SetRemoteGateway("127.0.0.1");
    database.SetRemoteDatasource("LUMORA");
    database.Open();
    ASSERT_TRUE(database.Connected());
    // The same gateway value keeps the connection. A new datasource disconnects and is stored as
    // the DBQ param.
    database.SetRemoteGateway("127.0.0.1");
    EXPECT_TRUE(database.Connected()) << "the same value must leave the connection alone";
    database.SetRemoteDatasource("OTHER");
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(database.Params().Values("DBQ"), "OTHER");
    // 8888 and 30 are the socket driver values this test expects.
    EXPECT_EQ(database.SocketDriver().Port, 8888);
    EXPECT_EQ(database.SocketDriver().Timeout, 30);
}

TEST(TcsDatasetTest, NamesAndStatementsAreCheckedBeforeAnyGatewayWork)
{
    TcsDataset query;
    query.SetDataBaseName("NoSuchDatabase");
    // An empty statement must be reported before the unknown database name, and whitespace-only
    // SQL counts as empty. Only once a statement is given does the name lookup fail, and the
    // dataset must stay inactive.
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { query.Open(); }, "No statement in query"));
    query.SetSQL("  \r\n ");
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { query.ExecSQL(); }, "No statement in query"));
    query.SetSQL("select 1");
    EXPECT_TRUE(FailsWith<EDatabaseError>([&] { query.Open(); }, "Database 'NoSuchDatabase' not found"));
    EXPECT_FALSE(query.Active());

    TcsDataset master;
    TcsDataset detail;
    detail.SetDataSource(&master);
    // detail already takes master as its source, so linking master to detail would close a loop;
    // linking a dataset to itself is refused too.
    EXPECT_TRUE(
        FailsWith<EDatabaseError>([&] { master.SetDataSource(&detail); }, "Recursive datalinks not allowed"));
    EXPECT_TRUE(
        FailsWith<EDatabaseError>([&] { detail.SetDataSource(&detail); }, "Recursive datalinks not allowed"));
}

TEST(TcsDatasetTest, BookmarksCompareByRecordNumber)
{
    struct TCase
    {
        const char *Fault;
        TcsDataset::TBookmark A, B;
        int Result;
    };
    // Bookmarks hold optional record numbers and compare numerically, giving -1, 0 or 1. A missing
    // bookmark (nullopt) sorts before any number, and two missing ones are equal.
    const TCase cases[] = {
        {"256 sorts after 1 (not bytewise)", 256, 1, 1},
        {"1 before 256", 1, 256, -1},
        {"equal numbers", 7, 7, 0},
        {"a missing bookmark sorts first", std::nullopt, 1, -1},
        {"any bookmark after a missing one", 1, std::nullopt, 1},
        {"two missing ones are equal", std::nullopt, std::nullopt, 0},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TcsDataset::CompareBookmarks(c.A, c.B), c.Result) << c.Fault;
}

} // namespace
} // namespace lumora
