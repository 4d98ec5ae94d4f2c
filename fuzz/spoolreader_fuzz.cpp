// Feeds arbitrary bytes to the spool file reader of the archive builder: it must read them or refuse
// them with a conversion error, never crash or run away.
#include "platform/core/Exceptions.h"
#include "tools/archive/SpoolReader.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    lumora::SpoolReader reader(in, "fuzz.spl");
    lumora::SpoolRow row;
    try {
        while (reader.Next(row)) { }
    } catch (const lumora::EConvertError &) { }
    return 0;
}
