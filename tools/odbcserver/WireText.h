// Text conversion at the server's two edges: the wire's single-byte code page and the wide (UTF-16)
// text of the ODBC API.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// Table-driven conversion between one single-byte code page and UTF-16: result text is converted a
// value at a time on the hot path of every fetch, so this avoids a detour through UTF-8.
class TWireCodePage
{
public:
    // Raises EConvertError "Unsupported code page: %d".
    explicit TWireCodePage(int codePage);

    int CodePage() const { return FCodePage; }
    std::u16string ToWide(std::string_view bytes) const;
    // Appends the code-page bytes of `count` UTF-16 units; what the code page cannot hold becomes "?".
    void AppendBytes(std::string &out, const char16_t *text, std::size_t count) const;
    std::string ToBytes(std::u16string_view text) const;
    // Appends the code-page bytes of well-formed UTF-8 whose characters are all in the Basic Multilingual
    // Plane, exactly as converting it to UTF-16 first would; returns false, and appends nothing, for any
    // other input (a cut or overlong sequence, an encoded surrogate, a four-byte character), which the
    // caller then converts the long way.
    [[nodiscard]] bool AppendUtf8(std::string &out, std::string_view utf8) const;

private:
    int FCodePage;
    std::array<char16_t, 256> FToWide {};
    // Byte for each UTF-16 unit; -1 where the code page has no such character.
    std::vector<std::int16_t> FFromWide;
    // Whether the code page holds ASCII as ASCII, which lets runs of ASCII text skip the table.
    bool FAsciiSame = false;
};

} // namespace lumora
