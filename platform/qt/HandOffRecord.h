// The records one Lumora process sends to the running instance, and their wire format.
#pragma once

#include "platform/core/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

enum class TRecordKind : std::uint32_t {
    // A second start hands its profile (bytes as given) and its show flag (wParam) over.
    HandOff = 1,
    // Another program asks for fast polling (window message 1124); carries no data.
    FastPoll = 2,
    // Sent before a hand-off by a start the desktop gave an activation token (Wayland's
    // XDG_ACTIVATION_TOKEN): with it the running instance may raise its window. The data is the token.
    Activation = 3,
};

struct THandOffRecord
{
    TRecordKind Kind = TRecordKind::HandOff;
    int WParam = 0;
    std::string Data;

    friend bool operator==(const THandOffRecord &, const THandOffRecord &) = default;
};

// The private window message number of a fast-poll request.
inline constexpr int WM_FASTPOLL = 1124;

// Wire format: a fixed 16-byte header of four little-endian 32-bit fields (magic, kind, wParam,
// data length) followed by the data bytes. The acknowledgement is the single byte RecordAck.
inline constexpr std::uint32_t RecordMagic = 0x4C4D4F31; // "LMO1"
inline constexpr std::size_t RecordHeaderSize = 16;
// A profile name is a few bytes; anything near this is not one of ours.
inline constexpr std::size_t MaxRecordData = 64 * 1024;
inline constexpr char RecordAck = '\x06';
// Activation tokens are short printable texts; a longer one is not a token.
inline constexpr std::size_t MaxActivationToken = 1024;

// A record on the wire that is not one of ours; the connection that sent it is dropped.
class EHandOffRecordError : public Exception
{
    using Exception::Exception;
};

THandOffRecord MakeHandOffRecord(std::string profile, int wParam);
THandOffRecord MakeFastPollRecord();
THandOffRecord MakeActivationRecord(std::string token);

// The hand-off's wParam from the second command-line argument: its integer value, 0 when it is
// missing or not a number.
int HandOffWParam(const std::vector<std::string> &arguments);

// Encodes a record; raises EHandOffRecordError when its data is longer than MaxRecordData.
std::string EncodeRecord(const THandOffRecord &record);

// Collects bytes as they arrive and cuts them into records. Errors (each an EHandOffRecordError):
//   "Invalid record: bad magic."
//   "Invalid record: unknown kind <n>."
//   "Invalid record: data length <n> exceeds <max>."
//   "Invalid record: a fast-poll record carries no data."
//   "Invalid record: bad activation token." (empty, longer than MaxActivationToken or not printable ASCII)
// After an error the reader stays failed and raises the same error again.
class THandOffRecordReader
{
public:
    void Append(std::string_view bytes);
    // The next complete record, or nothing while more bytes are needed.
    std::optional<THandOffRecord> Next();
    // Bytes received but not yet part of a returned record.
    std::size_t Pending() const { return FBuffer.size() - FOffset; }

private:
    std::string FBuffer;
    std::size_t FOffset = 0;
    std::string FError;
};

} // namespace lumora
