// The profile-name rule and identifier quoting.
#include "client/model/ProfileName.h"

#include "platform/core/StrUtils.h"

namespace lumora {

namespace {

bool IsFirstProfileChar(char c)
{
    return (c >= 'A' && c <= 'Z') || c == '$' || c == '#' || c == '@';
}

bool IsProfileChar(char c)
{
    return IsFirstProfileChar(c) || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

bool IsValidProfileName(std::string_view name)
{
    if (name.empty() || name.size() > MaxProfileNameLength || !IsFirstProfileChar(name.front()))
        return false;
    for (char c : name.substr(1)) {
        if (!IsProfileChar(c))
            return false;
    }
    return true;
}

std::string QuoteIdentifier(std::string_view name)
{
    return "\"" + StringReplace(name, "\"", "\"\"") + "\"";
}

} // namespace lumora
