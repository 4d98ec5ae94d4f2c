// The paper source routines over the printer object.
#include "client/settings/PaperSource.h"

namespace lumora {

std::uint16_t GetPaperSource(TPrinter &printer)
{
    return printer.PaperSource();
}

void SetPaperSource(std::uint16_t value, TPrinter &printer)
{
    printer.SetPaperSource(value);
}

} // namespace lumora
