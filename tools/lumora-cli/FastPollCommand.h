// lumora-cli fastpoll: asks the running Lumora of this desktop session to poll fast for a minute.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lumora {

// The text on stderr when no Lumora runs in this desktop session.
inline constexpr const char *NoRunningInstanceText = "Ingen Lumora körs i den här sessionen.";

// args are the arguments after "fastpoll": [--program TITLE] (default "lumora", the title of the
// program whose running instance is asked). Returns 0 when the instance acknowledged, 1 when none
// runs or the arguments are wrong. Creates a QCoreApplication when none exists.
int RunFastPoll(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace lumora
