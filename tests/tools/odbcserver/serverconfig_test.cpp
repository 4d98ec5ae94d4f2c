// The configuration file, the settings a connection may change, and the command line.
#include "tools/odbcserver/ServerConfig.h"
#include "tools/odbcserver/ServerOptions.h"

#include "platform/core/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace lumora {
namespace {

// Each test gets a fresh directory from mkdtemp, whose XXXXXX suffix is replaced in place. The INI
// files written here therefore never collide between runs, and TearDown removes them with the
// directory.
class ServerConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/odbcserver-config-XXXXXX";
        // mkdtemp writes the generated name back into pattern and returns nullptr on failure; the
        // ASSERT ends SetUp before FDir could be set to the unreplaced template.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    // Writes the text to one fixed file name in the fixture directory and returns its path. A
    // later call replaces any earlier content, and binary mode keeps the "\n" line ends byte for
    // byte.
    std::string Write(const std::string &text)
    {
        const std::string name = FDir + "/odbcserver.ini";
        std::ofstream(name, std::ios::binary) << text;
        return name;
    }

    std::string FDir;
};

TEST_F(ServerConfigTest, AMissingFileGivesTheSafeDefaults)
{
    // A file that does not exist is not an error: LoadServerConfig returns the defaults checked
    // below instead of throwing.
    const TServerConfig config = LoadServerConfig(FDir + "/none.ini");
    EXPECT_EQ(config.Port, 8888);
    EXPECT_EQ(config.Listen, "127.0.0.1") << "never all interfaces unless configured";
    EXPECT_EQ(config.MaxConnections, 32);
    EXPECT_EQ(config.IdleTimeoutSeconds, 0);
    EXPECT_EQ(config.MaxLineLength, 1024 * 1024);
    EXPECT_EQ(config.CodePage, 1252);
    EXPECT_EQ(config.AllowFrom, "127.0.0.0/8,::1");
    EXPECT_EQ(config.Session.MaxRowsPerFetch, 10000);
    EXPECT_TRUE(config.Session.InlineFieldDefs);
    EXPECT_EQ(config.Session.DateFormat, "yyyy-mm-dd");
    EXPECT_EQ(config.Session.TimeFormat, "hh:nn:ss");
    EXPECT_FALSE(config.Session.StripIsolationClause);
    EXPECT_TRUE(config.Session.UpperCaseNames) << "names as DB2 reports them, unless told otherwise";
    EXPECT_FALSE(config.AllowSystemDSN) << "only the listed data sources, unless the administrator says so";
}

TEST_F(ServerConfigTest, ReadsEverySectionWithTheIniRules)
{
    // The header is written "[server]" here and "[Server]" in the refusal test, and the key is
    // "port" in lower case, so section and key names match without regard to case. The leading ";"
    // line is a comment, and the file key IdleTimeout fills IdleTimeoutSeconds.
    const TServerConfig config = LoadServerConfig(Write("; gateway\n"
                                                        "[server]\n"
                                                        "port=9999\n"
                                                        "Listen=0.0.0.0\n"
                                                        "MaxConnections=4\n"
                                                        "IdleTimeout=30\n"
                                                        "MaxLineLength=4096\n"
                                                        "MaxRowsPerFetch=500\n"
                                                        "InlineFieldDefs=0\n"
                                                        "DateFormat=dd.mm.yyyy\n"
                                                        "TimeFormat=hh.nn\n"
                                                        "StripIsolationClause=1\n"
                                                        "UpperCaseNames=0\n"
                                                        "AllowFrom=10.0.0.0/8, ::1\n"
                                                        "CodePage=28591\n"
                                                        "AllowSystemDSN=1\n"
                                                        "[DataSources]\n"
                                                        "LUMORA=DRIVER={SQLite3};Database=/a.db;StepAPI=1;\n"
                                                        "[CustomData]\n"
                                                        "DB=LUMORA\n"
                                                        "Title=Arkiv\n"));
    EXPECT_EQ(config.Port, 9999);
    EXPECT_EQ(config.Listen, "0.0.0.0");
    EXPECT_EQ(config.MaxConnections, 4);
    EXPECT_EQ(config.IdleTimeoutSeconds, 30);
    EXPECT_EQ(config.MaxLineLength, 4096);
    EXPECT_EQ(config.Session.MaxRowsPerFetch, 500);
    EXPECT_FALSE(config.Session.InlineFieldDefs);
    EXPECT_EQ(config.Session.DateFormat, "dd.mm.yyyy");
    EXPECT_EQ(config.Session.TimeFormat, "hh.nn");
    EXPECT_TRUE(config.Session.StripIsolationClause);
    EXPECT_FALSE(config.Session.UpperCaseNames);
    // AllowFrom is stored exactly as written, including the blank after the comma; its entries are
    // parsed only to decide whether the load is refused.
    EXPECT_EQ(config.AllowFrom, "10.0.0.0/8, ::1");
    EXPECT_EQ(config.CodePage, 28591);
    EXPECT_TRUE(config.AllowSystemDSN);
    // FindDataSource returns an optional connection string; value_or("?") turns a miss into an
    // unequal comparison instead of an exception.
    EXPECT_EQ(config.FindDataSource("lumora").value_or("?"), "DRIVER={SQLite3};Database=/a.db;StepAPI=1;")
        << "data-source names are compared without regard to case";
    EXPECT_FALSE(config.FindDataSource("OTHER").has_value());
    // CustomData keeps its entries as name/value pairs in file order, so the second entry is
    // Title.
    ASSERT_EQ(config.CustomData.size(), 2u);
    EXPECT_EQ(config.CustomData[1], (std::pair<std::string, std::string> {"Title", "Arkiv"}));
}

