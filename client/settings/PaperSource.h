// The paper source of the current printer's device mode, which the next print job uses.
#pragma once

#include "platform/print/Printer.h"

#include <cstdint>

namespace lumora {

// The bin number of the current printer's device mode; 0 is the queue's default bin. Raises EPrinter
// when there is no current printer.
std::uint16_t GetPaperSource(TPrinter &printer = Printer());
// Writes the bin number unchanged (0 included) into the device mode the next job takes its bin from.
// Printing with a job profile remembers GetPaperSource first and writes it back when the job has
// ended or failed; TPaperSourceGuard does both.
void SetPaperSource(std::uint16_t value, TPrinter &printer = Printer());

} // namespace lumora
