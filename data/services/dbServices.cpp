// The database manager: configuration, creation and connection of the program's database objects.
#include "data/services/dbServices.h"

#include "platform/core/AppServices.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"
#include "platform/core/SettingsStore.h"
#include "platform/core/StrUtils.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace lumora {

// Checked before every other source of the dbIBM datasource name; ShutDownDatabaseManager empties
// it again.
std::string PresetDatabaseName;

namespace {

constexpr const char *DefaultConfigFileName = "Vindra.ini";
constexpr const char *DefaultGatewayAddress = "127.0.0.1";
constexpr const char *DefaultIBMDatasource = "QS36F";
constexpr const char *DefaultSQLDatasource = "DIREDI";
constexpr const char *DefaultOpenDatasource = "DRIFT";
constexpr const char *DefaultSPLDatasource = "LUMORA";

constexpr const char *RegistryKey = "\\Software\\BRASTA";
constexpr const char *RegistryDatasourceValue = "Current_iSeries_db_Name";

// The blob server's password is a secret: it is taken from the environment only, never from a file.
constexpr const char *BlobPasswordVariable = "LUMORA_BLOB_PWD";
constexpr const char *ConfigFileVariable = "LUMORA_CONFIG";

// One cache slot per TDatabaseKind value 0 to 3; CachedName indexes with at(), so a kind outside
// that range throws std::out_of_range instead of reaching past the array.
constexpr int KindCount = 4;

// Made lazily by dbManager; while gShuttingDown is set, dbManager refuses to make a new one until
// ResetDatabaseManager clears the flag.
std::unique_ptr<TDatabaseManager> gManager;
bool gShuttingDown = false;
// The last name ReadDatasourceName produced for each kind. It lives outside the manager, so the
// constructor and ShutDownDatabaseManager clear it, and a new manager starts without names left
// over from an old one.
std::array<std::string, KindCount> gCachedNames;
TSqlLogAttacher gSqlLogAttacher;

std::string &CachedName(TDatabaseKind kind)
{
    return gCachedNames.at(static_cast<std::size_t>(kind));
}

void ClearCachedNames()
{
    for (std::string &name : gCachedNames)
        name.clear();
}

bool FileExists(const std::filesystem::path &path)
{
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception; a directory of that name also counts as absent.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The registry value, or empty; the key is only opened for reading, never created.
std::string ReadRegistryDatasource()
{
    try {
        TSettingsStore store;
        store.SetRootKey(TRootKey::CurrentUser);
        if (!store.OpenKeyReadOnly(RegistryKey))
            return {};
        return store.ReadString(RegistryDatasourceValue);
    } catch (const std::exception &) {
        // A store that cannot be read is as good as a missing value here.
        return {};
    }
}

std::string EnvironmentValue(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The address as the user configured it, for the error message.
std::string GatewayText(const TcsDatabase &database)
{
    const int port = database.SocketDriver().Port;
    // The default port is left out of the message, so the user sees the address as it would have
    // been written.
    if (port == TcsSocketDriver::DefaultPort)
        return database.RemoteGateway();
    return database.RemoteGateway() + ":" + IntToStr(port);
}

bool IsPortText(const std::string &text, int &port)
{
    // Digits are checked first so that text such as "+80" or " 80" is refused even if the
    // conversion would accept it; the range then refuses "0" and "70000".
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return TryStrToInt(text, port) && port >= 1 && port <= 65535;
}

[[noreturn]] void FailAddress(const std::string &address, const char *reason)
{
    throw EConvertError("\"" + address + "\" is not a gateway address: " + reason);
}

// Whole seconds, at most a day: a longer wait is no limit to a person looking at a frozen window.
constexpr int MaxReadTimeout = 24 * 60 * 60;

} // namespace

TGatewayEndpoint SplitGatewayAddress(const std::string &address)
{
    const char *const BadPort = "the port after \":\" must be a number from 1 to 65535";
    TGatewayEndpoint endpoint;
    endpoint.Host = address;
    std::string portText;
    // "[::1]:9000" gives Host "::1" and Port 9000; "[::1]" gives Host "::1" and the default port;
    // "[::1]x" and "[::1" fail.
    if (address.starts_with('[')) {
        // "[IPv6]" or "[IPv6]:port"
        const std::size_t close = address.find(']');
        if (close == std::string::npos)
            FailAddress(address, "\"[\" without \"]\"");
        endpoint.Host = address.substr(1, close - 1);
        const std::string rest = address.substr(close + 1);
        if (rest.empty())
            return endpoint;
        if (!rest.starts_with(':'))
            FailAddress(address, "only \":port\" may follow \"]\"");
        portText = rest.substr(1);
    } else {
        // "db:9000" gives Host "db" and Port 9000; "fe80::1" has two colons and stays a whole host
        // with the default port.
        const std::size_t colon = address.find(':');
        // No colon: a plain host. More than one: an IPv6 address without a port.
        if (colon == std::string::npos || address.find(':', colon + 1) != std::string::npos)
            return endpoint;
        endpoint.Host = address.substr(0, colon);
        portText = address.substr(colon + 1);
    }
    // ":9000" fails here; "db:" gets past this check and then fails on its empty port text.
    if (endpoint.Host.empty())
        FailAddress(address, "the host is missing");
    if (!IsPortText(portText, endpoint.Port))
        FailAddress(address, BadPort);
    return endpoint;
}

std::string LocateConfigFile(const std::string &executablePath)
{
    std::filesystem::path path(executablePath);
    // replace_extension swaps any existing extension, so "/opt/app/lumora" and
    // "/opt/app/lumora.bin" both become "/opt/app/lumora.ini".
    path.replace_extension(".ini");
    if (FileExists(path))
        return path.string();
    return (std::filesystem::path(executablePath).parent_path() / DefaultConfigFileName).string();
}

TDatabaseManager::TDatabaseManager(const std::string &configFileName)
{
    if (FileExists(configFileName)) {
        FConfigFile = std::make_unique<TIniFile>(configFileName);
        // DebugSQL is read only here, once per manager; without a file it stays false.
        FDebugSQL = FConfigFile->ReadBool("System", "DebugSQL", false);
    }
    ClearCachedNames();
}

TDatabaseManager::~TDatabaseManager() = default;

std::string TDatabaseManager::ConfigString(
    const char *section, const char *key, const std::string &fallback) const
{
    if (!FConfigFile)
        return fallback;
    return FConfigFile->ReadString(section, key, fallback);
}

std::string TDatabaseManager::SettingText(const char *section, const char *key) const
{
    return std::string("[") + section + "] " + key + (FConfigFile ? " in " + FConfigFile->FileName() : "");
}

int TDatabaseManager::ReadTimeout() const
{
    // Read again on every ConfigureGateway call. An empty or all-blank value gives the driver
    // default; "90" gives 90; "90s", "0" and "86401" all raise.
    const std::string text = Trim(ConfigString("Lumora", "ReadTimeout", ""));
    if (text.empty())
        return TcsSocketDriver::DefaultReadTimeout;
    int seconds = 0;
    if (text.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt(text, seconds)
        || seconds < 1 || seconds > MaxReadTimeout)
        throw EConvertError(SettingText("Lumora", "ReadTimeout") + ": '" + text
            + "' is not a whole number of seconds from 1 to " + IntToStr(MaxReadTimeout));
    return seconds;
}

int TDatabaseManager::ArchiveCodePage() const
{
    const int codePage
        = FConfigFile ? FConfigFile->ReadInteger("Lumora", "CodePage", DefaultCodePage) : DefaultCodePage;
    if (!IsSupportedCodePage(codePage))
        throw EConvertError("Code page " + IntToStr(codePage) + " is not supported");
    return codePage;
}

TcsDatabase &TDatabaseManager::GetDatabase(TDatabaseKind kind)
{
    TcsDatabase &database = GetDatabaseObject(kind);
    if (database.Connected())
        return database;
    try {
        // Connecting uses the object as GetDatabaseObject left it, so a datasource rename made
        // there takes effect here.
        database.SetConnected(true);
    } catch (const std::exception &error) {
        // Without its database the program cannot work: tell the user and end, as the caller would
        // fail on every statement anyway.
        AppServices().ShowError(Format("Databasserver %s, %s svarar inte ...",
                                    {GatewayText(database), database.RemoteDatasource()})
            + "\r\n" + error.what());
        // Execution goes on after Terminate: the caller still receives the unconnected object and
        // must not assume it is connected.
        AppServices().Terminate();
    }
    return database;
}

TcsDatabase &TDatabaseManager::GetDatabaseObject(TDatabaseKind kind)
{
    // Objects are found by Tag. When the current datasource name differs from the object's, the
    // object is disconnected and renamed, so the next GetDatabase reconnects to the new
    // datasource.
    for (const std::unique_ptr<TcsDatabase> &database : FDatabases) {
        if (database->Tag != static_cast<int>(kind))
            continue;
        const std::string name = GetDatasourceName(kind);
        if (name != database->RemoteDatasource()) {
            database->SetConnected(false);
            database->SetRemoteDatasource(name);
        }
        return *database;
    }
    return CreateDatabaseObject(kind);
}

TcsDatabase &TDatabaseManager::CreateDatabaseObject(TDatabaseKind kind)
{
    // Listed only once configured: an object left half made by a bad setting would be found and used
    // by the next request.
    auto made = std::make_unique<TcsDatabase>();
    // Any of the steps below may throw (code page, gateway address, read timeout); `made` then
    // deletes the half-built object before it reaches FDatabases.
    TcsDatabase &database = *made;
    database.Tag = static_cast<int>(kind);
    database.CodePage = ArchiveCodePage();
    database.SetName(GetComponentName(kind));
    // This read also fills the cache slot that GetDatasourceName later compares against.
    database.SetRemoteDatasource(ReadDatasourceName(kind));
    ConfigureGateway(database, kind);
    TStringList &params = database.Params();
    for (const char *entry : {"UID", "PWD"}) {
        // IndexOfName is searched again after every Delete because the indices shift; this removes
        // duplicate UID or PWD entries too.
        for (int index = params.IndexOfName(entry); index >= 0; index = params.IndexOfName(entry))
            params.Delete(index);
    }
    // Only dbSQL gets credentials: the user name from the file, the password from the environment.
    if (kind == TDatabaseKind::dbSQL) {
        // SetValue leaves an empty setting's entry absent.
        params.SetValue("UID", ConfigString("BlobServer", "UID", ""));
        params.SetValue("PWD", EnvironmentValue(BlobPasswordVariable));
    }
    database.LoginPrompt = FLoginPrompt;
    FDatabases.push_back(std::move(made));
    return database;
}

std::string TDatabaseManager::GetDatabaseName(TDatabaseKind kind)
{
    return GetDatabase(kind).DataBaseName();
}

void TDatabaseManager::GetGatewayCustomData(TStringList &list)
{
    // The list is emptied first, so old content never mixes with the gateway's answer, while a
    // partial answer before an error stays.
    list.Clear();
    try {
        // A temporary object at the dbIBM address with no login prompt; it is destroyed when the
        // try block ends.
        TcsDatabase gateway;
        gateway.LoginPrompt = false;
        ConfigureGateway(gateway, TDatabaseKind::dbIBM);
        gateway.GetCustomData(&list);
    } catch (const std::exception &) {
        // The custom data is optional: whatever arrived stays, the rest is left out.
    }
}

std::string TDatabaseManager::GetDatasourceName(TDatabaseKind kind)
{
    const std::string &cached = CachedName(kind);
    // An empty cache slot means a fresh read, which stores its result in the slot again.
    return cached.empty() ? ReadDatasourceName(kind) : cached;
}

std::string TDatabaseManager::ReadIBMDatasourceName()
{
    // Sources in order: preset name, "[iSeries] Database", the registry value, the gateway's "DB"
    // entry, the default; an empty result moves on to the next. The gateway is asked only when all
    // three before it are empty.
    if (!PresetDatabaseName.empty())
        return PresetDatabaseName;
    if (FConfigFile) {
        std::string name = FConfigFile->ReadString("iSeries", "Database", "");
        if (!name.empty())
            return name;
    }
    if (std::string name = ReadRegistryDatasource(); !name.empty())
        return name;
    TStringList customData;
    GetGatewayCustomData(customData);
    if (std::string name = customData.Values("DB"); !name.empty())
        return name;
    return DefaultIBMDatasource;
}

std::string TDatabaseManager::ReadDatasourceName(TDatabaseKind kind)
{
    std::string name;
    switch (kind) {
    case TDatabaseKind::dbIBM:
        name = ReadIBMDatasourceName();
        break;
    case TDatabaseKind::dbSQL:
        name = ConfigString("BlobServer", "Database", "");
        if (name.empty())
            name = DefaultSQLDatasource;
        break;
    case TDatabaseKind::dbOpen:
        name = ConfigString("OpenServer", "Database", "");
        if (name.empty())
            name = DefaultOpenDatasource;
        break;
    case TDatabaseKind::dbSPL:
        // dbSPL has no setting of its own: a name already in the cache stays, otherwise the
        // default is used.
        name = CachedName(kind).empty() ? std::string(DefaultSPLDatasource) : CachedName(kind);
        break;
    }
    // Every read overwrites the cache, so the next GetDatabaseObject compares against this value.
    CachedName(kind) = name;
    return name;
}

std::string TDatabaseManager::GetGatewayAddress(TDatabaseKind kind)
{
    if (kind == TDatabaseKind::dbOpen)
        return Trim(ConfigString("OpenServer", "Server", GetGatewayAddress(TDatabaseKind::dbIBM)));
    return Trim(ConfigString("Lumora", "ODBCServer", DefaultGatewayAddress));
}

TGatewayEndpoint TDatabaseManager::GetGatewayEndpoint(TDatabaseKind kind)
{
    // Decides which setting the error message names: dbOpen without its own Server key has
    // inherited "[Lumora] ODBCServer", so that setting is the one to name.
    const bool ownServer
        = kind == TDatabaseKind::dbOpen && FConfigFile && FConfigFile->ValueExists("OpenServer", "Server");
    try {
        return SplitGatewayAddress(GetGatewayAddress(kind));
    } catch (const EConvertError &error) {
        throw EConvertError(
            (ownServer ? SettingText("OpenServer", "Server") : SettingText("Lumora", "ODBCServer")) + ": "
            + error.Message());
    }
}

void TDatabaseManager::ConfigureGateway(TcsDatabase &database, TDatabaseKind kind)
{
    const TGatewayEndpoint endpoint = GetGatewayEndpoint(kind);
    database.SetRemoteGateway(endpoint.Host);
    database.SocketDriver().Port = endpoint.Port;
    // ReadTimeout may also raise EConvertError, after host and port are already set on `database`.
    database.SocketDriver().ReadTimeout = ReadTimeout();
}

std::string TDatabaseManager::GetComponentName(TDatabaseKind kind)
{
    switch (kind) {
    case TDatabaseKind::dbIBM:
        return "IBM_DB";
    case TDatabaseKind::dbSQL:
        return "SQL_DB";
    case TDatabaseKind::dbOpen:
        return "OPEN_DB";
    case TDatabaseKind::dbSPL:
        return "SPL_DB";
    }
    // Reached only by a value cast into TDatabaseKind outside the four named kinds.
    throw EConvertError("Invalid database kind " + IntToStr(static_cast<int>(kind)));
}

TDatabaseManager &dbManager()
{
    if (gShuttingDown)
        throw Exception("dbManager shut-down in progress.");
    if (!gManager) {
        // An unset $LUMORA_CONFIG falls back to the executable's own path. If that cannot be read,
        // the name stays empty and the manager runs with every setting at its default.
        std::string configFile = EnvironmentValue(ConfigFileVariable);
        if (configFile.empty()) {
            std::error_code error;
            const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
            if (!error)
                configFile = LocateConfigFile(executable.string());
        }
        gManager = std::make_unique<TDatabaseManager>(configFile);
    }
    return *gManager;
}

void ShutDownDatabaseManager()
{
    // The flag is set before the manager is destroyed, so a call to dbManager made during
    // destruction raises instead of making a new manager.
    gShuttingDown = true;
    gManager.reset();
    PresetDatabaseName.clear();
    ClearCachedNames();
}

void ResetDatabaseManager()
{
    // Does not make a manager; the next dbManager call does.
    gShuttingDown = false;
}

void SetSqlLogAttacher(TSqlLogAttacher attacher)
{
    // Passing an empty function makes RequestSqlLog do nothing again.
    gSqlLogAttacher = std::move(attacher);
}

void RequestSqlLog(TcsDatabase &database)
{
    if (gSqlLogAttacher)
        gSqlLogAttacher(database);
}

} // namespace lumora