// Each case writes a file holding only a [Server] header and one line. The load must throw
// EConvertError with exactly the expected message, and a load that returns is a failure. 70000
// lies above the 16-bit port range, 437 is refused while 1252 and 28591 load, and booleans take 0
// and 1 but not yes.
TEST_F(ServerConfigTest, RefusesValuesThatWouldMisconfigureTheServer)
{
    const struct
    {
        const char *line, *message;
    } cases[] = {
        {"Port=abc", "Invalid value for Server.Port: abc"},
        {"Port=70000", "Invalid value for Server.Port: 70000"},
        {"MaxConnections=0", "Invalid value for Server.MaxConnections: 0"},
        {"IdleTimeout=-1", "Invalid value for Server.IdleTimeout: -1"},
        {"MaxLineLength=10", "Invalid value for Server.MaxLineLength: 10"},
        {"MaxRowsPerFetch=0", "Invalid value for Server.MaxRowsPerFetch: 0"},
        {"InlineFieldDefs=yes", "Invalid value for Server.InlineFieldDefs: yes"},
        {"CodePage=437", "Invalid value for Server.CodePage: 437"},
        {"AllowSystemDSN=yes", "Invalid value for Server.AllowSystemDSN: yes"},
        {"AllowFrom=everyone", "Invalid AllowFrom entry: everyone"},
    };
    for (const auto &c : cases) {
        const std::string file = Write(std::string("[Server]\n") + c.line + "\n");
        try {
            (void)LoadServerConfig(file);
            ADD_FAILURE() << c.line << " was accepted";
        } catch (const EConvertError &error) {
            // An exception of any other type is not caught here and fails the test by escaping it.
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

// ConnectionAttribute splits on ";" outside braces and compares keys without regard to case or
// surrounding blanks. It returns nullopt when the key is absent or has no "=", and an empty string
// for "Database=". Braces are removed from a braced value, and an unclosed brace protects nothing
// past the next ";", so a later attribute is still found.
TEST(ConnectionAttributeTest, FindsOneAttributeOfAConnectionString)
{
    const struct
    {
        const char *connection, *key;
        std::optional<std::string> value;
        const char *catches;
    } cases[] = {
        {"DRIVER={SQLite3};Database=/srv/a.db;NoCreat=1;", "Database", "/srv/a.db", "a middle attribute"},
        {"DRIVER={SQLite3};database=/srv/a.db", "Database", "/srv/a.db",
            "keys without regard to case, no end"},
        {"Driver={x;Database=/no};Database=/yes;", "Database", "/yes", "a ; inside braces ends nothing"},
        {"Database={/my dir/a;b.db};", "Database", "/my dir/a;b.db", "a braced value without its braces"},
        {" Database = /a.db", "Database", " /a.db", "blanks around the key do not count"},
        {"DSN=LUMORA;UID=x", "Database", std::nullopt, "no such attribute"},
        {"Database=", "Database", "", "an empty value"},
        {"Database", "Database", std::nullopt, "a key without a value is none"},
        {"Driver={unclosed;Database=/a.db", "Database", "/a.db", "an unclosed brace ends at the next ;"},
        {"", "Database", std::nullopt, "an empty string"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConnectionAttribute(c.connection, c.key), c.value) << c.catches;
}

// The fourth argument of ApplySessionSetting is the ceiling for MaxRowsPerFetch. Only the cases
// marked accepted return true; server-wide keys, a DataSources entry and a key under another
// section return false. Each case starts from a default TSessionSettings, so no case sees
// another's change.
TEST(SessionSettingTest, AClientMayChangeOnlyTheHarmlessKeys)
{
    const struct
    {
        const char *name, *value;
        bool accepted;
        const char *catches;
    } cases[] = {
        {"DateFormat", "dd.mm.yyyy", true, "date format"},
        {"Server.TimeFormat", "hh.nn", true, "with the section name"},
        {"server.maxrowsperfetch", "50", true, "names without regard to case"},
        {"InlineFieldDefs", "0", true, "inline field definitions"},
        {"StripIsolationClause", "1", true, "isolation clause"},
        {"MaxRowsPerFetch", "0", false, "no rows per fetch"},
        {"MaxRowsPerFetch", "many", false, "not a number"},
        {"Port", "1", false, "the port is the administrator's"},
        {"Server.Listen", "0.0.0.0", false, "so is the address"},
        {"AllowFrom", "0.0.0.0/0", false, "a client must not let others in"},
        {"MaxConnections", "100000", false, "nor raise the limits"},
        {"MaxLineLength", "100000000", false, "nor the line limit"},
        {"DataSources.LUMORA", "DRIVER=x", false, "nor reach other databases"},
        {"Other.DateFormat", "x", false, "another section's key of the same name"},
    };
    for (const auto &c : cases) {
        TSessionSettings settings;
        EXPECT_EQ(ApplySessionSetting(settings, c.name, c.value, 100), c.accepted) << c.catches;
    }
    TSessionSettings settings;
    // Example: 5000 rows per fetch with a ceiling of 100 is accepted rather than refused, and 100
    // is what gets stored.
    ASSERT_TRUE(ApplySessionSetting(settings, "MaxRowsPerFetch", "5000", 100));
    EXPECT_EQ(settings.MaxRowsPerFetch, 100) << "clamped to the configured maximum";
    ASSERT_TRUE(ApplySessionSetting(settings, "DateFormat", "dd/mm/yyyy", 100));
    EXPECT_EQ(settings.DateFormat, "dd/mm/yyyy");
}

// ConfigLines lists name=value lines from the server config with the session's own settings in
// place of the defaults. The loop checks that no line carries the data source's connection string
// or the AllowFrom network.
TEST(SessionSettingTest, ConfigLinesShowNoConnectionStringsOrNetworks)
{
    TServerConfig config;
    config.DataSources = {{"LUMORA", "DRIVER=x;PWD=secret"}};
    config.AllowFrom = "10.0.0.0/8";
    TSessionSettings session;
    session.DateFormat = "dd.mm.yyyy";
    const std::vector<std::string> lines = ConfigLines(config, session);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Server.DateFormat=dd.mm.yyyy"), lines.end())
        << "the connection's own setting, not the server default";
    // A default-constructed TServerConfig reports port 8888, the same default the missing-file
    // test expects from LoadServerConfig.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Server.Port=8888"), lines.end());
    for (const std::string &line : lines) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("10.0.0.0"), std::string::npos) << line;
    }
}

TEST(ServerOptionsTest, ParsesTheCommandLine)
{
    // The arguments are a plain vector without a program name; each option takes the following
    // element as its value.
    const TServerOptions options = ParseServerOptions(
        {"--config", "/etc/o.ini", "--port", "0", "--listen", "::1", "--log-statements", "/tmp/s.log"});
    EXPECT_EQ(options.ConfigFile, "/etc/o.ini");
    EXPECT_EQ(options.Port.value_or(-1), 0) << "port 0 asks for an ephemeral port";
    EXPECT_EQ(options.Listen.value_or(""), "::1");
    EXPECT_EQ(options.StatementLogFile, "/tmp/s.log");
    // Port is empty when the option is absent, so the file's port stands; it is 0, not empty, when
    // given as 0.
    EXPECT_FALSE(ParseServerOptions({}).Port.has_value()) << "no option leaves the file's port";
}

// Each case must throw EConvertError with that exact message. A port must be plain decimal within
// 0..65535, so a sign, a hex prefix or empty text is refused, and an option left without a value
// at the end has its own message.
TEST(ServerOptionsTest, RefusesBadArguments)
{
    using A = std::vector<std::string>;
    const struct
    {
        A arguments;
        const char *message;
    } cases[] = {
        {A {"--verbose"}, "Unknown option: --verbose"},
        {A {"--port"}, "Missing value for --port"},
        {A {"--port", "-1"}, "Invalid port: -1"},
        {A {"--port", "65536"}, "Invalid port: 65536"},
        {A {"--port", "0x10"}, "Invalid port: 0x10"},
        {A {"--port", ""}, "Invalid port: "},
    };
    for (const auto &c : cases) {
        try {
            (void)ParseServerOptions(c.arguments);
            ADD_FAILURE() << c.message;
        } catch (const EConvertError &error) {
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

} // namespace
} // namespace lumora
