// UTF-8 and UTF-16: writing a code point, strict decoding, and conversion between the two forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;

// Appends the UTF-8 form of `c`, which must be a Unicode scalar value (no surrogate, at most U+10FFFF):
// every caller passes what a decoder or a code page table produced.
void AppendUtf8(std::string &out, char32_t c);

// One step of strict UTF-8 decoding at `pos`, which must lie inside `s`.
struct TUtf8Sequence
{
    char32_t Code; // the code point; meaningful only when Valid
    bool Valid;
    std::size_t Length; // bytes the sequence takes, at least 1
};
// A malformed sequence is the lead byte with the continuation bytes that follow it (at most as many as
// the lead announces), so that it costs exactly one replacement: an overlong form, an encoded
// surrogate, a code point beyond U+10FFFF and a sequence cut short alike. A stray continuation byte or
// a byte that can never lead is a sequence of its own.
TUtf8Sequence DecodeUtf8(std::string_view s, std::size_t pos);

// The form of `c` that letter case does not change: the lower case of its upper case, so that "Ö" and
// "ö", "Σ", "σ" and "ς" each meet. Uses the C library's Unicode character data (locale C.UTF-8), the
// same whatever locale the user runs.
char32_t FoldCase(char32_t c);

// Every byte of a malformed sequence becomes one U+FFFD, and decoding goes on at the next byte.
std::u16string Utf8ToUtf16(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

} // namespace lumora
