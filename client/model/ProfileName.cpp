// The profile-name rule and identifier quoting.
#include "client/model/ProfileName.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"

namespace lumora {

namespace {

bool IsFirstProfileChar(char c)
{
    // Only ASCII upper case counts, so CheckedProfileName upper-cases before it checks.
    return (c >= 'A' && c <= 'Z') || c == '$' || c == '#' || c == '@';
}

bool IsProfileChar(char c)
{
    return IsFirstProfileChar(c) || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

bool IsValidProfileName(std::string_view name)
{
    // An empty name, one longer than MaxProfileNameLength, and one with a bad first character are
    // refused before the loop.
    if (name.empty() || name.size() > MaxProfileNameLength || !IsFirstProfileChar(name.front()))
        return false;
    for (char c : name.substr(1)) {
        if (!IsProfileChar(c))
            return false;
    }
    return true;
}

std::string CheckedProfileName(std::string_view profile)
{
    // "qsys" is returned as "QSYS", while the error message quotes the input as the caller gave
    // it.
    std::string name = UpperCase(profile);
    if (!IsValidProfileName(name))
        throw EConvertError("'" + std::string(profile)
            + "' is not a valid user profile (first character A-Z, $, # or @, then also digits and _, at "
              "most "
            + IntToStr(static_cast<int>(MaxProfileNameLength)) + " characters)");
    return name;
}

std::string QuoteIdentifier(std::string_view name)
{
    // a"b becomes "a""b", so a quote inside the name cannot close the identifier early.
    return "\"" + StringReplace(name, "\"", "\"\"") + "\"";
}

} // namespace lumora
