// The database manager against the real gateway server over loopback, on a SQLite archive, with its
// configuration, registry and environment in temporary folders.
#include "data/services/dbServices.h"

#include "data/dataset/csTables.h"
#include "platform/core/AppServices.h"
#include "platform/core/Exceptions.h"
#include "platform/core/SettingsStore.h"
#include "platform/core/StrUtils.h"
#include "tests/support/ExpectError.h"
#include "tests/support/FakeGateway.h"
#include "tests/support/ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::FailsWith;
using test::TServerProcess;

// What the manager asks of the user interface, in the order it asked.
class TRecordingServices : public IAppServices
{
public:
    // The prefix keeps error texts and Terminate calls in one ordered list, so a test can check
    // both their order and their count.
    void ShowError(const std::string &message) override { Calls.push_back("ShowError:" + message); }
    void Terminate() override { Calls.push_back("Terminate"); }
    std::vector<std::string> Calls;
};

// A fresh folder below /tmp, removed with the object.
class TTempFolder
{
public:
    TTempFolder()
    {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/dbservices_test_XXXXXX";
        const char *dir = ::mkdtemp(pattern);
        if (!dir)
            throw std::runtime_error("mkdtemp failed");
        FPath = dir;
    }
    ~TTempFolder()
    {
        // The error_code overload keeps the destructor from throwing when the folder is already
        // gone.
        std::error_code ignored;
        fs::remove_all(FPath, ignored);
    }
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;
    // Joins a name onto the folder and returns the full path as a string, as file-taking calls
    // below expect.
    std::string operator/(const std::string &name) const { return (FPath / name).string(); }
    const fs::path &Path() const { return FPath; }

private:
    fs::path FPath;
};

void WriteFile(const std::string &name, const std::string &text)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next line runs.
    std::ofstream(name, std::ios::binary) << text;
}

// Sets an environment variable for the object's lifetime (or removes it), restoring what was there.
class TEnvironmentValue
{
public:
    TEnvironmentValue(std::string name, const std::optional<std::string> &value)
        : FName(std::move(name))
    {
        // A null from getenv means the variable was unset. FOld then stays empty, and the
        // destructor removes the variable again.
        if (const char *old = std::getenv(FName.c_str()))
            FOld = old;
        Set(value);
    }
    ~TEnvironmentValue() { Set(FOld); }
    TEnvironmentValue(const TEnvironmentValue &) = delete;
    TEnvironmentValue &operator=(const TEnvironmentValue &) = delete;
    // An empty optional removes the variable; a value, even an empty string, sets it and
    // overwrites any old value.
    void Set(const std::optional<std::string> &value)
    {
        if (value)
            ::setenv(FName.c_str(), value->c_str(), 1);
        else
            ::unsetenv(FName.c_str());
    }

private:
    std::string FName;
    std::optional<std::string> FOld;
};

