// The database manager: the one place that configures, creates and connects the program's databases.
#pragma once

#include "data/dataset/csDatabase.h"
#include "platform/core/IniFile.h"
#include "platform/core/StringList.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

// Where a configured gateway address points: "host:port" names both, a plain host keeps the
// gateway's usual port, and so does an IPv6 address without brackets ("::1"); "[::1]:9000" names both.
// A colon with no port from 1 to 65535 after it raises EConvertError: left as it is, the text would only
// fail later as an unknown host.
struct TGatewayEndpoint
{
    std::string Host;
    int Port = TcsSocketDriver::DefaultPort;
};
TGatewayEndpoint SplitGatewayAddress(const std::string &address);

// Stored in each database object's Tag.
enum class TDatabaseKind { dbIBM = 0, dbSQL = 1, dbOpen = 2, dbSPL = 3 };

class TDatabaseManager
{
public:
    // `configFileName` need not exist; without it every setting takes its default.
    explicit TDatabaseManager(const std::string &configFileName);
    ~TDatabaseManager();
    TDatabaseManager(const TDatabaseManager &) = delete;
    TDatabaseManager &operator=(const TDatabaseManager &) = delete;

    // Connected. A failed connection shows "Databasserver %s, %s svarar inte ..." through the
    // application services, asks them to terminate and returns the unconnected object.
    TcsDatabase &GetDatabase(TDatabaseKind kind);
    // Created and configured on first request, not connected here.
    TcsDatabase &GetDatabaseObject(TDatabaseKind kind);
    std::string GetDatabaseName(TDatabaseKind kind);

    // The name=value lines the dbIBM gateway reports; every error swallowed.
    void GetGatewayCustomData(TStringList &list);
    std::string GetDatasourceName(TDatabaseKind kind);
    std::string ReadDatasourceName(TDatabaseKind kind);
    // The configured address, blanks trimmed, "127.0.0.1" by default; may end in ":port".
    std::string GetGatewayAddress(TDatabaseKind kind);
    // The configured address split into host and port; an address that SplitGatewayAddress refuses
    // raises EConvertError naming the setting and the file it is in.
    TGatewayEndpoint GetGatewayEndpoint(TDatabaseKind kind);
    static std::string GetComponentName(TDatabaseKind kind);

    bool DebugSQL() const noexcept { return FDebugSQL; }
    // The code page of the archive's text, "[Lumora] CodePage" (1252 when not set); one this program
    // cannot convert raises EConvertError "Code page N is not supported".
    int ArchiveCodePage() const;
    // Seconds a gateway connection waits for the next bytes of an answer, "[Lumora] ReadTimeout" (60 when
    // not set); anything but a whole number from 1 to 86400 raises EConvertError naming the setting.
    int ReadTimeout() const;
    // Null when the configuration file does not exist.
    const TIniFile *ConfigFile() const noexcept { return FConfigFile.get(); }

private:
    TcsDatabase &CreateDatabaseObject(TDatabaseKind kind);
    // Points `database` at the gateway of `kind`, port and read time limit included.
    void ConfigureGateway(TcsDatabase &database, TDatabaseKind kind);
    // "[Section] Key in file", for the message about a bad setting.
    std::string SettingText(const char *section, const char *key) const;
    std::string ReadIBMDatasourceName();
    std::string ConfigString(const char *section, const char *key, const std::string &fallback) const;

    std::vector<std::unique_ptr<TcsDatabase>> FDatabases;
    std::unique_ptr<TIniFile> FConfigFile;
    bool FLoginPrompt = false;
    bool FDebugSQL = false;
};

// The configuration file for the program at `executablePath`: its name with ".ini" when that file
// exists, else "Vindra.ini" in the same folder (which need not exist either).
std::string LocateConfigFile(const std::string &executablePath);

// The application sets this before the first request for dbIBM ("LUMORA" for the print queue).
extern std::string PresetDatabaseName;

// The one manager, created on first call from the configuration file: $LUMORA_CONFIG when set, else the
// executable's name with ".ini", else "Vindra.ini" beside it. After ShutDownDatabaseManager every call
// raises Exception "dbManager shut-down in progress.".
TDatabaseManager &dbManager();
// Program end: sets the shutting-down flag, destroys the manager, clears the preset and cached names.
void ShutDownDatabaseManager();
// Clears the shutting-down flag so a new manager can be made (a test or a restart within one process).
void ResetDatabaseManager();

// The SQL debug log lives in the Qt layer; it installs itself here so the Qt-free code can ask for it.
using TSqlLogAttacher = std::function<void(TcsDatabase &database)>;
void SetSqlLogAttacher(TSqlLogAttacher attacher);
// Attaches the SQL debug log to `database` when a log is installed; otherwise does nothing.
void RequestSqlLog(TcsDatabase &database);

} // namespace lumora
