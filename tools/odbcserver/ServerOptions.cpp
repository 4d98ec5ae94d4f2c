// The server's command line.
#include "tools/odbcserver/ServerOptions.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"

namespace lumora {

// Each option other than help consumes the next argument as its value, whatever that argument
// looks like; a repeated option keeps the last value. The digit-only check on the port rejects
// "+80", " 80" and "-1" before TryStrToInt runs, and the range check rejects 70000.
TServerOptions ParseServerOptions(const std::vector<std::string> &arguments)
{
    TServerOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &name = arguments[i];
        if (name == "--help" || name == "-h") {
            options.Help = true;
            continue;
        }
        if (name != "--config" && name != "--port" && name != "--listen" && name != "--log-statements")
            throw EConvertError("Unknown option: " + name);
        if (i + 1 >= arguments.size())
            throw EConvertError("Missing value for " + name);
        const std::string &value = arguments[++i];
        if (name == "--config") {
            options.ConfigFile = value;
        } else if (name == "--port") {
            int port = -1;
            if (value.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt(value, port)
                || port < 0 || port > 65535)
                throw EConvertError("Invalid port: " + value);
            options.Port = port;
        } else if (name == "--listen") {
            options.Listen = value;
        } else {
            options.StatementLogFile = value;
        }
    }
    return options;
}

} // namespace lumora