// A loopback port on which nothing listens: connecting is refused at once.
int ClosedPort()
{
    // Binding to port 0 lets the system pick a free port, and getsockname reads which one. Closing
    // the socket without listening leaves a port on which connections are refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// Accepts connections on a loopback port and closes each at once, counting them: it shows whether the
// manager went to the gateway at all, and answers so that the client fails without waiting.
class TCountingListener
{
public:
    TCountingListener()
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(FSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(FSocket, 8) != 0
            || ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        FPort = ntohs(address.sin_port);
        // poll waits at most 50 ms, so FStop is seen within that time and the join in the
        // destructor does not hang. Each accepted client is closed at once, so the manager's
        // client sees the connection end instead of waiting for a reply.
        FThread = std::thread([this] {
            while (!FStop) {
                pollfd ready {FSocket, POLLIN, 0};
                if (::poll(&ready, 1, 50) <= 0)
                    continue;
                const int client = ::accept(FSocket, nullptr, nullptr);
                if (client >= 0) {
                    // The counter is atomic because the test thread reads it through Connections
                    // while this thread writes it.
                    ++FConnections;
                    ::close(client);
                }
            }
        });
    }
    ~TCountingListener()
    {
        // FStop must be set before join, or the loop would never end.
        FStop = true;
        FThread.join();
        ::close(FSocket);
    }
    TCountingListener(const TCountingListener &) = delete;
    TCountingListener &operator=(const TCountingListener &) = delete;
    int Port() const { return FPort; }
    int Connections() const { return FConnections; }

private:
    int FSocket = -1;
    int FPort = 0;
    std::atomic<int> FConnections {0};
    std::atomic<bool> FStop {false};
    std::thread FThread;
};

// The test of per-kind objects indexes its name arrays by each kind's numeric value.
constexpr TDatabaseKind AllKinds[]
    = {TDatabaseKind::dbIBM, TDatabaseKind::dbSQL, TDatabaseKind::dbOpen, TDatabaseKind::dbSPL};

class DatabaseManagerTest : public ::testing::Test
{
protected:
    // One gateway process and one SQLite archive serve the whole suite. The written configuration
    // maps the data source ARKIV to the archive file and adds two CustomData lines, DB and Title.
    // Any failure is kept in StartError, so that every test then fails in SetUp with the reason
    // instead of the suite aborting.
    static void SetUpTestSuite()
    {
        ServerFolder = std::make_unique<TTempFolder>();
        const std::string archive = *ServerFolder / "archive.db";
        const std::string config = *ServerFolder / "odbcserver.ini";
        WriteFile(config,
            test::ArchiveServerConfig(archive, {},
                "ARKIV=DRIVER={SQLite3};Database=" + archive + ";NoCreat=1;\r\n[CustomData]\r\nDB=ARKIV\r\n"
                    + "Title=Test archive\r\n"));
        WriteFile(*ServerFolder / "archive.sql",
            "create table CATALOG (FID integer primary key, NAME varchar(10));\n"
            "insert into CATALOG values (1, 'Faktura'), (2, 'Huvudbok');\n");
        try {
            // The sqlite3 tool builds the table from the script; any nonzero exit status counts as
            // failure.
            const std::string command = "sqlite3 " + archive + " < " + (*ServerFolder / "archive.sql");
            if (std::system(command.c_str()) != 0)
                throw std::runtime_error("sqlite3 could not build the archive");
            Server = std::make_unique<TServerProcess>(ODBCSERVER_EXECUTABLE, config);
        } catch (const std::exception &error) {
            StartError = error.what();
        }
    }

    // The server is stopped before its folder, which holds the archive and configuration it uses,
    // is removed.
    static void TearDownTestSuite()
    {
        Server.reset();
        ServerFolder.reset();
    }

    // GTEST_FAIL returns from SetUp, so the test body is skipped. ShutDown followed by Reset gives
    // each test a fresh manager, whatever an earlier test left.
    void SetUp() override
    {
        if (!StartError.empty())
            GTEST_FAIL() << "no server or archive: " << StartError;
        // The recording services are installed before any manager exists, so every error the
        // manager shows lands in Services.Calls.
        SetAppServices(&Services);
        ShutDownDatabaseManager();
        ResetDatabaseManager();
    }

    void TearDown() override
    {
        ShutDownDatabaseManager();
        ResetDatabaseManager();
        // The attacher and services are removed because their lambdas and objects belong to this
        // test's fixture, which is about to be destroyed.
        SetSqlLogAttacher(nullptr);
        SetAppServices(nullptr);
    }

    // The configuration file of the next manager; no text means no file at all.
    void UseConfig(const std::optional<std::string> &text)
    {
        // The variable is pointed at the file even when none is written, so the manager sees a
        // named but missing file.
        const std::string name = Folder / "Lumora.ini";
        if (text)
            WriteFile(name, *text);
        Config.Set(name);
    }

    // The server was started on a port of its own; the address joins it to loopback as host:port.
    static std::string ServerAddress() { return "127.0.0.1:" + IntToStr(Server->Port()); }

    void WriteRegistryDatasource(const std::string &name)
    {
        TSettingsStore store;
        // The true argument creates the key when it is missing, so the data-source name can be
        // written into an empty registry.
        ASSERT_TRUE(store.OpenKey("\\Software\\BRASTA", true));
        store.WriteString("Current_iSeries_db_Name", name);
    }

    static inline std::unique_ptr<TTempFolder> ServerFolder;
    static inline std::unique_ptr<TServerProcess> Server;
    static inline std::string StartError;

    TTempFolder Folder;
    // Home is declared before Registry, whose initializer reads Home.Path(). Members are built in
    // declaration order, so Home exists first.
    TTempFolder Home;
    // The registry of this test is a file of its own, empty at the start.
    TEnvironmentValue Registry {"XDG_CONFIG_HOME", Home.Path().string()};
    // Both variables start unset, so nothing from the surrounding environment reaches the manager;
    // their destructors restore the old values.
    TEnvironmentValue Config {"LUMORA_CONFIG", std::nullopt};
    TEnvironmentValue BlobPassword {"LUMORA_BLOB_PWD", std::nullopt};
    TRecordingServices Services;
};

TEST_F(DatabaseManagerTest, ConfigurationValuesAndTheirDefaults)
{
    struct TCase
    {
        const char *Fault;
        std::optional<std::string> Ini;
        const char *Gateway; // dbIBM, dbSQL and dbSPL
        const char *OpenGateway;
        const char *SQLSource;
        const char *OpenSource;
        bool DebugSQL;
    };
    // The expected values are what the code is held to, whatever a Fault text says. A set address
    // is trimmed of blanks and quotes, and an empty one stays empty for both gateways. Empty
    // data-source keys fall back to the defaults. DebugSQL is on for 1 and 7 and off for 0 and
    // "yes".
    const TCase cases[] = {
        {"no file: every default", std::nullopt, "127.0.0.1", "127.0.0.1", "DIREDI", "DRIFT", false},
        {"empty file: every default", "", "127.0.0.1", "127.0.0.1", "DIREDI", "DRIFT", false},
        {"blanks around the address kept", "[Lumora]\r\nODBCServer=  10.1.2.3  \r\n", "10.1.2.3", "10.1.2.3",
            "DIREDI", "DRIFT", false},
        {"blanks inside quotes kept",
            "[Lumora]\r\nODBCServer=\" 10.1.2.3 \"\r\n[OpenServer]\r\nServer=' gw2 '\r\n", "10.1.2.3", "gw2",
            "DIREDI", "DRIFT", false},
        {"empty address replaced by the default", "[Lumora]\r\nODBCServer=\r\n", "", "", "DIREDI", "DRIFT",
            false},
        {"OpenServer's own server ignored", "[lumora]\r\nodbcserver=gw1\r\n[OpenServer]\r\nServer= gw2 \r\n",
            "gw1", "gw2", "DIREDI", "DRIFT", false},
        {"data source keys ignored",
            "[BlobServer]\r\nDatabase=BLOBS\r\n[OpenServer]\r\nDatabase=OPEN\r\n[System]\r\nDebugSQL=1\r\n",
            "127.0.0.1", "127.0.0.1", "BLOBS", "OPEN", true},
        {"empty data source keys not defaulted", "[BlobServer]\r\nDatabase=\r\n[OpenServer]\r\nDatabase=\r\n",
            "127.0.0.1", "127.0.0.1", "DIREDI", "DRIFT", false},
        {"DebugSQL 7 read as off", "[System]\r\nDebugSQL=7\r\n", "127.0.0.1", "127.0.0.1", "DIREDI", "DRIFT",
            true},
        {"DebugSQL 0 read as on", "[System]\r\nDebugSQL=0\r\n", "127.0.0.1", "127.0.0.1", "DIREDI", "DRIFT",
            false},
        {"DebugSQL word read as on", "[System]\r\nDebugSQL=yes\r\n", "127.0.0.1", "127.0.0.1", "DIREDI",
            "DRIFT", false},
    };
    // Each case creates the manager anew after writing its file, then shuts it down, resets it and
    // deletes the file, so a following case without a file really has none.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Fault);
        UseConfig(c.Ini);
        TDatabaseManager &manager = dbManager();
        // ConfigFile is null exactly when no file exists at the configured path.
        EXPECT_EQ(manager.ConfigFile() != nullptr, c.Ini.has_value());
        EXPECT_EQ(manager.GetGatewayAddress(TDatabaseKind::dbIBM), c.Gateway);
        EXPECT_EQ(manager.GetGatewayAddress(TDatabaseKind::dbSQL), c.Gateway);
        EXPECT_EQ(manager.GetGatewayAddress(TDatabaseKind::dbSPL), c.Gateway);
        EXPECT_EQ(manager.GetGatewayAddress(TDatabaseKind::dbOpen), c.OpenGateway);
        EXPECT_EQ(manager.GetDatasourceName(TDatabaseKind::dbSQL), c.SQLSource);
        EXPECT_EQ(manager.GetDatasourceName(TDatabaseKind::dbOpen), c.OpenSource);
        // The SPL kind's data source is fixed and no setting changes it.
        EXPECT_EQ(manager.GetDatasourceName(TDatabaseKind::dbSPL), "LUMORA");
        EXPECT_EQ(manager.DebugSQL(), c.DebugSQL);
        ShutDownDatabaseManager();
        ResetDatabaseManager();
        fs::remove(Folder / "Lumora.ini");
    }
}

