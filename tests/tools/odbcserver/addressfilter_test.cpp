// Which client addresses may connect.
#include "tools/odbcserver/AddressFilter.h"

#include "platform/core/Exceptions.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(AddressFilterTest, MatchesAddressesAndNetworks)
{
    const struct
    {
        const char *entries, *address;
        bool allowed;
        const char *catches;
    } cases[] = {
        {"127.0.0.0/8,::1", "127.0.0.1", true, "loopback"},
        {"127.0.0.0/8,::1", "127.45.6.7", true, "all of 127/8"},
        {"127.0.0.0/8,::1", "::1", true, "IPv6 loopback"},
        {"127.0.0.0/8,::1", "10.0.0.1", false, "not loopback"},
        {"127.0.0.0/8,::1", "::2", false, "another IPv6 host"},
        {"127.0.0.0/8,::1", "::ffff:127.0.0.1", true, "IPv4 loopback seen on an IPv6 socket"},
        {"127.0.0.0/8,::1", "::ffff:10.0.0.1", false, "a mapped address that is not loopback"},
        {"", "127.0.0.1", true, "an empty list means loopback only"},
        {"", "192.168.1.1", false, "an empty list does not mean everybody"},
        {"10.1.2.3", "10.1.2.3", true, "a single address"},
        {"10.1.2.3", "10.1.2.4", false, "a single address is /32"},
        {"192.168.1.0/24", "192.168.1.255", true, "inside a /24"},
        {"192.168.1.0/24", "192.168.2.0", false, "just outside a /24"},
        {"10.0.0.0/12", "10.15.255.255", true, "prefix that does not end on a byte"},
        {"10.0.0.0/12", "10.16.0.0", false, "first address after a /12"},
        {"0.0.0.0/0", "203.0.113.9", true, "every IPv4 address"},
        {"0.0.0.0/0", "2001:db8::1", false, "IPv4 everything is not IPv6"},
        {"fd00::/8", "fd12:3456::1", true, "IPv6 network"},
        {"fd00::/8", "fe80::1", false, "outside the IPv6 network"},
        {" 10.0.0.1 , 10.0.0.2 ", "10.0.0.2", true, "blanks around entries"},
        {"::ffff:10.0.0.0/104", "10.9.9.9", true, "an IPv4 network written the IPv6 way"},
        {"127.0.0.0/8", "not-an-address", false, "text that is no address"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TAddressFilter(c.entries).Allows(c.address), c.allowed) << c.catches;
}

// The same rules through the sockaddr overload, the form an accepted peer arrives in; the family
// field is set so the filter can tell a sockaddr_in from a sockaddr_in6.
TEST(AddressFilterTest, MatchesSocketAddresses)
{
    const TAddressFilter filter("127.0.0.0/8");
    sockaddr_in v4 {};
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &v4.sin_addr);
    EXPECT_TRUE(filter.Allows(reinterpret_cast<const sockaddr *>(&v4)));
    // Refilling the same structure with another address shows that the answer follows the address
    // bytes alone.
    inet_pton(AF_INET, "10.0.0.2", &v4.sin_addr);
    EXPECT_FALSE(filter.Allows(reinterpret_cast<const sockaddr *>(&v4)));

    sockaddr_in6 v6 {};
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "::ffff:127.0.0.9", &v6.sin6_addr);
    EXPECT_TRUE(filter.Allows(reinterpret_cast<const sockaddr *>(&v6))) << "mapped IPv4 on an IPv6 socket";
    // A null pointer gives a refusal; the static_cast picks the sockaddr overload over the text
    // one.
    EXPECT_FALSE(filter.Allows(static_cast<const sockaddr *>(nullptr)));
}

// Each bad entry follows a good one, so the error has to come from checking every entry, not only
// the first, and the message quotes the bad entry exactly as written. The cases cover a host name,
// prefixes past 32 or 128 bits, an empty, negative, signed or trailing-text prefix, and an octet
// above 255.
TEST(AddressFilterTest, RefusesEntriesThatAreNoAddress)
{
    const char *invalid[] = {"localhost", "10.0.0.0/33", "::1/129", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0/8x",
        "10.0.0.256", "10.0.0.0/+8"};
    for (const char *entry : invalid) {
        try {
            TAddressFilter filter(std::string("127.0.0.1,") + entry);
            // Reached only when the constructor returned, that is, when the entry was not refused.
            ADD_FAILURE() << entry << " was accepted";
        } catch (const EConvertError &error) {
            EXPECT_EQ(error.Message(), std::string("Invalid AllowFrom entry: ") + entry);
        }
    }
}

} // namespace
} // namespace lumora
