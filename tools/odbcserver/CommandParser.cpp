// Splitting of the gateway's command lines into their parts.
#include "tools/odbcserver/CommandParser.h"

namespace lumora {

// Each function slices the client's text at its first or every separator and copies the pieces
// into owned strings, so the results outlive the line they came from. None of them keeps state.
// Malformed input yields empty parts rather than an error, except in ParseSettingLine, which
// returns false and leaves `setting` untouched.
TCommandLine ParseCommandLine(std::string_view line)
{
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return {std::string(line), std::string()};
    return {std::string(line.substr(0, blank)), std::string(line.substr(blank + 1))};
}

TOpenArguments ParseOpenArguments(std::string_view argument)
{
    TOpenArguments result;
    const std::size_t first = argument.find(' ');
    // With no blank, `first` is npos and substr(0, npos) takes the whole argument, so "DSN" gives
    // DataSource "DSN" and an empty user and password.
    result.DataSource = std::string(argument.substr(0, first));
    if (first == std::string_view::npos)
        return result;
    const std::string_view rest = argument.substr(first + 1);
    const std::size_t second = rest.find(' ');
    // "DSN alice" leaves `second` at npos, giving UserId "alice" and an empty Password.
    result.UserId = std::string(rest.substr(0, second));
    if (second != std::string_view::npos)
        result.Password = std::string(rest.substr(second + 1));
    return result;
}

std::vector<std::string> SplitExecValues(std::string_view argument)
{
    std::vector<std::string> values;
    if (argument.empty())
        return values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = argument.find(',', start);
        // For the last value `comma` is npos, so the length wraps and substr clamps it to the end;
        // "a,,b" gives "a", "", "b", and "a," ends with an empty value.
        values.emplace_back(argument.substr(start, comma - start));
        if (comma == std::string_view::npos)
            return values;
        start = comma + 1;
    }
}

TIndexReference ParseIndexReference(std::string_view argument)
{
    const std::size_t separator = argument.find(';');
    if (separator == std::string_view::npos)
        return {std::string(argument), std::string()};
    return {std::string(argument.substr(0, separator)), std::string(argument.substr(separator + 1))};
}

bool ParseSettingLine(std::string_view line, TSettingLine &setting)
{
    const std::size_t equals = line.find('=');
    // A position of 0 rejects an empty name such as "=x". Only the first "=" splits, so "a.b=c=d"
    // gives the value "c=d".
    if (equals == 0 || equals == std::string_view::npos)
        return false;
    for (std::size_t i = 0; i < equals; ++i) {
        const char c = line[i];
        const bool nameChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '_' || c == '.';
        if (!nameChar)
            return false;
    }
    setting.Name = std::string(line.substr(0, equals));
    setting.Value = std::string(line.substr(equals + 1));
    return true;
}

} // namespace lumora