TEST_F(DatabaseManagerTest, TheArchiveCodePageComesFromTheConfiguration)
{
    struct TCase
    {
        const char *Fault;
        std::optional<std::string> Ini;
        int CodePage; // 0: refused
    } const cases[] = {
        {"no file must mean the Windows code page", std::nullopt, 1252},
        {"no key must mean the Windows code page", "[Lumora]\r\nODBCServer=1.2.3.4\r\n", 1252},
        {"the setting must be read", "[lumora]\r\ncodepage=850\r\n", 850},
        {"a code page that cannot be converted must be refused", "[Lumora]\r\nCodePage=932\r\n", 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Fault);
        UseConfig(c.Ini);
        if (c.CodePage != 0)
            EXPECT_EQ(dbManager().ArchiveCodePage(), c.CodePage);
        else
            EXPECT_TRUE(FailsWith<EConvertError>(
                [] { (void)dbManager().ArchiveCodePage(); }, "Code page 932 is not supported"));
        ShutDownDatabaseManager();
        ResetDatabaseManager();
        fs::remove(Folder / "Lumora.ini");
    }
}

TEST_F(DatabaseManagerTest, TheIBMDataSourceChainStopsAtTheFirstNameAndAsksTheGatewayOnlyLast)
{
    // Counting only counts connections and closes them; Real is the suite's gateway and answers;
    // Closed refuses every connection.
    enum class TGateway { Counting, Real, Closed };
    struct TCase
    {
        const char *Fault;
        const char *Preset;
        const char *IniDatabase; // nullptr: no [iSeries] section
        const char *RegistryValue; // nullptr: no registry key at all
        TGateway Gateway;
        const char *Expected;
        int GatewayRequests; // with the counting listener
    };
    // By the expected values, the lookup order is the preset name, then a non-empty INI value,
    // then a non-empty registry value, and only then the gateway's DB entry. When the gateway
    // fails, or closes without answering, QS36F is used without an error. The last column says the
    // counting listener is contacted only when nothing earlier gives a name.
    const TCase cases[] = {
        {"preset not first", "LUMORA", "INIDB", "REGDB", TGateway::Counting, "LUMORA", 0},
        {"INI not before the registry", "", "INIDB", "REGDB", TGateway::Counting, "INIDB", 0},
        {"registry not read", "", nullptr, "REGDB", TGateway::Counting, "REGDB", 0},
        {"empty INI value taken", "", "", "REGDB", TGateway::Counting, "REGDB", 0},
        {"gateway's DB entry not used", "", nullptr, nullptr, TGateway::Real, "ARKIV", 0},
        {"empty registry value taken", "", "", "", TGateway::Real, "ARKIV", 0},
        {"gateway error not swallowed", "", nullptr, nullptr, TGateway::Closed, "QS36F", 0},
        {"no gateway request when nothing else names it", "", nullptr, nullptr, TGateway::Counting, "QS36F",
            1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Fault);
        TCountingListener listener;
        std::string address;
        switch (c.Gateway) {
        case TGateway::Counting:
            address = "127.0.0.1:" + IntToStr(listener.Port());
            break;
        case TGateway::Real:
            address = ServerAddress();
            break;
        case TGateway::Closed:
            address = "127.0.0.1:" + IntToStr(ClosedPort());
            break;
        }
        std::string ini = "[Lumora]\r\nODBCServer=" + address + "\r\n";
        if (c.IniDatabase)
            ini += std::string("[iSeries]\r\nDatabase=") + c.IniDatabase + "\r\n";
        UseConfig(ini);
        // Removing Home wipes the registry the previous case wrote, so a case without
        // RegistryValue starts with no key at all.
        fs::remove_all(Home.Path());
        if (c.RegistryValue)
            WriteRegistryDatasource(c.RegistryValue);
        // PresetDatabaseName is the global preset; an empty string counts as no preset.
        PresetDatabaseName = c.Preset;

        TcsDatabase &database = dbManager().GetDatabaseObject(TDatabaseKind::dbIBM);
        EXPECT_EQ(database.RemoteDatasource(), c.Expected);
        EXPECT_EQ(dbManager().GetDatasourceName(TDatabaseKind::dbIBM), c.Expected);
        // Naming the data source must not open a connection.
        EXPECT_FALSE(database.Connected());
        if (c.Gateway == TGateway::Counting) {
            EXPECT_EQ(listener.Connections(), c.GatewayRequests);
        }
        if (!c.RegistryValue) {
            EXPECT_FALSE(fs::exists(Home.Path() / "BRASTA")) << "the registry key must not be created";
        }
        ShutDownDatabaseManager();
        ResetDatabaseManager();
    }
}

