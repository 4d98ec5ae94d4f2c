// Which client addresses may connect: a list of addresses and CIDR networks, IPv4 and IPv6.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace lumora {

inline constexpr std::string_view LoopbackOnly = "127.0.0.0/8,::1";

class TAddressFilter
{
public:
    // `entries`: comma-separated addresses ("10.1.2.3", "::1") and networks ("10.0.0.0/8", "fd00::/8").
    // An empty list means loopback only. Raises EConvertError "Invalid AllowFrom entry: %s".
    explicit TAddressFilter(std::string_view entries = LoopbackOnly);

    // An IPv4 client seen on an IPv6 socket (::ffff:a.b.c.d) is matched as the IPv4 address.
    [[nodiscard]] bool Allows(std::string_view address) const;
    [[nodiscard]] bool Allows(const sockaddr *address) const;

private:
    struct TNetwork
    {
        bool IsV4 = true;
        std::array<std::uint8_t, 16> Bytes {};
        int PrefixBits = 0;
    };
    [[nodiscard]] bool Matches(bool isV4, const std::uint8_t *bytes) const;
    std::vector<TNetwork> FNetworks;
};

} // namespace lumora
