// Removal of a trailing DB2 isolation clause for back ends that do not know it.
#include "tools/odbcserver/IsolationClause.h"

#include "platform/core/StrUtils.h"

#include <array>

namespace lumora {

namespace {

bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

bool IsIdentifierChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
        || static_cast<unsigned char>(c) >= 0x80;
}

std::size_t SkipBlanksBackwards(std::string_view s, std::size_t end)
{
    while (end > 0 && IsBlank(s[end - 1]))
        --end;
    return end;
}

// True when `pos` lies inside a quoted literal or a quoted identifier that is still open there.
bool InsideQuotes(std::string_view s, std::size_t pos)
{
    char open = 0;
    for (std::size_t i = 0; i < pos; ++i) {
        const char c = s[i];
        if (open == 0) {
            if (c == '\'' || c == '"')
                open = c;
        } else if (c == open) {
            open = 0; // a doubled quote closes and reopens, which comes to the same
        }
    }
    return open != 0;
}

} // namespace

std::string StripIsolationClause(std::string_view statement)
{
    static constexpr std::array<std::string_view, 5> Levels = {"NC", "UR", "CS", "RS", "RR"};
    std::size_t end = SkipBlanksBackwards(statement, statement.size());
    if (end > 0 && statement[end - 1] == ';')
        end = SkipBlanksBackwards(statement, end - 1);
    if (end < 2)
        return std::string(statement);
    const std::string_view level = statement.substr(end - 2, 2);
    bool known = false;
    for (const std::string_view candidate : Levels)
        known = known || SameText(level, candidate);
    if (!known)
        return std::string(statement);
    std::size_t withEnd = end - 2;
    if (withEnd == 0 || !IsBlank(statement[withEnd - 1]))
        return std::string(statement);
    withEnd = SkipBlanksBackwards(statement, withEnd);
    if (withEnd < 4 || !SameText(statement.substr(withEnd - 4, 4), "with"))
        return std::string(statement);
    const std::size_t withStart = withEnd - 4;
    if (withStart > 0 && IsIdentifierChar(statement[withStart - 1]))
        return std::string(statement);
    if (InsideQuotes(statement, withStart))
        return std::string(statement);
    return std::string(statement.substr(0, SkipBlanksBackwards(statement, withStart)));
}

} // namespace lumora
