// Arbitrary bytes as text a driver hands over in UTF-8: the direct conversion to the wire's code page
// either gives exactly what the detour through UTF-16 gives, or takes nothing and leaves the caller's
// text as it was.
#include "fuzz/FuzzCheck.h"
#include "platform/core/Unicode.h"
#include "tools/odbcserver/WireText.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace lumora;

using lumora::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const TWireCodePage codePages[] = {TWireCodePage(1252), TWireCodePage(850)};
    const std::string utf8(reinterpret_cast<const char *>(data), size);
    for (const TWireCodePage &codePage : codePages) {
        std::string out = "x";
        if (codePage.AppendUtf8(out, utf8)) {
            Check(out == "x" + codePage.ToBytes(Utf8ToUtf16(utf8)));
            Check(out.size() <= utf8.size() + 1);
        } else {
            Check(out == "x");
        }
    }
    return 0;
}
