// Raw record headers as the channel puts them on the wire, for tests that send malformed records.
#pragma once

#include <cstdint>
#include <string>

namespace lumora::test {

// Magic, kind, wParam and data length, each four bytes little-endian.
inline std::string RecordHeader(
    std::uint32_t magic, std::uint32_t kind, std::uint32_t wParam, std::uint32_t length)
{
    std::string out;
    for (const std::uint32_t value : {magic, kind, wParam, length})
        for (int shift = 0; shift < 32; shift += 8)
            out += static_cast<char>((value >> shift) & 0xFF);
    return out;
}

} // namespace lumora::test
