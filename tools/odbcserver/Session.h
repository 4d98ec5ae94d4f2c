// One client connection: reads command lines, runs them through ODBC and writes the replies.
#pragma once

#include "tools/odbcserver/ConnectionStream.h"
#include "tools/odbcserver/NameCase.h"
#include "tools/odbcserver/Odbc.h"
#include "tools/odbcserver/ResultReader.h"
#include "tools/odbcserver/ServerConfig.h"
#include "tools/odbcserver/ServerLog.h"
#include "tools/odbcserver/WireText.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

inline constexpr std::string_view Greeting = "200 ODBCSERVER 1.8";

// What every session of one server shares; all of it is read-only or locks itself.
struct TSessionContext
{
    const TServerConfig &Config;
    const TWireCodePage &CodePage;
    TServerLog &Log;
    TStatementLog *StatementLog = nullptr;
};

class TSession
{
public:
    TSession(TConnectionStream &stream, const TSessionContext &context, std::string client);
    // Frees the result set and the statements, rolls back an open transaction and disconnects.
    ~TSession();
    TSession(const TSession &) = delete;
    TSession &operator=(const TSession &) = delete;

    // Sends the greeting and serves commands until the client leaves, the connection idles out, a line
    // is too long or the socket is shut down.
    void Run();

private:
    enum class TFlow { Continue, Stop };

    TFlow Dispatch(const std::string &line);
    void Open(const std::string &argument);
    void Query(const std::string &statement);
    void Command(const std::string &statement, bool countInReply);
    TFlow Batch();
    void Get(const std::string &argument);
    void Info();
    void Prepare(const std::string &statement);
    void ExecutePrepared(const std::string &argument);
    void Clear();
    void Transaction(const std::string &argument);
    void System(const std::string &argument);
    void SystemCatalog(const std::string &kind, const std::string &argument);

    TOdbcConnection &Connection();
    // The statement handle of "execsql", "execsql2" and "sqlbatch", kept for the next one with its
    // cursor closed.
    TOdbcStatement &CommandStatement();
    std::u16string StatementText(const std::string &statement) const;
    void CloseResult();
    // Replies 200 with the field definitions (inline or "OK") for the result set just opened.
    void OpenResult(TOdbcStatement &statement);
    void RunLogged(const std::string &statement, const std::function<void()> &run);

    void Reply(std::string_view code, std::string_view text);
    void ReplyLines(std::string_view code, const std::vector<std::string> &lines);
    void ReplyList(const std::vector<std::string> &lines);
    // Sends "512 " + the text as one line; `utf8` texts are converted to the wire's code page first.
    void ReplyError(std::string_view text, bool utf8);
    [[nodiscard]] bool Flush();
    std::string ToWire(std::string_view utf8) const;
    std::string FromWide(std::u16string_view text) const;

    TConnectionStream &FStream;
    const TSessionContext &FContext;
    std::string FClient;
    TSessionSettings FSettings;
    std::string FOut;
    bool FPeerGone = false;
    bool FSetConfigMode = false;
    // How the open data source's names travel (set by "open").
    TNameCase FNameCase = TNameCase::AsStored;

    // Declared so that statements go before the connection and the connection before the environment.
    std::unique_ptr<TOdbcEnvironment> FEnvironment;
    std::unique_ptr<TOdbcConnection> FConnection;
    std::unique_ptr<TOdbcStatement> FDirect;
    std::unique_ptr<TOdbcStatement> FCommand;
    std::unique_ptr<TOdbcStatement> FPrepared;
    std::string FPreparedText;
    TOdbcStatement *FResultStatement = nullptr;
    std::unique_ptr<TResultReader> FResult;
};

} // namespace lumora
