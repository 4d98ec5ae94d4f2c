// Which client addresses may connect.
#include "tools/odbcserver/AddressFilter.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace lumora {

namespace {

// The first twelve bytes of an IPv4-mapped IPv6 address (::ffff:a.b.c.d); the IPv4 address sits in
// the last four bytes.
constexpr std::array<std::uint8_t, 12> MappedV4Prefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool IsMappedV4(const std::uint8_t *bytes)
{
    return std::memcmp(bytes, MappedV4Prefix.data(), MappedV4Prefix.size()) == 0;
}

// Compares the first `bits` bits: whole bytes with memcmp, then the high bits of the next byte.
// For 20 bits: two whole bytes, then mask 0xF0 on byte 2. With 0 bits it is always true, so a /0
// entry admits every address of its family.
bool PrefixEqual(const std::uint8_t *a, const std::uint8_t *b, int bits)
{
    const int whole = bits / 8;
    if (std::memcmp(a, b, static_cast<std::size_t>(whole)) != 0)
        return false;
    const int rest = bits % 8;
    // Returning here keeps a full /32 or /128 from reading the byte after the address.
    if (rest == 0)
        return true;
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

} // namespace

TAddressFilter::TAddressFilter(std::string_view entries)
{
    const std::string list = Trim(entries);
    // A blank list falls back to LoopbackOnly. Blank entries between commas are skipped.
    for (const std::string &raw : SplitString(list.empty() ? LoopbackOnly : std::string_view(list), ',')) {
        const std::string entry = Trim(raw);
        const auto invalid = [&entry] {
            return EConvertError("Invalid AllowFrom entry: " + entry);
        };
        if (entry.empty())
            continue;
        const std::size_t slash = entry.find('/');
        const std::string address = entry.substr(0, slash);
        TNetwork network;
        // An IPv4 address fills only the first four bytes of Bytes, which is all that PrefixEqual
        // reads for a prefix of up to 32 bits.
        if (inet_pton(AF_INET, address.c_str(), network.Bytes.data()) == 1) {
            network.IsV4 = true;
            network.PrefixBits = 32;
        } else if (inet_pton(AF_INET6, address.c_str(), network.Bytes.data()) == 1) {
            network.IsV4 = false;
            network.PrefixBits = 128;
        } else {
            throw invalid();
        }
        if (slash != std::string::npos) {
            const std::string bits = entry.substr(slash + 1);
            int prefix = -1;
            // Only decimal digits are accepted, so text such as "+8" or " 8" is refused before it
            // reaches TryStrToInt.
            const bool digitsOnly
                = !bits.empty() && bits.find_first_not_of("0123456789") == std::string::npos;
            // The prefix must lie between 0 and the family's width: 32 for IPv4, 128 for IPv6.
            if (!digitsOnly || !TryStrToInt(bits, prefix) || prefix < 0 || prefix > network.PrefixBits)
                throw invalid();
            network.PrefixBits = prefix;
        }
        if (!network.IsV4 && IsMappedV4(network.Bytes.data()) && network.PrefixBits >= 96) {
            // "::ffff:10.0.0.0/104" is the IPv4 network 10.0.0.0/8 written the IPv6 way.
            std::memmove(network.Bytes.data(), network.Bytes.data() + 12, 4);
            network.IsV4 = true;
            network.PrefixBits -= 96;
        }
        FNetworks.push_back(network);
    }
}

// Succeeds on the first network of the same family whose prefix matches. `bytes` must hold 4 bytes
// for IPv4 or 16 for IPv6.
bool TAddressFilter::Matches(bool isV4, const std::uint8_t *bytes) const
{
    for (const TNetwork &network : FNetworks) {
        if (network.IsV4 == isV4 && PrefixEqual(network.Bytes.data(), bytes, network.PrefixBits))
            return true;
    }
    return false;
}

bool TAddressFilter::Allows(std::string_view address) const
{
    const std::string text(address);
    std::array<std::uint8_t, 16> bytes {};
    if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1)
        return Matches(true, bytes.data());
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) {
        if (IsMappedV4(bytes.data()))
            return Matches(true, bytes.data() + 12);
        return Matches(false, bytes.data());
    }
    return false;
}

bool TAddressFilter::Allows(const sockaddr *address) const
{
    if (address == nullptr)
        return false;
    // Each family's struct is copied into a local before its address bytes are taken. Any other
    // family, like null, is refused.
    if (address->sa_family == AF_INET) {
        sockaddr_in v4 {};
        std::memcpy(&v4, address, sizeof v4);
        std::array<std::uint8_t, 4> bytes {};
        std::memcpy(bytes.data(), &v4.sin_addr, 4);
        return Matches(true, bytes.data());
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6 {};
        std::memcpy(&v6, address, sizeof v6);
        std::array<std::uint8_t, 16> bytes {};
        std::memcpy(bytes.data(), &v6.sin6_addr, 16);
        if (IsMappedV4(bytes.data()))
            return Matches(true, bytes.data() + 12);
        return Matches(false, bytes.data());
    }
    return false;
}

} // namespace lumora