TEST_F(DatabaseManagerTest, CustomDataListsTheGatewaysLinesAndSwallowsErrors)
{
    UseConfig("[Lumora]\r\nODBCServer=" + ServerAddress() + "\r\n");
    // The stale entry shows the list is cleared before the gateway's two lines are added.
    TStringList list;
    list.Add("stale=1");
    dbManager().GetGatewayCustomData(list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Values("DB"), "ARKIV");
    EXPECT_EQ(list.Values("Title"), "Test archive");
    ShutDownDatabaseManager();
    ResetDatabaseManager();

    // Against a refused port, GetGatewayCustomData neither throws nor keeps the stale entry.
    UseConfig("[Lumora]\r\nODBCServer=127.0.0.1:" + IntToStr(ClosedPort()) + "\r\n");
    list.Add("stale=1");
    EXPECT_NO_THROW(dbManager().GetGatewayCustomData(list));
    EXPECT_EQ(list.Count(), 0) << "the list is cleared even when the gateway does not answer";
}

TEST_F(DatabaseManagerTest, ConnectsThroughAHostAndPortAddressAndRunsAQuery)
{
    // The blanks around the address in the file must not reach the split: the host becomes
    // RemoteGateway, and the port goes to the socket driver.
    UseConfig("[Lumora]\r\nODBCServer= " + ServerAddress() + " \r\n[iSeries]\r\nDatabase=LUMORA\r\n");
    TDatabaseManager &manager = dbManager();
    EXPECT_EQ(manager.GetGatewayAddress(TDatabaseKind::dbIBM), ServerAddress());
    TcsDatabase &database = manager.GetDatabase(TDatabaseKind::dbIBM);
    EXPECT_TRUE(Services.Calls.empty()) << Services.Calls.front();
    ASSERT_TRUE(database.Connected());
    EXPECT_EQ(database.RemoteGateway(), "127.0.0.1");
    EXPECT_EQ(database.SocketDriver().Port, Server->Port());
    EXPECT_EQ(database.Tag, 0);
    EXPECT_EQ(database.Name(), "IBM_DB");
    EXPECT_FALSE(database.LoginPrompt);

    TcsQuery query;
    // The query finds its database by component name, so GetDatabaseName must give the name the
    // connected object is registered under.
    query.SetDataBaseName(manager.GetDatabaseName(TDatabaseKind::dbIBM));
    EXPECT_EQ(query.DataBaseName(), "IBM_DB");
    query.SetSQL("select NAME from CATALOG order by FID");
    query.Open();
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(query.FieldByName("NAME").AsString(), "Faktura");
    query.Close();

    // Both getters return the one cached object; GetDatabase does not make a second one once
    // connected.
    EXPECT_EQ(&manager.GetDatabase(TDatabaseKind::dbIBM), &database);
    EXPECT_EQ(&manager.GetDatabaseObject(TDatabaseKind::dbIBM), &database);
}

