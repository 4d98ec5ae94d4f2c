// Names of a data source that folds unquoted identifiers to lower case, in the case the client expects.
#include "tools/odbcserver/NameCase.h"

#include <algorithm>

namespace lumora {

namespace {

// Only ASCII letters: the data sources fold nothing else in a UTF-8 database, and the wire's code page
// bytes above 0x7F must stay as they are.
bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

std::string AsciiCase(std::string_view name, bool upper)
{
    std::string out(name);
    for (char &c : out) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && IsUpper(c))
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace

std::string ReportedName(std::string_view name, TNameCase nameCase)
{
    if (nameCase == TNameCase::AsStored || std::any_of(name.begin(), name.end(), IsUpper))
        return std::string(name);
    return AsciiCase(name, true);
}

std::string ReportedQualifiedName(std::string_view name, TNameCase nameCase)
{
    std::string out;
    for (;;) {
        const std::size_t dot = name.find('.');
        out += ReportedName(name.substr(0, dot), nameCase);
        if (dot == std::string_view::npos)
            return out;
        out += '.';
        name.remove_prefix(dot + 1);
    }
}

std::string StoredName(std::string_view name, TNameCase nameCase)
{
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        std::string out;
        const std::string_view inner = name.substr(1, name.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            out += inner[i];
            if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"')
                ++i;
        }
        return out;
    }
    if (nameCase == TNameCase::AsStored)
        return std::string(name);
    return AsciiCase(name, false);
}

} // namespace lumora
