// lumora-cli fastpoll: the fast-poll record sent over the single-instance channel.
#include "tools/lumora-cli/FastPollCommand.h"

#include "platform/qt/SingleInstance.h"

#include <QCoreApplication>

#include <memory>

namespace lumora {

namespace {

constexpr const char *FastPollUsage = "usage: lumora-cli fastpoll [--program TITLE]";
// The title of the client's executable (lumora), whose running instance is asked.
constexpr const char *DefaultProgramTitle = "lumora";

} // namespace

int RunFastPoll(const std::vector<std::string> &args, std::ostream &out, std::ostream &err)
{
    static_cast<void>(out);
    std::string title = DefaultProgramTitle;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--program" && i + 1 < args.size() && !args[i + 1].empty())
            title = args[++i];
        else {
            err << (args[i] == "--program" ? "--program needs a title" : "Unknown option " + args[i]) << '\n'
                << FastPollUsage << '\n';
            return 1;
        }
    }

    // The local socket needs an application object; a caller that has one keeps it.
    std::unique_ptr<QCoreApplication> application;
    static int argc = 1;
    static char programName[] = "lumora-cli";
    static char *argv[] = {programName, nullptr};
    if (!QCoreApplication::instance())
        application = std::make_unique<QCoreApplication>(argc, argv);

    const TSingleInstanceChannel channel(SingleInstanceChannelName(title));
    if (channel.Send(MakeFastPollRecord()))
        return 0;
    err << NoRunningInstanceText << '\n';
    return 1;
}

} // namespace lumora
