// Splitting of the gateway's command lines into their parts; pure functions over client bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// A command line split at its first blank: "get 200" gives "get" and "200"; "info " gives "info" and "".
struct TCommandLine
{
    std::string Command;
    std::string Argument;
};

TCommandLine ParseCommandLine(std::string_view line);

// "open DSN UID PWD": the three values are separated by single blanks; missing ones are empty. The
// password is everything after the second blank, so a password may itself hold blanks.
struct TOpenArguments
{
    std::string DataSource;
    std::string UserId;
    std::string Password;
};

TOpenArguments ParseOpenArguments(std::string_view argument);

// "exec v1,v2": the values split at every comma, with no quoting (the client joins them that way);
// an empty argument means no parameters at all.
std::vector<std::string> SplitExecValues(std::string_view argument);

// "sys indexfields TABLE;INDEX": table and index name split at the first ";".
struct TIndexReference
{
    std::string Table;
    std::string Index;
};

TIndexReference ParseIndexReference(std::string_view argument);

// A line that follows "sys setconfig" and has the shape NAME=VALUE, NAME of letters, digits, "_" and
// ".". No command has that shape, so such lines cannot be mistaken for the next command.
struct TSettingLine
{
    std::string Name;
    std::string Value;
};

bool ParseSettingLine(std::string_view line, TSettingLine &setting);

} // namespace lumora
