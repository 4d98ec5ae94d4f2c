// The lumora-cli command line: picks the command and turns every failure into a message and exit code 1.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lumora {

// The whole command line after the program name; returns the exit code: 0, or 1 with the message alone
// on `err`.
int RunCli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// The program's start: takes the formatting settings from the user's locale (LANG, LC_ALL, ...) as
// Lumora does, so that numbers and dates in exported text read as the user writes them, then runs
// the command line.
int RunCliProgram(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace lumora
