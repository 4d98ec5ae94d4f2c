// Fuzzes the settings store's file reader: any bytes either parse or raise ERegistryException, and what
// the writer makes of a parsed file reads back to exactly the same file.
#include "platform/core/Exceptions.h"
#include "platform/core/SettingsStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace lumora;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::optional<TSettingsDocument> document;
    try {
        document = TSettingsDocument::Parse(bytes, "fuzz.reg");
    } catch (const ERegistryException &) {
        return 0;
    }
    const std::string text = document->Serialize();
    // Outside the try: a file we wrote ourselves must never be refused.
    const std::string again = TSettingsDocument::Parse(text, "fuzz.reg").Serialize();
    if (again != text)
        std::abort();
    return 0;
}
