// Page progress of a command that walks a document, shown only where a person watches.
#pragma once

#include "client/model/LumoraObjects.h"

#include <unistd.h>

#include <iostream>
#include <ostream>

namespace lumora {

// "Page n of N" rewritten in place on a terminal; a pipe or a file gets no progress to wade through.
class TTerminalProgress
{
public:
    TTerminalProgress(TPrintFile &document, std::ostream &err)
        : FDocument(document)
        , FErr(err)
        , FShown(&err == &std::cerr && ::isatty(STDERR_FILENO) == 1)
    {
        if (!FShown)
            return;
        FDocument.OnProgress = [this](TPrintFile &sender) {
            FErr << "\rPage " << ++FPage << " of " << sender.PageCount() << std::flush;
        };
    }
    ~TTerminalProgress()
    {
        FDocument.OnProgress = nullptr;
        if (FShown && FPage > 0)
            FErr << '\n' << std::flush;
    }
    TTerminalProgress(const TTerminalProgress &) = delete;
    TTerminalProgress &operator=(const TTerminalProgress &) = delete;

private:
    TPrintFile &FDocument;
    std::ostream &FErr;
    bool FShown;
    int FPage = 0;
};

} // namespace lumora
