// Content is hashed with BLAKE2b-512 as it streams; the signature covers a domain tag, the path, the
// stamp and that digest, so a signed file cannot be served under another name or with another stamp.
#include "updater/Signature.h"

#include "updater/RenovoErrors.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace renovo {
namespace {

// The explicit length keeps the terminating zero byte in the tag, 18 characters plus the zero.
// Without the length, the view would stop at that zero.
constexpr std::string_view DomainTag {"renovo signed file\0", 19};
constexpr size_t MaxKeyFileBytes = 1024;

struct SodiumInit
{
    SodiumInit()
    {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium cannot be initialised");
    }
};

void EnsureSodium()
{
    // The function-local static runs sodium_init once, even across threads. If it throws, the
    // static is not marked as initialised, so the next call tries again.
    static const SodiumInit once;
}

// Least significant byte first: 0x01020304 is appended as 04 03 02 01.
void AppendLittleEndian(std::string &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

template<size_t N> std::array<unsigned char, N> ReadKeyFile(const std::string &path, const char *what)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ESignatureError(std::string("Cannot read the ") + what + " key file " + path);
    // Asking for one byte more than the limit is what shows that a file is too large.
    std::string text(MaxKeyFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > MaxKeyFileBytes)
        throw ESignatureError(std::string("The ") + what + " key file " + path + " is too large");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    std::array<unsigned char, N> key {};
    size_t length = 0;
    // Only exactly 2×N hex digits are accepted, with no separators, since the ignore set is null.
    // The length check then confirms all N bytes were filled.
    if (text.size() != 2 * N
        || sodium_hex2bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, nullptr) != 0
        || length != N)
        throw ESignatureError(std::string("The ") + what + " key file " + path + " holds no valid key");
    return key;
}

} // namespace

TPublicKey ReadPublicKeyFile(const std::string &path)
{
    EnsureSodium();
    return ReadKeyFile<crypto_sign_PUBLICKEYBYTES>(path, "public");
}

TSecretKey ReadSecretKeyFile(const std::string &path)
{
    EnsureSodium();
    return ReadKeyFile<crypto_sign_SECRETKEYBYTES>(path, "secret");
}

TPublicKey ParsePublicKeyHex(std::string_view hex)
{
    EnsureSodium();
    TPublicKey key {};
    size_t length = 0;
    if (hex.size() != 2 * key.size()
        || sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &length, nullptr) != 0
        || length != key.size())
        throw ESignatureError("The built-in public key is no valid key");
    return key;
}

std::string ToHex(const unsigned char *bytes, size_t length)
{
    // sodium_bin2hex writes a terminating zero after the 2×length digits. The extra byte gives it
    // room, and pop_back removes it.
    std::string hex(2 * length + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, length);
    hex.pop_back();
    return hex;
}

TSignedContentDigest::TSignedContentDigest()
{
    EnsureSodium();
    crypto_generichash_init(&FState, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void TSignedContentDigest::Update(const void *data, size_t length)
{
    crypto_generichash_update(&FState, static_cast<const unsigned char *>(data), length);
}

std::string TSignedContentDigest::Message(std::string_view slashedPath, int32_t stamp)
{
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // Finalising consumes the hash state, so Message is called once per digest.
    crypto_generichash_final(&FState, digest, sizeof digest);
    // Layout: the 19-byte tag, the path's length as four little-endian bytes, the path, the stamp
    // as four bytes, and the 64-byte digest. The length prefix fixes where the path ends and the
    // stamp begins.
    std::string message(DomainTag);
    AppendLittleEndian(message, static_cast<uint32_t>(slashedPath.size()));
    message += slashedPath;
    AppendLittleEndian(message, static_cast<uint32_t>(stamp));
    message.append(reinterpret_cast<const char *>(digest), sizeof digest);
    return message;
}

std::string MakeTrailer(const TSecretKey &key, const std::string &message)
{
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char *>(message.data()),
        message.size(), key.data());
    // Magic, then the version as four little-endian bytes, then the detached signature: the layout
    // CheckTrailer reads back.
    std::string trailer(TrailerMagic);
    AppendLittleEndian(trailer, TrailerVersion);
    trailer.append(reinterpret_cast<const char *>(signature), sizeof signature);
    return trailer;
}

TSignatureVerifier::TSignatureVerifier(const TPublicKey &key, std::string slashedPath, int32_t stamp)
    : FKey(key)
    , FPath(std::move(slashedPath))
    , FStamp(stamp)
{
    // The tail holds at most TrailerSize plus a chunk shorter than TrailerSize before its surplus
    // is moved out, so it never needs to grow past this reservation.
    FTail.reserve(2 * TrailerSize);
}

void TSignatureVerifier::Update(const char *data, size_t length)
{
    // Everything but the last TrailerSize bytes seen so far is content.
    if (length >= TrailerSize) {
        // A chunk at least TrailerSize long covers the whole trailer by itself, so the entire old
        // tail and the chunk's front are content.
        FDigest.Update(FTail.data(), FTail.size());
        FDigest.Update(data, length - TrailerSize);
        FContentLength += FTail.size() + length - TrailerSize;
        FTail.assign(data + length - TrailerSize, TrailerSize);
        return;
    }
    FTail.append(data, length);
    // When the tail holds TrailerSize bytes and a 5-byte chunk arrives, the 5 oldest bytes move
    // into the digest and the tail is back to TrailerSize.
    if (FTail.size() > TrailerSize) {
        const size_t surplus = FTail.size() - TrailerSize;
        FDigest.Update(FTail.data(), surplus);
        FContentLength += surplus;
        FTail.erase(0, surplus);
    }
}

void CheckTrailer(const TPublicKey &key, std::string_view trailer, const std::string &message,
    const std::string &slashedPath)
{
    // A download shorter than TrailerSize leaves a short tail, so it is reported as carrying no
    // signature.
    if (trailer.size() < TrailerSize || trailer.substr(0, TrailerMagic.size()) != TrailerMagic)
        throw ESignatureError("The file " + slashedPath + " carries no signature");
    uint32_t version = 0;
    // Bytes are read from the fourth down to the first, so the first byte is the least
    // significant, mirroring AppendLittleEndian: 02 00 00 00 reads as 2.
    for (int i = 3; i >= 0; --i)
        version = (version << 8)
            | static_cast<unsigned char>(trailer[TrailerMagic.size() + static_cast<size_t>(i)]);
    if (version != TrailerVersion)
        throw ESignatureError(
            "The file " + slashedPath + " carries a signature of unknown version " + std::to_string(version));
    // The signature starts after the magic and the four version bytes.
    const auto *signature = reinterpret_cast<const unsigned char *>(trailer.data() + TrailerMagic.size() + 4);
    if (crypto_sign_verify_detached(
            signature, reinterpret_cast<const unsigned char *>(message.data()), message.size(), key.data())
        != 0)
        throw ESignatureError("The signature of the file " + slashedPath + " is not valid");
}

uint64_t TSignatureVerifier::Finish()
{
    // The message is rebuilt from this verifier's own path and stamp, so a trailer made for
    // another name or stamp fails. The returned length excludes the trailer.
    CheckTrailer(FKey, FTail, FDigest.Message(FPath, FStamp), FPath);
    return FContentLength;
}

} // namespace renovo
