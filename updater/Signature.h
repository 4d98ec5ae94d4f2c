// Signed published files: the trailer after a file's bytes and the Ed25519 signature it carries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <sodium.h>

namespace renovo {

// Trailer = magic (8 bytes) + version (4 bytes, little-endian) + Ed25519 signature (64 bytes).
inline constexpr std::string_view TrailerMagic {"RENOVOSG", 8};
inline constexpr uint32_t TrailerVersion = 1;
inline constexpr size_t TrailerSize = 8 + 4 + crypto_sign_BYTES;

using TPublicKey = std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>;
using TSecretKey = std::array<unsigned char, crypto_sign_SECRETKEYBYTES>;

// Keys are stored as one line of hexadecimal digits. Throw ESignatureError for a file that cannot be
// read or holds no key of the right length.
TPublicKey ReadPublicKeyFile(const std::string &path);
TSecretKey ReadSecretKeyFile(const std::string &path);
TPublicKey ParsePublicKeyHex(std::string_view hex);
std::string ToHex(const unsigned char *bytes, size_t length);

// The digest of the content and of what the signature binds it to: the relative path (with "/"
// separators) and the stamp the installed file will carry.
class TSignedContentDigest
{
public:
    TSignedContentDigest();
    void Update(const void *data, size_t length);
    // The message that is signed; call once, after all content.
    std::string Message(std::string_view slashedPath, int32_t stamp);

private:
    crypto_generichash_state FState {};
};

std::string MakeTrailer(const TSecretKey &key, const std::string &message);

// Throws ESignatureError unless `trailer` (the last TrailerSize bytes of a published file, or fewer when
// the file is shorter) carries a valid signature of `message` by `key`. `slashedPath` names the file.
void CheckTrailer(const TPublicKey &key, std::string_view trailer, const std::string &message,
    const std::string &slashedPath);

// Checks a published file as its bytes arrive, holding back the last TrailerSize bytes as the trailer.
class TSignatureVerifier
{
public:
    TSignatureVerifier(const TPublicKey &key, std::string slashedPath, int32_t stamp);
    void Update(const char *data, size_t length);
    // Throws ESignatureError unless the trailer is present and the signature is good; returns the
    // length of the content before the trailer.
    uint64_t Finish();

private:
    TPublicKey FKey;
    std::string FPath;
    int32_t FStamp;
    TSignedContentDigest FDigest;
    std::string FTail;
    uint64_t FContentLength = 0;
};

} // namespace renovo
