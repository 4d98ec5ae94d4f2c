// Feeds arbitrary text to the connection-string reader that hides passwords from messages: it must never
// crash, and a second pass must change nothing, so no password is left for it to find.
#include "tools/archive/OdbcDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string given(reinterpret_cast<const char *>(data), size);
    const std::string shown = lumora::ConnectionStringForDisplay(given);
    if (lumora::ConnectionStringForDisplay(shown) != shown)
        std::abort();
    return 0;
}
