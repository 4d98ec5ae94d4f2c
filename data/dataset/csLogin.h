// The login question a database asks before connecting, answered by whatever user interface is installed.
#pragma once

#include <string>

namespace lumora {

class TcsCustomDatabase;

struct TLoginValues
{
    std::string Server;
    std::string Database;
    std::string UserId;
    std::string Password;
};

// Asks the user for the connection values; true when the user confirmed them.
class ILoginHook
{
public:
    virtual ~ILoginHook() = default;
    virtual bool AskLogin(TLoginValues &values) = 0;
};

// Installs `hook` (not owned); nullptr returns to the quiet default, which declines every login.
void SetLoginHook(ILoginHook *hook);

// Puts the "Server", "DBQ", "UID" and "PWD" entries of the database's Params before the user; on
// confirmation writes the answers back into the same entries. True when confirmed.
bool ShowLogin(TcsCustomDatabase &database);

} // namespace lumora