TEST_F(DatabaseManagerTest, EveryKindHasItsOwnNamedObjectMadeOnce)
{
    // "gw" has no port, so every object must get the driver's default port, and nothing connects.
    UseConfig("[Lumora]\r\nODBCServer=gw\r\n");
    PresetDatabaseName = "LUMORA";
    const char *names[] = {"IBM_DB", "SQL_DB", "OPEN_DB", "SPL_DB"};
    // IBM takes the preset; SPL has its own fixed name; SQL and Open use the configured defaults.
    const char *sources[] = {"LUMORA", "DIREDI", "DRIFT", "LUMORA"};
    TDatabaseManager &manager = dbManager();
    std::vector<TcsDatabase *> made;
    for (TDatabaseKind kind : AllKinds) {
        const auto i = static_cast<std::size_t>(kind);
        TcsDatabase &database = manager.GetDatabaseObject(kind);
        made.push_back(&database);
        EXPECT_EQ(TDatabaseManager::GetComponentName(kind), names[i]);
        EXPECT_EQ(database.Name(), names[i]);
        EXPECT_EQ(database.DataBaseName(), names[i]);
        EXPECT_EQ(database.Tag, static_cast<int>(kind));
        EXPECT_EQ(database.RemoteDatasource(), sources[i]);
        EXPECT_EQ(database.RemoteGateway(), "gw");
        EXPECT_EQ(database.SocketDriver().Port, TcsSocketDriver::DefaultPort);
        EXPECT_FALSE(database.LoginPrompt);
        EXPECT_FALSE(database.Connected());
    }
    // A second pass must return the same object for each kind, not make a new one.
    for (TDatabaseKind kind : AllKinds)
        EXPECT_EQ(&manager.GetDatabaseObject(kind), made[static_cast<std::size_t>(kind)]);
}

TEST_F(DatabaseManagerTest, ASecondRequestTakesTheCachedNameWithoutNewLookups)
{
    UseConfig("[Lumora]\r\nODBCServer=gw\r\n");
    WriteRegistryDatasource("REGDB");
    // With no preset and no INI value, the name comes from the registry.
    TcsDatabase &first = dbManager().GetDatabaseObject(TDatabaseKind::dbIBM);
    ASSERT_EQ(first.RemoteDatasource(), "REGDB");
    WriteRegistryDatasource("CHANGED");
    PresetDatabaseName = "LATE";
    // The first name is cached, so a changed registry value and a later preset must both be
    // ignored.
    TcsDatabase &second = dbManager().GetDatabaseObject(TDatabaseKind::dbIBM);
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(second.RemoteDatasource(), "REGDB") << "neither the registry nor the preset may be read again";

    // Reading the name afresh updates the cache, and the next request moves the object to it.
    EXPECT_EQ(dbManager().ReadDatasourceName(TDatabaseKind::dbIBM), "LATE");
    EXPECT_EQ(dbManager().GetDatabaseObject(TDatabaseKind::dbIBM).RemoteDatasource(), "LATE");
}

TEST_F(DatabaseManagerTest, AChangedCachedNameClosesTheConnectedObjectFirst)
{
    UseConfig("[Lumora]\r\nODBCServer=" + ServerAddress() + "\r\n");
    PresetDatabaseName = "LUMORA";
    TcsDatabase &database = dbManager().GetDatabase(TDatabaseKind::dbIBM);
    ASSERT_TRUE(database.Connected());
    int disconnects = 0;
    // The hook counts disconnects. It is cleared at the end because the lambda captures a local of
    // this test.
    database.AfterDisconnect = [&disconnects](void *) {
        ++disconnects;
    };
    PresetDatabaseName = "ARKIV";
    // ReadDatasourceName only updates the cache. The next GetDatabaseObject notices the change,
    // disconnects the object once and sets the new name on it.
    ASSERT_EQ(dbManager().ReadDatasourceName(TDatabaseKind::dbIBM), "ARKIV");
    EXPECT_EQ(&dbManager().GetDatabaseObject(TDatabaseKind::dbIBM), &database);
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(database.RemoteDatasource(), "ARKIV");
    // The same object then reconnects to ARKIV through the real gateway, with no error shown.
    EXPECT_TRUE(dbManager().GetDatabase(TDatabaseKind::dbIBM).Connected());
    EXPECT_TRUE(Services.Calls.empty());
    database.AfterDisconnect = nullptr;
}

TEST_F(DatabaseManagerTest, OnlyTheBlobServerGetsCredentials)
{
    struct TCase
    {
        const char *Fault;
        const char *Ini;
        std::optional<std::string> Password;
        const char *SQLUser;
        const char *SQLPassword;
    };
    // Only the SQL kind gets credentials. UID comes from the file and PWD only from
    // LUMORA_BLOB_PWD; a PWD in the file gives no password. An empty user or password adds no
    // entry at all, which IndexOfName checks.
    const TCase cases[] = {
        {"credentials not passed on", "[BlobServer]\r\nUID=BLOBUSR\r\n", "s3cret", "BLOBUSR", "s3cret"},
        {"empty password kept as an entry", "[BlobServer]\r\nUID=BLOBUSR\r\n", "", "BLOBUSR", ""},
        {"password read from the file", "[BlobServer]\r\nUID=BLOBUSR\r\nPWD=fromfile\r\n", std::nullopt,
            "BLOBUSR", ""},
        {"empty user kept as an entry", "", "s3cret", "", "s3cret"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Fault);
        UseConfig(c.Ini);
        BlobPassword.Set(c.Password);
        TDatabaseManager &manager = dbManager();
        for (TDatabaseKind kind : AllKinds) {
            const TStringList &params = manager.GetDatabaseObject(kind).Params();
            const bool blob = kind == TDatabaseKind::dbSQL;
            // *c.SQLUser is true for a non-empty name, so an entry must exist only for the SQL
            // kind with a non-empty value.
            EXPECT_EQ(params.IndexOfName("UID") >= 0, blob && *c.SQLUser);
            EXPECT_EQ(params.IndexOfName("PWD") >= 0, blob && *c.SQLPassword);
            EXPECT_EQ(params.Values("UID"), blob ? c.SQLUser : "");
            EXPECT_EQ(params.Values("PWD"), blob ? c.SQLPassword : "");
        }
        ShutDownDatabaseManager();
        ResetDatabaseManager();
    }
}

