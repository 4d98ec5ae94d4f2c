// The sql sub-command of lumora-cli.
#include "tools/lumora-cli/SqlCommand.h"

#include "data/dataset/csDatabase.h"
#include "data/dataset/csTables.h"
#include "platform/core/CodePage.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/StrUtils.h"
#include "platform/core/Unicode.h"
#include "tools/lumora-cli/CsvWriter.h"
#include "tools/lumora-cli/ManagerLifetime.h"

#include <cstdlib>

namespace lumora {

namespace {

const char *const Usage = "usage: lumora-cli sql [--server HOST] [--port N] [--dsn NAME] [--uid USER] "
                          "[--rows N] [--exec] [--trace] STATEMENT";

// The gateway writes dates as yyyy-mm-dd and times as hh:nn:ss; printing them the same way keeps the
// output independent of the machine's regional settings.
void UseIsoDates()
{
    FormatSettings.ShortDateFormat = "yyyy-mm-dd";
    FormatSettings.LongDateFormat = "yyyy-mm-dd";
    FormatSettings.DateSeparator = "-";
    FormatSettings.TimeSeparator = ":";
    FormatSettings.ShortTimeFormat = "hh:nn";
    FormatSettings.LongTimeFormat = "hh:nn:ss";
    FormatSettings.DecimalSeparator = ".";
    FormatSettings.ThousandSeparator = ",";
}

std::optional<std::string> FieldText(const TField &field, int codePage)
{
    if (field.IsNull())
        return std::nullopt;
    std::string text = field.AsString();
    if (field.DataType() == TFieldType::ftBytes)
        text.resize(text.find_last_not_of('\0') == std::string::npos ? 0 : text.find_last_not_of('\0') + 1);
    return CodePageToUtf8(text, codePage);
}

// The statement as the gateway reads it: in the archive's code page, the values it carries included.
// Sent as UTF-8, "Å" would be stored as the two letters "Ã…". A character the code page has no place
// for is refused: written as "?" it would change the data without a word.
std::string StatementBytes(const std::string &utf8, int codePage)
{
    std::string bytes = Utf8ToCodePage(utf8, codePage, '\0');
    if (bytes.find('\0') == std::string::npos)
        return bytes;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t length = DecodeUtf8(utf8, pos).Length;
        const std::string character = utf8.substr(pos, length);
        if (Utf8ToCodePage(character, codePage, '\0') == std::string(1, '\0'))
            throw EConvertError("The statement holds \"" + character + "\", which code page "
                + IntToStr(codePage) + " has no place for");
        pos += length;
    }
    return bytes;
}

// A number option's value; the error names the option, which a bare "'x' is not a valid integer value"
// leaves the user to guess.
int OptionNumber(const std::string &option, const std::string &text)
{
    int number = 0;
    if (!TryStrToInt(text, number))
        throw EConvertError(option + ": '" + text + "' is not a valid integer value");
    return number;
}

// What the statement needs from Lumora's configuration: the code page of the archive's text, and how
// long a read may wait.
struct TSqlConfiguration
{
    int CodePage = DefaultCodePage;
    int ReadTimeout = TcsSocketDriver::DefaultReadTimeout;
};

TSqlConfiguration ReadConfiguration()
{
    const TManagerLifetime manager;
    return {dbManager().ArchiveCodePage(), dbManager().ReadTimeout()};
}

} // namespace

TSqlOptions ParseSqlOptions(const std::vector<std::string> &args)
{
    TSqlOptions options;
    bool haveStatement = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const auto value = [&]() -> const std::string & {
            if (i + 1 >= args.size())
                throw Exception("Option " + arg + " needs a value");
            return args[++i];
        };
        if (arg == "--server")
            options.Server = value();
        else if (arg == "--port")
            options.Port = OptionNumber(arg, value());
        else if (arg == "--dsn")
            options.DataSource = value();
        else if (arg == "--uid")
            options.UserId = value();
        else if (arg == "--rows")
            options.Rows = OptionNumber(arg, value());
        else if (arg == "--exec")
            options.Exec = true;
        else if (arg == "--trace")
            options.Trace = true;
        else if (arg.starts_with("--"))
            throw Exception("Unknown option " + arg + "\n" + Usage);
        else if (haveStatement)
            throw Exception("Only one statement is taken; quote it as one argument\n" + std::string(Usage));
        else {
            options.Statement = arg;
            haveStatement = true;
        }
    }
    if (!haveStatement)
        throw Exception(Usage);
    if (options.Rows < 1)
        throw Exception("--rows must be at least 1");
    if (options.Port < 1 || options.Port > 65535)
        throw Exception("--port must be from 1 to 65535");
    if (const char *password = std::getenv("LUMORA_PWD"))
        options.Password = password;
    return options;
}

void RunSql(const TSqlOptions &options, std::ostream &out, std::ostream &err)
{
    UseIsoDates();
    const TSqlConfiguration configuration = ReadConfiguration();
    const std::string statement = StatementBytes(options.Statement, configuration.CodePage);
    TcsDatabase database;
    database.LoginPrompt = false;
    database.ReadOnly = true; // the query's own connection is the only one needed
    database.SetConnectionPoolSize(0);
    database.SetRemoteGateway(options.Server);
    database.SetRemoteDatasource(options.DataSource);
    database.Params().SetValue("UID", options.UserId);
    database.Params().SetValue("PWD", options.Password);
    database.SocketDriver().Port = options.Port;
    database.SocketDriver().ReadTimeout = configuration.ReadTimeout;
    database.SocketDriver().SetRowsPerFetch(options.Rows);
    database.SetDataBaseName("lumora-cli");
    if (options.Trace)
        database.OnTraceSQL = [&err, &configuration](const std::string &text) {
            err << CodePageToUtf8(text, configuration.CodePage) << '\n';
        };

    TcsQuery query;
    query.SetDataBaseName(database.DataBaseName());
    // The statement is sent as written: a colon in it is not a parameter here.
    query.ParamCheck = false;
    query.SetSQL(statement);
    // Rows are printed once and never revisited; the cache goes to a file so that memory stays at a block.
    query.ExecuteOptions.eoCacheToDisk = true;
    if (options.Exec) {
        query.ExecSQL();
        out << query.RowsAffected() << " rows affected\n";
        return;
    }
    query.Open();
    if (query.FieldCount() == 0) {
        out << query.RowsAffected() << " rows affected\n";
        return;
    }
    std::vector<std::optional<std::string>> line(static_cast<std::size_t>(query.FieldCount()));
    for (int i = 0; i < query.FieldCount(); ++i)
        line[static_cast<std::size_t>(i)]
            = CodePageToUtf8(query.Fields(i).FieldName(), configuration.CodePage);
    WriteCsvLine(out, line);
    for (; !query.Eof(); query.Next()) {
        for (int i = 0; i < query.FieldCount(); ++i)
            line[static_cast<std::size_t>(i)] = FieldText(query.Fields(i), configuration.CodePage);
        WriteCsvLine(out, line);
    }
    out.flush();
}

} // namespace lumora
