// A print job on CUPS: pages drawn at the printer's resolution into a PDF that is handed to CUPS with
// the device mode's options once the last page is drawn.
#pragma once

#include "platform/core/CodePage.h"
#include "platform/print/OutputCanvas.h"

#include <memory>
#include <string>

namespace lumora {

class TPrinter;

// Begins on the printer object's current printer with its device mode as it stands (orientation, paper
// source as InputSlot, copies, collate); `title` (UTF-8) names the job in the queue. The canvas's
// origin is the top left corner of the printable area; faces are looked up through ResolvePrinterFont.
// A job destroyed before EndDoc is cancelled: nothing of it reaches the printer. Needs a running
// QGuiApplication; raises EPrinter when there is no current printer.
class TPrintJob
{
public:
    TPrintJob(TPrinter &printer, const std::string &title, int codePage = DefaultCodePage);
    ~TPrintJob();
    TPrintJob(const TPrintJob &) = delete;
    TPrintJob &operator=(const TPrintJob &) = delete;

    TOutputCanvas &Canvas();
    // Submits the drawn pages and returns the job's number. Raises EPrinter when CUPS refuses the job.
    int EndDoc();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

} // namespace lumora
