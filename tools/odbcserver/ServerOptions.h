// The server's command line: odbcserver [--config FILE] [--port N] [--listen ADDRESS]
// [--log-statements FILE].
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumora {

struct TServerOptions
{
    std::string ConfigFile;
    std::optional<int> Port;
    std::optional<std::string> Listen;
    std::string StatementLogFile;
    bool Help = false;
};

// Raises EConvertError with a message naming the bad argument.
TServerOptions ParseServerOptions(const std::vector<std::string> &arguments);

inline constexpr const char *ServerUsage
    = "usage: odbcserver [--config FILE] [--port N] [--listen ADDRESS] [--log-statements FILE]";

} // namespace lumora
