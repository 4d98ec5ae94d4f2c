// The server's configuration and the settings a connection may change for itself.
#include "tools/odbcserver/ServerConfig.h"

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"
#include "platform/core/StrUtils.h"

namespace lumora {

namespace {

// Every key is read from this INI section, and its name is also the prefix that
// ApplySessionSetting accepts and that ConfigLines writes.
constexpr const char *ServerSection = "Server";

// Reads typed values from the Server section: an absent key gives the fallback, but a present
// value that does not parse or is out of range raises EConvertError instead of falling back.
class TConfigReader
{
public:
    explicit TConfigReader(const TIniFile &ini)
        : FIni(ini)
    { }

    // For example, MaxConnections=0 against the minimum of 1 raises "Invalid value for
    // Server.MaxConnections: 0", and so does MaxConnections=abc.
    int Integer(const char *key, int fallback, int minimum, int maximum) const
    {
        if (!FIni.ValueExists(ServerSection, key))
            return fallback;
        const std::string text = FIni.ReadString(ServerSection, key, "");
        int value = 0;
        if (!TryStrToInt(text, value) || value < minimum || value > maximum)
            throw Invalid(key, text);
        return value;
    }

    // Only integer text counts: 0 is false and any other number is true, so "yes" or "true" raises
    // rather than reading as true.
    bool Flag(const char *key, bool fallback) const
    {
        if (!FIni.ValueExists(ServerSection, key))
            return fallback;
        const std::string text = FIni.ReadString(ServerSection, key, "");
        int value = 0;
        if (!TryStrToInt(text, value))
            throw Invalid(key, text);
        return value != 0;
    }

    // Text values are taken as written, without checks; an absent key gives the fallback.
    std::string Text(const char *key, const std::string &fallback) const
    {
        return FIni.ReadString(ServerSection, key, fallback);
    }