TEST_F(DatabaseManagerTest, AGatewayThatDoesNotAnswerIsShownOnceAndEndsTheProgram)
{
    struct TCase
    {
        const char *Fault;
        std::string Address;
        const char *Datasource;
    };
    const int closed = ClosedPort();
    const TCase cases[] = {
        {"refused connection", "127.0.0.1:" + IntToStr(closed), "LUMORA"},
        {"unknown data source", ServerAddress(), "NOSUCH"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Fault);
        // The underlying error, as the same connection attempt made by hand reports it.
        std::string underlying;
        {
            // The same connection attempt is made by hand to capture the message the driver gives.
            // The block ends before the manager runs, so plain's connection is not held open.
            TcsDatabase plain;
            plain.LoginPrompt = false;
            const TGatewayEndpoint endpoint = SplitGatewayAddress(c.Address);
            plain.SetRemoteGateway(endpoint.Host);
            plain.SocketDriver().Port = endpoint.Port;
            plain.SetRemoteDatasource(c.Datasource);
            try {
                plain.SetConnected(true);
            } catch (const Exception &error) {
                underlying = error.Message();
            }
        }
        ASSERT_FALSE(underlying.empty());
        UseConfig(
            "[Lumora]\r\nODBCServer=" + c.Address + "\r\n[iSeries]\r\nDatabase=" + c.Datasource + "\r\n");
        Services.Calls.clear();
        TcsDatabase *database = nullptr;
        // GetDatabase must not throw. It shows exactly one error, then calls Terminate, and
        // returns the unconnected object.
        ASSERT_NO_THROW(database = &dbManager().GetDatabase(TDatabaseKind::dbIBM));
        EXPECT_FALSE(database->Connected());
        // The shown text is a fixed prefix with the address and data source, then CR LF, then the
        // underlying driver message unchanged.
        const std::vector<std::string> expected {"ShowError:Databasserver " + c.Address + ", " + c.Datasource
                + " svarar inte ...\r\n" + underlying,
            "Terminate"};
        EXPECT_EQ(Services.Calls, expected);
        ShutDownDatabaseManager();
        ResetDatabaseManager();
    }
}

TEST_F(DatabaseManagerTest, ShutdownDestroysTheDatabasesAndRefusesNewRequests)
{
    UseConfig("[Lumora]\r\nODBCServer=" + ServerAddress() + "\r\n");
    PresetDatabaseName = "LUMORA";
    TcsDatabase &database = dbManager().GetDatabase(TDatabaseKind::dbIBM);
    ASSERT_TRUE(database.Connected());
    int disconnects = 0;
    database.AfterDisconnect = [&disconnects](void *) {
        ++disconnects;
    };

    // Shutdown destroys the databases, which disconnects them. It clears the preset, and every
    // dbManager call throws until ResetDatabaseManager; the loop shows the refusal holds on
    // repeated calls.
    ShutDownDatabaseManager();
    EXPECT_EQ(disconnects, 1) << "destroying the manager closes its databases' connections";
    EXPECT_TRUE(PresetDatabaseName.empty());
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(FailsWith<Exception>([] { dbManager(); }, "dbManager shut-down in progress."));

    ResetDatabaseManager();
    UseConfig("[Lumora]\r\nODBCServer=gw\r\n[iSeries]\r\nDatabase=INIDB\r\n");
    // The INI name must win, which shows the new manager has no cached name from before and that
    // the preset was cleared.
    EXPECT_EQ(dbManager().GetDatabaseObject(TDatabaseKind::dbIBM).RemoteDatasource(), "INIDB")
        << "a new manager starts with empty cached names";
}

TEST_F(DatabaseManagerTest, SqlLogRequestsReachTheInstalledAttacherOnly)
{
    UseConfig("[Lumora]\r\nODBCServer=gw\r\n");
    TcsDatabase &database = dbManager().GetDatabaseObject(TDatabaseKind::dbSPL);
    // With no attacher installed, RequestSqlLog does nothing and does not throw. Once one is
    // installed, it receives this database exactly once.
    EXPECT_NO_THROW(RequestSqlLog(database));
    std::vector<TcsDatabase *> attached;
    SetSqlLogAttacher([&attached](TcsDatabase &db) { attached.push_back(&db); });
    RequestSqlLog(database);
    EXPECT_EQ(attached, std::vector<TcsDatabase *> {&database});
}

