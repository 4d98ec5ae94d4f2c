// One client connection: reads command lines, runs them through ODBC and writes the replies.
#include "tools/odbcserver/Session.h"

#include "platform/core/CodePage.h"
#include "platform/core/StrUtils.h"
#include "platform/core/Unicode.h"
#include "tools/odbcserver/CommandParser.h"
#include "tools/odbcserver/FieldDefsWriter.h"
#include "tools/odbcserver/IsolationClause.h"
#include "tools/odbcserver/NameCase.h"

#include <algorithm>
#include <chrono>

namespace lumora {

namespace {

// Rows may be wide; a block also ends once it holds this much, and the client simply asks again.
constexpr std::size_t MaxBlockBytes = 8 * 1024 * 1024;
// A batch is read whole before any of it runs; these bound what one batch may hold.
constexpr std::size_t MaxBatchStatements = 10000;
constexpr std::size_t MaxBatchBytes = 64 * 1024 * 1024;
// Client bytes echoed in an error message are cut to this.
constexpr std::size_t MaxEcho = 64;

class ESessionError : public Exception
{
    using Exception::Exception;
};

std::string OneLine(std::string_view text)
{
    std::string line(text);
    for (char &c : line) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return line;
}

std::string Echo(std::string_view text)
{
    return OneLine(text.substr(0, MaxEcho));
}

// A user id or password goes into a configured connection string, and drivers parse those in their own
// ways: the SQLite driver, for one, ignores braces and takes every ";" as the start of a new attribute,
// and psqlODBC keeps braces as part of the value ("role "{lumora}" does not exist"). So a value holding
// ";", "{" or "}" is refused, and every other value goes in bare: no value can add attributes, and none
// needs braces.
bool SafeConnectionValue(std::u16string_view value)
{
    return value.find_first_of(u";{}") == std::u16string_view::npos;
}

// How the data source reports names: in upper case when it folds unquoted ones to lower case.
TNameCase NameCaseOf(const TOdbcConnection &connection, bool upperCaseNames)
{
    if (!upperCaseNames)
        return TNameCase::AsStored;
    SQLUSMALLINT folding = 0;
    const SQLRETURN result
        = SQLGetInfoW(connection.Handle(), SQL_IDENTIFIER_CASE, &folding, sizeof folding, nullptr);
    const bool known = result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
    return known && folding == SQL_IC_LOWER ? TNameCase::UpperForLowerFolding : TNameCase::AsStored;
}

// A table argument "SCHEMA.TABLE" names the schema too.
std::pair<std::string, std::string> SchemaAndTable(const std::string &name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {std::string(), name};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Fills in the 4-byte length in front of the block that starts at `at` and runs to the end of `out`.
void SetBlockLength(std::string &out, std::size_t at)
{
    const std::size_t length = out.size() - at - 4;
    out[at] = static_cast<char>((length >> 24) & 0xFF);
    out[at + 1] = static_cast<char>((length >> 16) & 0xFF);
    out[at + 2] = static_cast<char>((length >> 8) & 0xFF);
    out[at + 3] = static_cast<char>(length & 0xFF);
}

void AppendBlockLength(std::string &block)
{
    SetBlockLength(block, 0);
}

} // namespace

TSession::TSession(TConnectionStream &stream, const TSessionContext &context, std::string client)
    : FStream(stream)
    , FContext(context)
    , FClient(std::move(client))
    , FSettings(context.Config.Session)
{ }

TSession::~TSession()
{
    FResult.reset();
    FResultStatement = nullptr;
    FDirect.reset();
    FCommand.reset();
    FPrepared.reset();
    if (FConnection && FConnection->InTransaction())
        FContext.Log.Write(FClient + " transaction rolled back");
    FConnection.reset();
    FEnvironment.reset();
}

void TSession::Run()
{
    Reply(Greeting.substr(0, 3), Greeting.substr(4));
    if (!Flush())
        return;
    std::string line;
    for (;;) {
        switch (FStream.ReadLine(line)) {
        case TConnectionStream::TReadResult::Closed:
            FContext.Log.Write(FClient + " disconnected");
            return;
        case TConnectionStream::TReadResult::Idle:
            FContext.Log.Write(FClient + " idle too long, closed");
            return;
        case TConnectionStream::TReadResult::TooLong:
            ReplyError("Command line too long", false);
            (void)Flush();
            FContext.Log.Write(FClient + " command line too long, closed");
            return;
        case TConnectionStream::TReadResult::Line:
            break;
        }
        if (Dispatch(line) == TFlow::Stop || !Flush()) {
            FContext.Log.Write(FClient + " disconnected");
            return;
        }
    }
}

TSession::TFlow TSession::Dispatch(const std::string &line)
{
    if (FSetConfigMode) {
        TSettingLine setting;
        if (ParseSettingLine(line, setting)) {
            if (!ApplySessionSetting(
                    FSettings, setting.Name, setting.Value, FContext.Config.Session.MaxRowsPerFetch))
                FContext.Log.Write(FClient + " setconfig refused: " + Echo(setting.Name));
            return TFlow::Continue;
        }
        FSetConfigMode = false;
    }
    const TCommandLine command = ParseCommandLine(line);
    const std::string &name = command.Command;
    try {
        if (SameText(name, "open"))
            Open(command.Argument);
        else if (SameText(name, "sql"))
            Query(command.Argument);
        else if (SameText(name, "execsql"))
            Command(command.Argument, false);
        else if (SameText(name, "execsql2"))
            Command(command.Argument, true);
        else if (SameText(name, "sqlbatch"))
            return Batch();
        else if (SameText(name, "get"))
            Get(command.Argument);
        else if (SameText(name, "info"))
            Info();
        else if (SameText(name, "prep"))
            Prepare(command.Argument);
        else if (SameText(name, "exec"))
            ExecutePrepared(command.Argument);
        else if (SameText(name, "clear"))
            Clear();
        else if (SameText(name, "tran"))
            Transaction(command.Argument);
        else if (SameText(name, "sys"))
            System(command.Argument);
        else
            ReplyError("Unknown command: " + Echo(name), false);
    } catch (const ESessionError &error) {
        ReplyError(error.Message(), false);
    } catch (const Exception &error) {
        FContext.Log.Write(FClient + " " + Echo(name) + " failed: " + OneLine(error.Message()));
        ReplyError(error.Message(), true);
    } catch (const std::exception &error) {
        FContext.Log.Write(FClient + " " + Echo(name) + " failed: " + OneLine(error.what()));
        ReplyError(error.what(), true);
    }
    return TFlow::Continue;
}

TOdbcConnection &TSession::Connection()
{
    if (!FConnection)
        throw ESessionError("No database open");
    return *FConnection;
}

TOdbcStatement &TSession::CommandStatement()
{
    TOdbcConnection &connection = Connection();
    // A handle costs the driver more to make than a short statement costs to run; a failed statement
    // may have left a cursor open, so it is closed before every use.
    if (!FCommand)
        FCommand = std::make_unique<TOdbcStatement>(connection);
    else
        FCommand->CloseCursor();
    return *FCommand;
}

std::u16string TSession::StatementText(const std::string &statement) const
{
    if (FSettings.StripIsolationClause)
        return FContext.CodePage.ToWide(StripIsolationClause(statement));
    return FContext.CodePage.ToWide(statement);
}

void TSession::RunLogged(const std::string &statement, const std::function<void()> &run)
{
    const auto start = std::chrono::steady_clock::now();
    const auto log = [&] {
        if (FContext.StatementLog == nullptr)
            return;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        FContext.StatementLog->Append(
            FClient, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), statement);
    };
    try {
        run();
    } catch (...) {
        log();
        throw;
    }
    log();
}

void TSession::Open(const std::string &argument)
{
    const TOpenArguments open = ParseOpenArguments(argument);
    CloseResult();
    FDirect.reset();
    FCommand.reset();
    FPrepared.reset();
    FConnection.reset();
    if (!FEnvironment)
        FEnvironment = std::make_unique<TOdbcEnvironment>();
    auto connection = std::make_unique<TOdbcConnection>(*FEnvironment);
    const std::u16string userId = FContext.CodePage.ToWide(open.UserId);
    const std::u16string password = FContext.CodePage.ToWide(open.Password);
    // The password is never written anywhere: the log names the data source and the user only.
    FContext.Log.Write(FClient + " open " + Echo(open.DataSource) + " user " + Echo(open.UserId));
    const std::string dataSource = CodePageToUtf8(open.DataSource, FContext.CodePage.CodePage());
    const auto configured = FContext.Config.FindDataSource(dataSource);
    if (!configured && !FContext.Config.AllowSystemDSN) {
        // Anyone AllowFrom lets in could otherwise reach every database the driver manager knows.
        FContext.Log.Write(FClient + " open refused: " + Echo(open.DataSource) + " is not configured");
        throw ESessionError("Data source " + Echo(open.DataSource)
            + " is not configured on this server (odbcserver.ini [DataSources]; other ODBC data sources "
              "need [Server] AllowSystemDSN=1)");
    }
    try {
        if (configured) {
            if (!SafeConnectionValue(userId) || !SafeConnectionValue(password))
                throw ESessionError("User id and password must not hold the characters ; { }");
            std::u16string text = Utf8ToUtf16(*configured);
            if (!text.empty() && text.back() != u';')
                text += u';';
            if (!userId.empty())
                text += u"UID=" + userId + u";";
            if (!password.empty())
                text += u"PWD=" + password + u";";
            connection->DriverConnect(text);
        } else {
            // A name we do not know is only ever a DSN; it is never pasted into a connection string.
            connection->Connect(FContext.CodePage.ToWide(open.DataSource), userId, password);
        }
    } catch (const EOdbcError &error) {
        // The driver's own text rarely says which database it could not open ("connect failed").
        const auto database = configured ? ConnectionAttribute(*configured, "Database") : std::nullopt;
        throw EOdbcError("Cannot open data source " + Echo(dataSource)
            + (database && !database->empty() ? " (database " + *database + ")" : std::string()) + ": "
            + error.Message());
    }
    FNameCase = NameCaseOf(*connection, FSettings.UpperCaseNames);
    FConnection = std::move(connection);
    Reply("200", "OK");
}

void TSession::CloseResult()
{
    FResult.reset();
    if (FResultStatement != nullptr)
        FResultStatement->CloseCursor();
    FResultStatement = nullptr;
}

void TSession::OpenResult(TOdbcStatement &statement)
{
    FResult = std::make_unique<TResultReader>(statement, FContext.CodePage);
    FResultStatement = &statement;
    if (FSettings.InlineFieldDefs)
        ReplyLines("200", FieldDefsLines(FResult->Fields(), FNameCase));
    else
        Reply("200", "OK");
}

void TSession::Query(const std::string &statement)
{
    TOdbcConnection &connection = Connection();
    CloseResult();
    if (!FDirect)
        FDirect = std::make_unique<TOdbcStatement>(connection);
    RunLogged(statement, [&] { FDirect->ExecDirect(StatementText(statement)); });
    if (FDirect->ResultColumnCount() > 0) {
        OpenResult(*FDirect);
        return;
    }
    const std::int64_t count = std::max<std::int64_t>(FDirect->RowCount(), 0);
    FDirect->CloseCursor();
    Reply("201", "OK");
    FOut += IntToStr(count) + "\r\nOK\r\n";
}

void TSession::Command(const std::string &statement, bool countInReply)
{
    TOdbcStatement &command = CommandStatement();
    RunLogged(statement, [&] { command.ExecDirect(StatementText(statement)); });
    const std::int64_t count = std::max<std::int64_t>(command.RowCount(), 0);
    command.CloseCursor();
    if (countInReply) {
        Reply("200", IntToStr(count));
    } else {
        Reply("200", "OK");
        FOut += IntToStr(count) + "\r\nOK\r\n";
    }
}

TSession::TFlow TSession::Batch()
{
    std::vector<std::string> statements;
    std::size_t bytes = 0;
    bool tooLarge = false;
    std::string line;
    for (;;) {
        switch (FStream.ReadLine(line)) {
        case TConnectionStream::TReadResult::Closed:
        case TConnectionStream::TReadResult::Idle:
            return TFlow::Stop;
        case TConnectionStream::TReadResult::TooLong:
            ReplyError("Command line too long", false);
            (void)Flush();
            FContext.Log.Write(FClient + " command line too long, closed");
            return TFlow::Stop;
        case TConnectionStream::TReadResult::Line:
            break;
        }
        if (line == ".")
            break;
        bytes += line.size();
        // The rest of an oversized batch is still read, so that the next line is a command again.
        if (tooLarge || statements.size() >= MaxBatchStatements || bytes > MaxBatchBytes) {
            tooLarge = true;
            statements.clear();
            continue;
        }
        statements.push_back(line);
    }
    if (tooLarge) {
        ReplyError("Batch too large", false);
        return TFlow::Continue;
    }
    try {
        Connection();
        for (const std::string &statement : statements) {
            TOdbcStatement &command = CommandStatement();
            RunLogged(statement, [&] { command.ExecDirect(StatementText(statement)); });
        }
        if (FCommand)
            FCommand->CloseCursor();
        Reply("200", "OK");
    } catch (const ESessionError &error) {
        ReplyError(error.Message(), false);
    } catch (const Exception &error) {
        FContext.Log.Write(FClient + " sqlbatch failed: " + OneLine(error.Message()));
        ReplyError(error.Message(), true);
    }
    return TFlow::Continue;
}

void TSession::Get(const std::string &argument)
{
    int requested = 0;
    if (!TryStrToInt(argument, requested) || requested < 1)
        throw ESessionError("Invalid row count: " + Echo(argument));
    if (!FResult)
        throw ESessionError("No result set");
    // The reply and the block are written straight into the output, the block's length filled in last,
    // so that up to MaxBlockBytes of rows are never copied once more.
    const std::size_t replyStart = FOut.size();
    Reply("200", "OK");
    const std::size_t blockStart = FOut.size();
    FOut.append(4, '\0');
    const int rows = [&] {
        try {
            return FResult->AppendRows(
                FOut, std::min(requested, FSettings.MaxRowsPerFetch), MaxBlockBytes, FSettings);
        } catch (...) {
            FOut.resize(replyStart);
            CloseResult();
            throw;
        }
    }();
    if (rows == 0) {
        FOut.resize(replyStart);
        Reply("522", "No more rows");
        return;
    }
    if (FOut.size() - blockStart - 4 > 0xFFFFFFFFu) {
        FOut.resize(replyStart);
        CloseResult();
        throw ESessionError("Row too large");
    }
    SetBlockLength(FOut, blockStart);
}

void TSession::Info()
{
    if (!FResult)
        throw ESessionError("No result set");
    std::string block(4, '\0');
    block += FieldDefsDocument(FResult->Fields(), FNameCase);
    AppendBlockLength(block);
    Reply("200", "OK");
    FOut += block;
}

void TSession::Prepare(const std::string &statement)
{
    TOdbcConnection &connection = Connection();
    if (FResultStatement == FPrepared.get())
        CloseResult();
    FPrepared.reset();
    FPreparedText.clear();
    auto prepared = std::make_unique<TOdbcStatement>(connection);
    RunLogged(statement, [&] { prepared->Prepare(StatementText(statement)); });
    FPrepared = std::move(prepared);
    FPreparedText = statement;
    Reply("200", "OK");
}

void TSession::ExecutePrepared(const std::string &argument)
{
    Connection();
    if (!FPrepared)
        throw ESessionError("No prepared statement");
    CloseResult();
    std::vector<std::u16string> values;
    for (const std::string &value : SplitExecValues(argument))
        values.push_back(FContext.CodePage.ToWide(value));
    RunLogged(FPreparedText, [&] { FPrepared->Execute(std::move(values)); });
    if (FPrepared->ResultColumnCount() > 0) {
        OpenResult(*FPrepared);
        FOut += ".\r\n";
        return;
    }
    const std::int64_t count = std::max<std::int64_t>(FPrepared->RowCount(), 0);
    FPrepared->CloseCursor();
    Reply("201", "OK");
    FOut += IntToStr(count) + "\r\n.\r\n";
}

void TSession::Clear()
{
    // The statement handle of "sql" is kept for the next one: a page load is "sql", "get", "get",
    // "clear", and a fresh handle each time costs more than the query of a short page.
    CloseResult();
    FPrepared.reset();
    FPreparedText.clear();
    Reply("200", "OK");
}

void TSession::Transaction(const std::string &argument)
{
    TOdbcConnection &connection = Connection();
    const std::string request = Trim(argument);
    if (SameText(request, "start"))
        connection.StartTransaction();
    else if (SameText(request, "commit"))
        connection.EndTransaction(true);
    else if (SameText(request, "rollback"))
        connection.EndTransaction(false);
    else
        throw ESessionError("Unknown transaction request: " + Echo(request));
    Reply("200", "OK");
}

void TSession::System(const std::string &argument)
{
    const TCommandLine request = ParseCommandLine(argument);
    const std::string &kind = request.Command;
    if (SameText(kind, "getconfig")) {
        Reply("200", "OK");
        ReplyList(ConfigLines(FContext.Config, FSettings));
    } else if (SameText(kind, "setconfig")) {
        FSetConfigMode = true;
        Reply("200", "OK");
    } else if (SameText(kind, "customdata")) {
        std::vector<std::string> lines;
        for (const auto &[name, value] : FContext.Config.CustomData)
            lines.push_back(ToWire(name + "=" + value));
        Reply("200", "OK");
        ReplyList(lines);
    } else if (SameText(kind, "datasourcenames")) {
        std::vector<std::string> lines;
        for (const auto &entry : FContext.Config.DataSources)
            lines.push_back(ToWire(entry.first));
        // The driver manager's own data sources only where "open" would reach them.
        if (FContext.Config.AllowSystemDSN) {
            if (!FEnvironment)
                FEnvironment = std::make_unique<TOdbcEnvironment>();
            for (const std::u16string &name : FEnvironment->DataSourceNames())
                lines.push_back(FromWide(name));
        }
        Reply("200", "OK");
        ReplyList(lines);
    } else if (SameText(kind, "databasenames") || SameText(kind, "tablenames") || SameText(kind, "indexnames")
        || SameText(kind, "indexfields") || SameText(kind, "defaultindexfields")) {
        SystemCatalog(kind, request.Argument);
    } else {
        throw ESessionError("Unknown system request: " + Echo(kind));
    }
}

namespace {

// One row of SQLStatistics, its columns read in increasing order as every driver allows.
struct TIndexRow
{
    bool Unique = false;
    bool Statistic = true;
    std::u16string Index;
    std::int64_t Position = 0;
    std::u16string Column;
};

bool FetchIndexRow(TOdbcStatement &catalog, TIndexRow &row)
{
    if (!catalog.Fetch())
        return false;
    row.Unique = catalog.GetInteger(4, 1) == 0;
    const bool named = catalog.GetText(6, row.Index);
    row.Statistic = catalog.GetInteger(7, SQL_TABLE_STAT) == SQL_TABLE_STAT || !named;
    row.Position = catalog.GetInteger(8, 0);
    if (!catalog.GetText(9, row.Column))
        row.Column.clear();
    return true;
}

} // namespace

void TSession::SystemCatalog(const std::string &kind, const std::string &argument)
{
    TOdbcStatement catalog(Connection());
    std::vector<std::u16string> names;
    const auto addDistinct = [&names](const std::u16string &name) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    // Names the client sends are taken as the data source stores them (folded, unless quoted).
    const auto stored = [this](const std::string &name) {
        return FContext.CodePage.ToWide(StoredName(name, FNameCase));
    };
    const auto schemaAndTable = [&stored](const std::string &name) {
        const auto [schema, table] = SchemaAndTable(name);
        return std::make_pair(schema.empty() ? std::u16string() : stored(schema), stored(table));
    };
    std::u16string text;
    TIndexRow row;
    if (SameText(kind, "databasenames")) {
        catalog.Tables(u"%", u"", u"", u"");
        while (catalog.Fetch()) {
            if (catalog.GetText(1, text) && !text.empty())
                addDistinct(text);
        }
    } else if (SameText(kind, "tablenames")) {
        const std::u16string pattern = stored(argument);
        catalog.Tables(u"", u"", pattern.empty() ? u"%" : pattern, u"TABLE,VIEW");
        while (catalog.Fetch()) {
            if (catalog.GetText(3, text))
                names.push_back(text);
        }
    } else if (SameText(kind, "indexnames")) {
        const auto [schema, table] = schemaAndTable(argument);
        catalog.Statistics(schema, table);
        while (FetchIndexRow(catalog, row)) {
            if (!row.Statistic)
                addDistinct(row.Index);
        }
    } else {
        const TIndexReference reference = ParseIndexReference(argument);
        const auto [schema, table] = schemaAndTable(reference.Table);
        const bool isDefault = SameText(kind, "defaultindexfields");
        std::vector<std::pair<std::int64_t, std::u16string>> columns;
        if (isDefault) {
            catalog.PrimaryKeys(schema, table);
            while (catalog.Fetch()) {
                if (catalog.GetText(4, text))
                    columns.emplace_back(catalog.GetInteger(5, 0), text);
            }
            catalog.CloseCursor();
        }
        if (columns.empty()) {
            // For "indexfields" the named index; for "defaultindexfields" without a primary key the
            // first unique index in the driver's order (unique ones come first).
            std::u16string chosen;
            catalog.Statistics(schema, table);
            while (FetchIndexRow(catalog, row)) {
                if (row.Statistic)
                    continue;
                if (chosen.empty()) {
                    if (isDefault ? row.Unique
                                  : SameText(FromWide(row.Index), StoredName(reference.Index, FNameCase)))
                        chosen = row.Index;
                }
                if (!chosen.empty() && row.Index == chosen)
                    columns.emplace_back(row.Position, row.Column);
            }
        }
        std::stable_sort(
            columns.begin(), columns.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &column : columns)
            names.push_back(column.second);
    }
    std::vector<std::string> lines;
    // Database names are no identifiers of a statement; they travel as they are.
    const TNameCase nameCase = SameText(kind, "databasenames") ? TNameCase::AsStored : FNameCase;
    for (const std::u16string &name : names)
        lines.push_back(ReportedName(FromWide(name), nameCase));
    Reply("200", "OK");
    ReplyList(lines);
}

void TSession::Reply(std::string_view code, std::string_view text)
{
    FOut.append(code);
    FOut += ' ';
    FOut.append(text);
    FOut += "\r\n";
}

void TSession::ReplyLines(std::string_view code, const std::vector<std::string> &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FOut.append(code);
        FOut += i + 1 < lines.size() ? '-' : ' ';
        FOut += lines[i];
        FOut += "\r\n";
    }
}

void TSession::ReplyList(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines) {
        const std::string clean = OneLine(line);
        // A lone "." would end the list early on the client's side.
        if (Trim(clean) == ".")
            continue;
        FOut += clean;
        FOut += "\r\n";
    }
    FOut += ".\r\n";
}

void TSession::ReplyError(std::string_view text, bool utf8)
{
    Reply("512", OneLine(utf8 ? ToWire(text) : std::string(text)));
}

bool TSession::Flush()
{
    if (FOut.empty())
        return !FPeerGone;
    if (!FPeerGone && !FStream.Write(FOut))
        FPeerGone = true;
    FOut.clear();
    return !FPeerGone;
}

std::string TSession::ToWire(std::string_view utf8) const
{
    return Utf8ToCodePage(utf8, FContext.CodePage.CodePage());
}

std::string TSession::FromWide(std::u16string_view text) const
{
    return FContext.CodePage.ToBytes(text);
}

} // namespace lumora
