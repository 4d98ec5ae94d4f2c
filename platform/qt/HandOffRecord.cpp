// Encoding and bounded decoding of the single-instance channel's records.
#include "platform/qt/HandOffRecord.h"

#include "platform/core/StrUtils.h"

namespace lumora {

namespace {

// Appends the value's four bytes lowest first (little-endian), so 0x01020304 becomes the bytes 04
// 03 02 01.
void PutUInt32(std::string &out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// Reads the four bytes at `at` back, lowest first. The caller must have at least at + 4 bytes, as
// Next has by waiting for the whole 16-byte header.
std::uint32_t GetUInt32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// A token is 1 to MaxActivationToken bytes, each printable ASCII from '!' to '~'. Blanks, control
// bytes and non-ASCII bytes all fail.
bool IsActivationToken(std::string_view token)
{
    if (token.empty() || token.size() > MaxActivationToken)
        return false;
    for (const char c : token)
        if (c < '!' || c > '~')
            return false;
    return true;
}

} // namespace

THandOffRecord MakeHandOffRecord(std::string profile, int wParam)
{
    return {TRecordKind::HandOff, wParam, std::move(profile)};
}

THandOffRecord MakeFastPollRecord()
{
    return {TRecordKind::FastPoll, 0, {}};
}

THandOffRecord MakeActivationRecord(std::string token)
{
    return {TRecordKind::Activation, 0, std::move(token)};
}

int HandOffWParam(const std::vector<std::string> &arguments)
{
    // The first argument is the program itself. {"prog", "3"} gives 3, and {"prog", "x"} falls
    // back to 0.
    return arguments.size() < 2 ? 0 : StrToIntDef(arguments[1], 0);
}

std::string EncodeRecord(const THandOffRecord &record)
{
    // The limit is checked before the size is cut to 32 bits, so the length field always holds the
    // true length.
    if (record.Data.size() > MaxRecordData)
        throw EHandOffRecordError("Invalid record: data length " + IntToStr(record.Data.size()) + " exceeds "
            + IntToStr(MaxRecordData) + ".");
    std::string out;
    out.reserve(RecordHeaderSize + record.Data.size());
    PutUInt32(out, RecordMagic);
    PutUInt32(out, static_cast<std::uint32_t>(record.Kind));
    // A negative wParam travels as its 32-bit pattern, and the cast back in Next restores it, so
    // -1 round-trips.
    PutUInt32(out, static_cast<std::uint32_t>(record.WParam));
    PutUInt32(out, static_cast<std::uint32_t>(record.Data.size()));
    out += record.Data;
    return out;
}

void THandOffRecordReader::Append(std::string_view bytes)
{
    // Drop what was consumed before growing, so a long-lived connection does not accumulate.
    if (FOffset > 0) {
        FBuffer.erase(0, FOffset);
        FOffset = 0;
    }
    FBuffer.append(bytes);
}

std::optional<THandOffRecord> THandOffRecordReader::Next()
{
    if (!FError.empty())
        throw EHandOffRecordError(FError);
    // A view into FBuffer; it stays valid because Next only moves FOffset and never reshapes the
    // buffer.
    const std::string_view pending = std::string_view(FBuffer).substr(FOffset);
    // The magic is checked as soon as it is there, so a stranger is refused before it sends more.
    const std::size_t magicBytes = pending.size() < 4 ? pending.size() : 4;
    std::string magic;
    PutUInt32(magic, RecordMagic);
    if (pending.substr(0, magicBytes) != std::string_view(magic).substr(0, magicBytes))
        FError = "Invalid record: bad magic.";
    else if (pending.size() < RecordHeaderSize)
        return std::nullopt;
    else {
        // Kind and length are judged from the header alone, so a header announcing 1 MB of data is
        // refused without buffering it.
        const std::uint32_t kind = GetUInt32(pending, 4);
        const std::uint32_t length = GetUInt32(pending, 12);
        if (kind != static_cast<std::uint32_t>(TRecordKind::HandOff)
            && kind != static_cast<std::uint32_t>(TRecordKind::FastPoll)
            && kind != static_cast<std::uint32_t>(TRecordKind::Activation))
            FError = "Invalid record: unknown kind " + IntToStr(kind) + ".";
        else if (length > MaxRecordData)
            FError = "Invalid record: data length " + IntToStr(length) + " exceeds " + IntToStr(MaxRecordData)
                + ".";
        else if (kind == static_cast<std::uint32_t>(TRecordKind::FastPoll) && length != 0)
            FError = "Invalid record: a fast-poll record carries no data.";
        else if (kind == static_cast<std::uint32_t>(TRecordKind::Activation) && length > MaxActivationToken)
            FError = "Invalid record: bad activation token.";
        else if (pending.size() < RecordHeaderSize + length)
            return std::nullopt;
        else if (kind == static_cast<std::uint32_t>(TRecordKind::Activation)
            && !IsActivationToken(pending.substr(RecordHeaderSize, length)))
            FError = "Invalid record: bad activation token.";
        else {
            THandOffRecord record;
            record.Kind = static_cast<TRecordKind>(kind);
            record.WParam = static_cast<int>(GetUInt32(pending, 8));
            record.Data.assign(pending.substr(RecordHeaderSize, length));
            // Consumed bytes are only erased at the next Append.
            FOffset += RecordHeaderSize + length;
            return record;
        }
    }
    // Reached only when this call set FError. The error sticks, so every later call rethrows it at
    // the check on entry.
    throw EHandOffRecordError(FError);
}

} // namespace lumora