TEST(GatewayAddressTest, HostAndPortAreSplitAndABadPortIsRefused)
{
    const std::string badPort = "the port after \":\" must be a number from 1 to 65535";
    struct TCase
    {
        const char *Address;
        const char *Host; // null: refused with Reason
        int Port;
        std::string Reason;
    };
    // A missing port means 8888. An address with several colons and no brackets is taken whole as
    // the host, as with "::1", while brackets let an IPv6 host carry a port. An empty address
    // gives an empty host. A port must be plain digits from 1 to 65535, so "+80", "88x8" and an
    // empty port are refused.
    const TCase cases[] = {
        {"10.0.0.5", "10.0.0.5", 8888, ""},
        {"as400.example:9000", "as400.example", 9000, ""},
        {"gw:65535", "gw", 65535, ""},
        {"::1", "::1", 8888, ""},
        {"[::1]:9000", "::1", 9000, ""},
        {"[::1]", "::1", 8888, ""},
        {"", "", 8888, ""},
        {"127.0.0.1:notaport", nullptr, 0, badPort},
        {"gw:0", nullptr, 0, badPort},
        {"gw:65536", nullptr, 0, badPort},
        {"gw:88x8", nullptr, 0, badPort},
        {"gw:+80", nullptr, 0, badPort},
        {"gw:", nullptr, 0, badPort},
        {":9000", nullptr, 0, "the host is missing"},
        {"[::1]:x", nullptr, 0, badPort},
        {"[::1", nullptr, 0, "\"[\" without \"]\""},
        {"[::1]9000", nullptr, 0, "only \":port\" may follow \"]\""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Address);
        // A null Host marks a refused address; the message quotes the address and then the reason.
        if (!c.Host) {
            EXPECT_TRUE(FailsWith<EConvertError>([&] { SplitGatewayAddress(c.Address); },
                "\"" + std::string(c.Address) + "\" is not a gateway address: " + c.Reason));
            continue;
        }
        const TGatewayEndpoint endpoint = SplitGatewayAddress(c.Address);
        EXPECT_EQ(endpoint.Host, c.Host);
        EXPECT_EQ(endpoint.Port, c.Port);
    }
}

// Left to the connection, a bad port would fail as an unknown host, far from the setting that caused it.
TEST_F(DatabaseManagerTest, ABadGatewayAddressIsRefusedAsASettingWhenRead)
{
    struct TCase
    {
        const char *Fault;
        std::string Ini;
        TDatabaseKind Kind;
        std::string Message;
    };
    const std::string file = Folder / "Lumora.ini";
    const std::string reason
        = "is not a gateway address: the port after \":\" must be a number from 1 to 65535";
    // The message names the section, key and file the value was read from. When the open server
    // has no Server of its own, the main key is named, since that is where the bad value came
    // from.
    const TCase cases[] = {
        {"the main gateway", "[Lumora]\r\nODBCServer=127.0.0.1:notaport\r\n", TDatabaseKind::dbIBM,
            "[Lumora] ODBCServer in " + file + ": \"127.0.0.1:notaport\" " + reason},
        {"the open server's own", "[OpenServer]\r\nServer=gw:x\r\n", TDatabaseKind::dbOpen,
            "[OpenServer] Server in " + file + ": \"gw:x\" " + reason},
        {"the open server's taken from the main one", "[Lumora]\r\nODBCServer=gw:x\r\n",
            TDatabaseKind::dbOpen, "[Lumora] ODBCServer in " + file + ": \"gw:x\" " + reason},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Fault);
        UseConfig(c.Ini);
        PresetDatabaseName = "LUMORA";
        Services.Calls.clear();
        // Both requests must fail the same way; a second request must not find an object left
        // behind by the first.
        for (int request = 1; request <= 2; ++request)
            EXPECT_TRUE(FailsWith<EConvertError>([&] { dbManager().GetDatabase(c.Kind); }, c.Message))
                << "request " << request << ": no half-made object may be kept";
        // A bad address is reported as a thrown conversion error, not through ShowError and
        // Terminate.
        EXPECT_TRUE(Services.Calls.empty()) << "a setting is no gateway that does not answer";
        ShutDownDatabaseManager();
        ResetDatabaseManager();
    }
}

