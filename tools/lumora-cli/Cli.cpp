// The command dispatch of lumora-cli.
#include "tools/lumora-cli/Cli.h"

#include "platform/core/Exceptions.h"
#include "platform/qt/LocaleQt.h"
#include "tools/lumora-cli/BitmapCommand.h"
#include "tools/lumora-cli/ExportCommand.h"
#include "tools/lumora-cli/FastPollCommand.h"
#include "tools/lumora-cli/PrintCommand.h"
#include "tools/lumora-cli/QueueCommands.h"
#include "tools/lumora-cli/SqlCommand.h"
#include "tools/lumora-cli/TableCommand.h"

namespace lumora {

namespace {

// This text is written to out for help and is raised as the error message otherwise.
const char *const Usage = "usage: lumora-cli COMMAND [ARGUMENTS]\n"
                          "  sql [--server HOST] [--port N] [--dsn NAME] [--uid USER] [--rows N] [--exec] "
                          "[--trace] STATEMENT\n"
                          "  users [--by-user] [--before yyyymmdd]\n"
                          "  list USER [--before yyyymmdd]\n"
                          "  page USER FID PAGE [--spool]\n"
                          "  export USER FID --format spool|text|pdf [-o FILE]\n"
                          "  print USER FID [--printer NAME] [--pages FIRST-LAST] [--copies N]\n"
                          "  table USER FID [--filters FILE] [--sums] [--xlsx FILE]\n"
                          "  fastpoll [--program TITLE]\n"
                          "  bitmap info FILE\n"
                          "  bitmap convert IN OUT [--compression none|lzrw1kh|zlibfast|zlibmax|mix]\n"
                          "  bitmap scale IN OUT WIDTH HEIGHT [--filter "
                          "fast|box|triangle|hermite|bell|bspline|lanczos3|mitchell]";

// Each command's options are parsed before it runs, so a bad option fails before any connection or
// file is touched.
int Dispatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    if (args.empty())
        throw Exception(Usage);
    const std::string &command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // help writes the usage to out and returns 0. An empty command line raises it as an error
    // instead.
    if (command == "help" || command == "--help") {
        out << Usage << '\n';
    } else if (command == "sql") {
        RunSql(ParseSqlOptions(rest), out, err);
    } else if (command == "users") {
        RunUsers(ParseUsersOptions(rest), out, err);
    } else if (command == "list") {
        RunList(ParseListOptions(rest), out, err);
    } else if (command == "page") {
        RunPage(ParsePageOptions(rest), out, err);
    } else if (command == "export") {
        RunExport(ParseExportOptions(rest), out, err);
    } else if (command == "print") {
        RunPrint(ParsePrintOptions(rest), out, err);
    } else if (command == "table") {
        RunTable(ParseTableOptions(rest), out, err);
    } else if (command == "fastpoll") {
        // fastpoll is the only command whose own exit code is returned; the others return 0 or
        // raise.
        return RunFastPoll(rest, out, err);
    } else if (command == "bitmap") {
        RunBitmap(rest, out);
    } else {
        throw Exception("Unknown command " + command + "\n" + Usage);
    }
    return 0;
}

} // namespace

int RunCli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    // The handlers are tried in order, so EAbort is matched before the general handler. Every
    // other std::exception is printed once to err, and the exit code is 1.
    try {
        return Dispatch(args, out, err);
    } catch (const EAbort &) {
        // The reason has been shown already.
        return 1;
    } catch (const std::exception &error) {
        err << error.what() << '\n';
        return 1;
    }
}

int RunCliProgram(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    // The locale is loaded here and not in RunCli, so RunCli can be called without reading the
    // system's settings.
    LoadLocaleSettingsFromSystem();
    return RunCli(args, out, err);
}

} // namespace lumora
