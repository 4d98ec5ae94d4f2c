// The command line of lumora-archive: create an archive, add a spool file, generate demo documents.
#pragma once

#include "platform/core/Exceptions.h"

#include <ostream>
#include <string>
#include <vector>

namespace lumora {

// A command line that names no known command, misses an option or repeats one.
class EUsageError : public Exception
{
    using Exception::Exception;
};

// Runs one command; `args` are the arguments after the program name. Results go to `out`, errors to
// `err` as one line "lumora-archive: <message>". Returns the exit code: 0 on success, 1 on any error.
int RunArchiveTool(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace lumora