    // Returned rather than thrown, so callers throw it themselves; LoadServerConfig also uses it
    // for a code page that parses but is not supported.
    static EConvertError Invalid(const char *key, const std::string &value)
    {
        return EConvertError(std::string("Invalid value for ") + ServerSection + "." + key + ": " + value);
    }

private:
    const TIniFile &FIni;
};

constexpr int MaxPort = 65535;
// The largest 32-bit signed int; IdleTimeout is bounded by IntMax / 1000, which is 2147483
// seconds.
constexpr int IntMax = 0x7FFFFFFF;

} // namespace

// A linear scan in file order that ignores case, so when a name is listed twice the first entry
// wins.
std::optional<std::string> TServerConfig::FindDataSource(const std::string &name) const
{
    for (const auto &[key, connection] : DataSources) {
        if (SameText(key, name))
            return connection;
    }
    return std::nullopt;
}

// Walks "name=value;" pairs from left to right. For "Driver=X;Database={a;b};UID=u" and key
// "database", the value starts with '{', so the end is the ';' after '}' and the result is "a;b".
// A segment without '=' ends the search with nullopt. Names are trimmed before comparing; values
// are not.
std::optional<std::string> ConnectionAttribute(std::string_view connection, std::string_view key)
{
    std::size_t pos = 0;
    while (pos < connection.size()) {
        const std::size_t equals = connection.find('=', pos);
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = connection.substr(pos, equals - pos);
        std::size_t end = connection.find(';', equals + 1);
        // A braced value may hold ";" itself.
        if (equals + 1 < connection.size() && connection[equals + 1] == '{') {
            const std::size_t close = connection.find('}', equals + 2);
            if (close != std::string_view::npos)
                end = connection.find(';', close + 1);
        }
        if (end == std::string_view::npos)
            end = connection.size();
        std::string_view value = connection.substr(equals + 1, end - equals - 1);
        if (SameText(Trim(name), key)) {
            if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
        // When the last pair ran to the end of the string, pos passes the size and the loop ends.
        pos = end + 1;
    }
    return std::nullopt;
}

TServerConfig LoadServerConfig(const std::string &fileName)
{
    const TIniFile ini(fileName);
    const TConfigReader reader(ini);
    TServerConfig config;
    // Port 0 is allowed, and Start then binds an ephemeral port.
    config.Port = reader.Integer("Port", config.Port, 0, MaxPort);
    config.Listen = reader.Text("Listen", config.Listen);
    config.MaxConnections = reader.Integer("MaxConnections", config.MaxConnections, 1, 100000);
    config.IdleTimeoutSeconds = reader.Integer("IdleTimeout", config.IdleTimeoutSeconds, 0, IntMax / 1000);
    // A line must at least hold the longest fixed command and a short statement.
    config.MaxLineLength = reader.Integer("MaxLineLength", config.MaxLineLength, 256, IntMax / 2);
    // Any non-negative number parses here, and support is checked separately, so an unsupported
    // page is still reported under the CodePage key.
    config.CodePage = reader.Integer("CodePage", config.CodePage, 0, IntMax);
    if (!IsSupportedCodePage(config.CodePage))
        throw TConfigReader::Invalid("CodePage", IntToStr(config.CodePage));
    config.AllowFrom = reader.Text("AllowFrom", config.AllowFrom);
    config.AllowSystemDSN = reader.Flag("AllowSystemDSN", config.AllowSystemDSN);
    TAddressFilter check(config.AllowFrom); // a typo must stop the server, not open or close it silently
    (void)check;
    // These values become every connection's defaults, and MaxRowsPerFetch also caps what
    // ApplySessionSetting lets a client ask for.
    TSessionSettings &session = config.Session;
    session.MaxRowsPerFetch = reader.Integer("MaxRowsPerFetch", session.MaxRowsPerFetch, 1, IntMax);
    session.InlineFieldDefs = reader.Flag("InlineFieldDefs", session.InlineFieldDefs);
    session.DateFormat = reader.Text("DateFormat", session.DateFormat);
    session.TimeFormat = reader.Text("TimeFormat", session.TimeFormat);
    session.StripIsolationClause = reader.Flag("StripIsolationClause", session.StripIsolationClause);
    session.UpperCaseNames = reader.Flag("UpperCaseNames", session.UpperCaseNames);
    // Both sections are taken unchecked and in file order.
    config.DataSources = ini.ReadSectionValues("DataSources");
    config.CustomData = ini.ReadSectionValues("CustomData");
    return config;
}

// Only a name without a dot, or with exactly "Server" before its last dot, is considered:
// "Server.DateFormat" and "DateFormat" both apply, while "Other.DateFormat" returns false.
// UpperCaseNames is not among the keys, so it returns false too.
bool ApplySessionSetting(
    TSessionSettings &settings, const std::string &name, const std::string &value, int maxRowsPerFetch)
{
    std::string key = name;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        if (!SameText(name.substr(0, dot), ServerSection))
            return false;
        key = name.substr(dot + 1);
    }
    int number = 0;
    if (SameText(key, "DateFormat")) {
        settings.DateFormat = value;
    } else if (SameText(key, "TimeFormat")) {
        settings.TimeFormat = value;
    } else if (SameText(key, "MaxRowsPerFetch")) {
        if (!TryStrToInt(value, number) || number < 1)
            return false;
        // A request above the server limit is clamped rather than refused: 50000 against a limit
        // of 10000 stores 10000, while 0 returns false.
        settings.MaxRowsPerFetch = std::min(number, maxRowsPerFetch);
    } else if (SameText(key, "InlineFieldDefs")) {
        if (!TryStrToInt(value, number))
            return false;
        settings.InlineFieldDefs = number != 0;
    } else if (SameText(key, "StripIsolationClause")) {
        if (!TryStrToInt(value, number))
            return false;
        settings.StripIsolationClause = number != 0;
    } else {
        // Address, port, AllowFrom, limits and data sources are the administrator's: a client that could
        // change them could let others in, exhaust the server or reach other databases.
        return false;
    }
    return true;
}

// The connection-wide values come from config and the per-connection ones from session, so a
// client sees its own setconfig changes, in this fixed order.
std::vector<std::string> ConfigLines(const TServerConfig &config, const TSessionSettings &session)
{
    // AllowFrom and the data sources' connection strings stay out: they tell a client more about the
    // network and the credentials than it needs.
    const std::string s = std::string(ServerSection) + ".";
    return {
        s + "Port=" + IntToStr(config.Port),
        s + "Listen=" + config.Listen,
        s + "MaxConnections=" + IntToStr(config.MaxConnections),
        s + "IdleTimeout=" + IntToStr(config.IdleTimeoutSeconds),
        s + "MaxLineLength=" + IntToStr(config.MaxLineLength),
        s + "CodePage=" + IntToStr(config.CodePage),
        s + "MaxRowsPerFetch=" + IntToStr(session.MaxRowsPerFetch),
        s + "InlineFieldDefs=" + (session.InlineFieldDefs ? "1" : "0"),
        s + "DateFormat=" + session.DateFormat,
        s + "TimeFormat=" + session.TimeFormat,
        s + "StripIsolationClause=" + (session.StripIsolationClause ? "1" : "0"),
        s + "UpperCaseNames=" + (session.UpperCaseNames ? "1" : "0"),
    };
}

} // namespace lumora
