// BMP files built byte by byte for the imaging tests, so that no reader of ours writes what it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumora::test {

inline void Put16(std::string &out, std::uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

inline void Put32(std::string &out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// One file: a 40-byte header unless Core (12 bytes) or a larger HeaderSize; Colors are the table's raw
// bytes (3 or 4 per entry), Pixels the stored rows with their padding. Sizes are what a careful writer
// puts there unless overridden.
struct TBmpBuilder
{
    std::int32_t Width = 1;
    std::int32_t Height = 1;
    std::uint16_t BitCount = 24;
    std::uint32_t Compression = 0;
    bool Core = false;
    std::uint32_t HeaderSize = 40;
    std::uint16_t Planes = 1;
    std::string Masks;
    std::string Colors;
    std::string Pixels;
    std::optional<std::uint32_t> ClrUsed;
    std::optional<std::uint32_t> SizeImage;
    std::optional<std::uint32_t> FileSize;
    std::optional<std::uint32_t> OffBits;
    std::int32_t PixelsPerMetre = 0;
    std::string Signature = "BM";

    std::string Dib() const
    {
        std::string dib;
        if (Core) {
            Put32(dib, 12);
            Put16(dib, std::uint32_t(Width));
            Put16(dib, std::uint32_t(Height));
            Put16(dib, Planes);
            Put16(dib, BitCount);
        } else {
            Put32(dib, HeaderSize);
            Put32(dib, std::uint32_t(Width));
            Put32(dib, std::uint32_t(Height));
            Put16(dib, Planes);
            Put16(dib, BitCount);
            Put32(dib, Compression);
            Put32(dib, SizeImage.value_or(std::uint32_t(Pixels.size())));
            Put32(dib, std::uint32_t(PixelsPerMetre));
            Put32(dib, std::uint32_t(PixelsPerMetre));
            Put32(dib, ClrUsed.value_or(std::uint32_t(Colors.size() / 4)));
            Put32(dib, 0);
            if (HeaderSize > 40)
                dib += Masks + std::string(HeaderSize - 40 - Masks.size(), '\0');
        }
        if (!Core && HeaderSize == 40)
            dib += Masks;
        return dib + Colors + Pixels;
    }

    std::string File() const
    {
        const std::string dib = Dib();
        std::string file = Signature;
        Put32(file, FileSize.value_or(std::uint32_t(14 + dib.size())));
        Put32(file, 0);
        Put32(file, OffBits.value_or(std::uint32_t(14 + dib.size() - Pixels.size())));
        return file + dib;
    }
};

inline std::string Quad(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return {char(blue), char(green), char(red), '\0'};
}

inline std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out += char(v);
    return out;
}

} // namespace lumora::test