TEST_F(DatabaseManagerTest, TheReadTimeLimitComesFromTheConfiguration)
{
    struct TCase
    {
        const char *Fault;
        std::optional<std::string> Ini;
        int Seconds; // 0: refused
    };
    // The default is 60 seconds. The value is trimmed, as " 5 " shows, and must be a whole number
    // from 1 to 86400; 0, negatives, 86401, words and fractions are refused.
    const TCase cases[] = {
        {"no file must mean a minute", std::nullopt, 60},
        {"no key must mean a minute", "[Lumora]\r\nODBCServer=gw\r\n", 60},
        {"the setting must be read", "[lumora]\r\nreadtimeout= 5 \r\n", 5},
        {"a day is the longest wait", "[Lumora]\r\nReadTimeout=86400\r\n", 86400},
        {"no limit at all is refused", "[Lumora]\r\nReadTimeout=0\r\n", 0},
        {"a negative limit is refused", "[Lumora]\r\nReadTimeout=-5\r\n", 0},
        {"more than a day is refused", "[Lumora]\r\nReadTimeout=86401\r\n", 0},
        {"a word is refused", "[Lumora]\r\nReadTimeout=long\r\n", 0},
        {"a fraction is refused", "[Lumora]\r\nReadTimeout=1.5\r\n", 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Fault);
        UseConfig(c.Ini);
        if (c.Seconds != 0) {
            EXPECT_EQ(dbManager().ReadTimeout(), c.Seconds);
            // The configured limit must be passed to every database's socket driver, here checked
            // on the SPL kind.
            EXPECT_EQ(
                dbManager().GetDatabaseObject(TDatabaseKind::dbSPL).SocketDriver().ReadTimeout, c.Seconds)
                << "the database's connections must get it";
        } else {
            // The expected quote is the text after '=' in the case's file, trimmed, so
            // "ReadTimeout=-5\r\n" gives '-5'.
            const std::string text = Trim(c.Ini->substr(c.Ini->find('=') + 1));
            EXPECT_TRUE(FailsWith<EConvertError>([] { (void)dbManager().ReadTimeout(); },
                "[Lumora] ReadTimeout in " + (Folder / "Lumora.ini") + ": '" + text
                    + "' is not a whole number of seconds from 1 to 86400"));
        }
        ShutDownDatabaseManager();
        ResetDatabaseManager();
        fs::remove(Folder / "Lumora.ini");
    }
}

// The queue window runs everything on its thread: a gateway that accepts and then says nothing must not
// freeze it. The wait ends after the configured time and the user learns which gateway fell silent.
TEST_F(DatabaseManagerTest, AGatewayThatFallsSilentIsShownWithItsAddressAfterTheReadTimeLimit)
{
    // The fake gateway accepts and then waits for the client to close, sending nothing. With
    // ReadTimeout=1, the first read gives up after one second and names the silent address.
    test::TFakeGateway gateway({test::Accept(), test::AwaitClose()});
    const std::string address = "127.0.0.1:" + IntToStr(gateway.Port());
    UseConfig("[Lumora]\r\nODBCServer=" + address + "\r\nReadTimeout=1\r\n");
    PresetDatabaseName = "LUMORA";
    Services.Calls.clear();
    EXPECT_FALSE(dbManager().GetDatabase(TDatabaseKind::dbIBM).Connected());
    const std::vector<std::string> expected {"ShowError:Databasserver " + address
            + ", LUMORA svarar inte ...\r\nODBCServer " + address
            + " sent nothing for 1 second; the connection has been closed",
        "Terminate"};
    EXPECT_EQ(Services.Calls, expected);
    // Finish must report an empty list once the client has closed the connection.
    EXPECT_EQ(gateway.Finish(), std::vector<std::string> {});
}

TEST(ConfigFileLocationTest, TheExecutablesOwnIniFileWinsOverVindraIni)
{
    struct TCase
    {
        const char *Fault;
        const char *Executable;
        std::vector<const char *> Files;
        const char *Expected;
    };
    // The expected paths are what counts. The program's own .ini file wins over the fallback file,
    // and a ".exe" name has its extension replaced. The fallback is taken when the own file is
    // missing, and its path is returned even when neither file exists. Each file's address is its
    // own name, so reading it shows which file was read.
    const TCase cases[] = {
        {"Vindra.ini preferred", "lumora", {"lumora.ini", "Vindra.ini"}, "lumora.ini"},
        {"extension not replaced", "Lumora.exe", {"Lumora.ini", "Vindra.ini"}, "Lumora.ini"},
        {"Vindra.ini not used as fallback", "lumora", {"Vindra.ini"}, "Vindra.ini"},
        {"missing files not given as Vindra.ini", "lumora", {}, "Vindra.ini"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Fault);
        TTempFolder folder;
        for (const char *name : c.Files)
            WriteFile(folder / name, std::string("[Lumora]\r\nODBCServer=") + name + "\r\n");
        const std::string located = LocateConfigFile(folder / c.Executable);
        EXPECT_EQ(located, folder / c.Expected);
        // Only the located file is read.
        TDatabaseManager manager(located);
        EXPECT_EQ(
            manager.GetGatewayAddress(TDatabaseKind::dbIBM), c.Files.empty() ? "127.0.0.1" : c.Expected);
    }
}

// Without LUMORA_CONFIG the manager reads the file named after the running program.
TEST_F(DatabaseManagerTest, WithoutTheVariableTheFileBesideTheProgramIsRead)
{
    // /proc/self/exe names the running test binary; its own .ini file must not exist already, so
    // the test never overwrites a real one.
    const fs::path own = fs::path(fs::read_symlink("/proc/self/exe")).replace_extension(".ini");
    ASSERT_FALSE(fs::exists(own)) << own;
    WriteFile(own.string(), "[Lumora]\r\nODBCServer=beside-the-program\r\n");
    struct TRemove
    {
        fs::path File;
        // The file is removed in a destructor, so it is gone even when an assertion below ends the
        // test early.
        ~TRemove() { fs::remove(File); }
    } remove {own};
    // The fixture left LUMORA_CONFIG unset, so this address can only come from the file beside the
    // program.
    EXPECT_EQ(dbManager().GetGatewayAddress(TDatabaseKind::dbIBM), "beside-the-program");
    ASSERT_NE(dbManager().ConfigFile(), nullptr);
    EXPECT_EQ(dbManager().ConfigFile()->FileName(), own.string());
}

} // namespace
} // namespace lumora
