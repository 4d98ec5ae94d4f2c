// The server's configuration (odbcserver.ini) and the settings a connection may change for itself.
#pragma once

#include "tools/odbcserver/AddressFilter.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

// What a client may change for its own connection with "sys setconfig".
struct TSessionSettings
{
    int MaxRowsPerFetch = 10000;
    bool InlineFieldDefs = true;
    std::string DateFormat = "yyyy-mm-dd";
    std::string TimeFormat = "hh:nn:ss";
    bool StripIsolationClause = false;
    // Whether names of a data source that folds unquoted identifiers to lower case (PostgreSQL) travel in
    // upper case, as DB2 reports them: result columns, origins, catalogue answers and arguments.
    bool UpperCaseNames = true;
};

struct TServerConfig
{
    int Port = 8888;
    std::string Listen = "127.0.0.1";
    int MaxConnections = 32;
    int IdleTimeoutSeconds = 0;
    int MaxLineLength = 1024 * 1024;
    int CodePage = 1252;
    std::string AllowFrom = std::string(LoopbackOnly);
    // Whether "open" may also reach the driver manager's own data sources (odbc.ini) by name. Off, only
    // the [DataSources] the administrator listed can be opened.
    bool AllowSystemDSN = false;
    // The defaults of every connection; MaxRowsPerFetch is also the most a connection may ask for.
    TSessionSettings Session;
    // [DataSources]: name = ODBC connection string (may hold passwords, so never sent to a client).
    std::vector<std::pair<std::string, std::string>> DataSources;
    std::vector<std::pair<std::string, std::string>> CustomData;

    // The connection string of a [DataSources] name (compared without regard to case).
    std::optional<std::string> FindDataSource(const std::string &name) const;
};

// The value of one attribute of an ODBC connection string ("KEY=value;", the key without regard to case,
// a value in braces without them); nullopt when the string has no such attribute.
std::optional<std::string> ConnectionAttribute(std::string_view connection, std::string_view key);

// Reads the file with the INI rules; a missing file gives the defaults. A value that is not valid
// raises EConvertError "Invalid value for %s: %s" (Section.Key and the value).
TServerConfig LoadServerConfig(const std::string &fileName);

// Applies one "Name=Value" line of "sys setconfig" (Name with or without "Server."). Only the harmless
// per-connection keys are taken; returns false for every other key and for values that do not parse.
[[nodiscard]] bool ApplySessionSetting(
    TSessionSettings &settings, const std::string &name, const std::string &value, int maxRowsPerFetch);

// "Section.Key=Value" lines of the running settings a client may see ("sys getconfig").
std::vector<std::string> ConfigLines(const TServerConfig &config, const TSessionSettings &session);

} // namespace lumora
