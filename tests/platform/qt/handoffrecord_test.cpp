// The channel's record format: round trips, records cut at any byte, and the reader's bounds.
#include "platform/qt/HandOffRecord.h"

#include "RecordHeader.h"

#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lumora;
using lumora::test::FailsWith;

namespace {

// Drains every complete record the reader holds and stops at the first nullopt, which means more
// bytes are needed.
std::vector<THandOffRecord> ReadAll(THandOffRecordReader &reader)
{
    std::vector<THandOffRecord> records;
    while (std::optional<THandOffRecord> record = reader.Next())
        records.push_back(*record);
    return records;
}

// Covers empty data, embedded NUL and high bytes, negative and largest wParam, and data and tokens
// exactly at their caps.
const std::vector<THandOffRecord> Samples = {
    MakeHandOffRecord("DEMO", 1),
    MakeHandOffRecord("", 0),
    MakeHandOffRecord(std::string("Q\0\xE5\xFF", 4), -1),
    MakeFastPollRecord(),
    MakeActivationRecord("kwin-1a2b3c_TIME4711"),
    MakeActivationRecord(std::string(MaxActivationToken, '~')),
    MakeHandOffRecord(std::string(MaxRecordData, 'P'), 0x7FFFFFFF),
};

TEST(HandOffRecord, HeaderIsLittleEndianMagicKindWParamLength)
{
    // 258 is 0x102, so its four little-endian bytes are 02 01 00 00; after the magic, kind 1 and
    // length 2 come the two data bytes, 4 × 4 + 2 = 18 bytes.
    EXPECT_EQ(EncodeRecord(MakeHandOffRecord("AB", 258)),
        std::string("1OML\x01\0\0\0\x02\x01\0\0\x02\0\0\0AB", 18));
    // A fast-poll record is the bare 16-byte header: kind 2, wParam 0, length 0.
    EXPECT_EQ(EncodeRecord(MakeFastPollRecord()), std::string("1OML\x02\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST(HandOffRecord, RecordsSurviveAnyCutOfTheStream)
{
    std::string stream;
    for (const THandOffRecord &record : Samples)
        stream += EncodeRecord(record);
    // Whole at once, byte by byte, and in odd chunks: partial reads must never lose or invent bytes.
    for (const std::size_t chunk : {stream.size(), std::size_t {1}, std::size_t {7}, std::size_t {4099}}) {
        THandOffRecordReader reader;
        std::vector<THandOffRecord> records;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            // The last chunk may be shorter than chunk; substr clamps it to what is left of the
            // stream.
            reader.Append(std::string_view(stream).substr(at, chunk));
            // Records are taken after every append, so a record split across appends must come out
            // whole once its last byte arrives.
            for (THandOffRecord &record : ReadAll(reader))
                records.push_back(std::move(record));
        }
        EXPECT_EQ(records, Samples) << "chunk " << chunk;
        // Nothing may remain buffered once the full stream has been read.
        EXPECT_EQ(reader.Pending(), 0U);
    }
}

TEST(HandOffRecord, IncompleteRecordWaitsForMore)
{
    const std::string bytes = EncodeRecord(MakeHandOffRecord("DEMO", 0));
    THandOffRecordReader reader;
    reader.Append(std::string_view(bytes).substr(0, bytes.size() - 1));
    EXPECT_EQ(reader.Next(), std::nullopt);
    // Pending counts buffered bytes not yet consumed by a complete record.
    EXPECT_EQ(reader.Pending(), bytes.size() - 1);
    reader.Append(std::string_view(bytes).substr(bytes.size() - 1));
    EXPECT_EQ(reader.Next(), MakeHandOffRecord("DEMO", 0));
}

TEST(HandOffRecord, MalformedInputIsRefusedWithItsReason)
{
    const struct
    {
        const char *fault;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"wrong magic", test::RecordHeader(0x12345678, 1, 0, 0), "Invalid record: bad magic."},
        {"stranger refused on its first bytes, before a whole header", "GE", "Invalid record: bad magic."},
        {"kind zero", test::RecordHeader(RecordMagic, 0, 0, 0), "Invalid record: unknown kind 0."},
        {"kind out of range", test::RecordHeader(RecordMagic, 4, 0, 0), "Invalid record: unknown kind 4."},
        {"empty activation token", test::RecordHeader(RecordMagic, 3, 0, 0),
            "Invalid record: bad activation token."},
        {"activation token with a blank", test::RecordHeader(RecordMagic, 3, 0, 3) + "a b",
            "Invalid record: bad activation token."},
        {"activation token with a control byte", test::RecordHeader(RecordMagic, 3, 0, 2) + "a\n",
            "Invalid record: bad activation token."},
        {"activation token over its cap, refused before its data",
            test::RecordHeader(RecordMagic, 3, 0, MaxActivationToken + 1),
            "Invalid record: bad activation token."},
        {"length one over the cap, refused before its data",
            test::RecordHeader(RecordMagic, 1, 0, MaxRecordData + 1),
            "Invalid record: data length 65537 exceeds 65536."},
        {"length that would wrap", test::RecordHeader(RecordMagic, 1, 0, 0xFFFFFFFF),
            "Invalid record: data length 4294967295 exceeds 65536."},
        {"fast poll carrying data", test::RecordHeader(RecordMagic, 2, 0, 1) + "x",
            "Invalid record: a fast-poll record carries no data."},
        {"bad record after a good one", EncodeRecord(MakeFastPollRecord()) + "XXXX",
            "Invalid record: bad magic."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        THandOffRecordReader reader;
        reader.Append(c.bytes);
        std::vector<THandOffRecord> before;
        // Records read before the failure land in before; the check is only that the read throws
        // with the row's message.
        EXPECT_TRUE(FailsWith<EHandOffRecordError>([&] { before = ReadAll(reader); }, c.message));
        // Once failed the reader stays failed, also when good bytes follow.
        reader.Append(EncodeRecord(MakeFastPollRecord()));
        EXPECT_TRUE(FailsWith<EHandOffRecordError>([&] { reader.Next(); }, c.message));
    }
}

TEST(HandOffRecord, EncodingRefusesDataOverTheCap)
{
    // Data of exactly MaxRecordData bytes encodes; one more byte is refused with the same message
    // the reader gives.
    EXPECT_NO_THROW(EncodeRecord(MakeHandOffRecord(std::string(MaxRecordData, 'x'), 0)));
    EXPECT_TRUE(FailsWith<EHandOffRecordError>(
        [] { EncodeRecord(MakeHandOffRecord(std::string(MaxRecordData + 1, 'x'), 0)); },
        "Invalid record: data length 65537 exceeds 65536."));
}

TEST(HandOffRecord, WParamFromSecondArgument)
{
    const struct
    {
        std::vector<std::string> arguments;
        int wParam;
        const char *fault;
    } cases[] = {
        {{"DEMO", "1"}, 1, "show flag"},
        {{"DEMO"}, 0, "missing second argument"},
        {{"DEMO", "x"}, 0, "not a number counts as 0, not an error"},
        {{"DEMO", ""}, 0, "empty second argument"},
        {{"DEMO", "2"}, 2, "other numbers passed on, the receiver compares with 1"},
        {{"DEMO", "-1"}, -1, "sign kept"},
        {{"DEMO", "$1"}, 1, "hexadecimal as integer conversion reads it"},
        {{"DEMO", "1", "extra"}, 1, "third argument ignored"},
    };
    // Only the second argument counts; a missing, empty or non-numeric one gives 0, and a leading
    // $ reads as hexadecimal.
    for (const auto &c : cases)
        EXPECT_EQ(HandOffWParam(c.arguments), c.wParam) << c.fault;
}

} // namespace
