// The line and block reader of the gateway stream, and reading replies from it.
#include "data/gateway/Reply.h"
#include "data/gateway/Transport.h"

#include "data/gateway/GatewayErrors.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace lumora {
namespace {

using test::FailsWith;

// Hands out its bytes at most `chunk` at a time, as a socket may; remembers being abandoned.
class TMemorySource : public TByteSource
{
public:
    // chunk caps every ReadSome, so the reader has to refill its buffer across calls. With a chunk
    // of 1, every byte arrives in a call of its own.
    TMemorySource(std::string bytes, std::size_t chunk)
        : FBytes(std::move(bytes))
        , FChunk(chunk)
    { }

    std::size_t ReadSome(char *buffer, std::size_t size) override
    {
        // After Abandon, every further read throws as a closed descriptor would, so a reader that
        // kept reading after giving up the source fails the test.
        if (Abandoned)
            throw ESocketError("Bad file descriptor");
        // n is the smallest of the caller's room, the chunk and the bytes left. At the end of the
        // data it is 0, which the tests below expect the reader to report as EConnectionClosed.
        const std::size_t n = std::min({size, FChunk, FBytes.size() - FPos});
        std::memcpy(buffer, FBytes.data() + FPos, n);
        FPos += n;
        return n;
    }
    void Abandon() noexcept override { Abandoned = true; }

    bool Abandoned = false;

private:
    std::string FBytes;
    std::size_t FChunk;
    std::size_t FPos = 0;
};

// Every test runs with the bytes arriving one at a time, in small pieces, and all at once.
const std::size_t Chunks[] = {1, 3, 1 << 20};

// Collects lines until ReadLine throws EConnectionClosed, the only way the end of the stream
// shows. Trailing bytes without a line feed are therefore never returned as a line.
std::vector<std::string> ReadAllLines(const std::string &bytes, std::size_t chunk)
{
    TMemorySource source(bytes, chunk);
    // {} gives the reader its default limits. The tests below pass two numbers: the first caps one
    // line, the second caps a data block or a whole reply, as their messages show.
    TWireReader reader(source, {});
    std::vector<std::string> lines;
    std::string line;
    try {
        for (;;) {
            reader.ReadLine(line);
            lines.push_back(line);
        }
    } catch (const EConnectionClosed &) { }
    return lines;
}

TEST(WireReaderTest, SplitsLinesAtLineFeedDroppingOneCarriageReturn)
{
    struct
    {
        const char *Fault;
        std::string Bytes;
        std::vector<std::string> Lines;
    } cases[] = {
        {"CR LF and a bare LF both end a line", "a\r\nb\nc\r\n", {"a", "b", "c"}},
        {"only the CR right before the LF is dropped", "a\r\r\nb\rc\n", {"a\r", "b\rc"}},
        {"empty lines are lines", "\r\n\n", {"", ""}},
        {"bytes after the last LF are not a line", "a\nrest", {"a"}},
        {"a NUL byte is an ordinary character", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    // Each case runs at all three chunk sizes. A CR at the end of one read and its LF at the start
    // of the next must still form one line end.
    for (const auto &c : cases) {
        for (std::size_t chunk : Chunks)
            EXPECT_EQ(ReadAllLines(c.Bytes, chunk), c.Lines) << c.Fault << ", chunk " << chunk;
    }
}

TEST(WireReaderTest, EndOfStreamIsConnectionClosed)
{
    // An empty stream and one ending inside a line fail alike; the partial line is not handed out.
    for (const std::string bytes : {"", "partial line"}) {
        TMemorySource source(bytes, 4);
        TWireReader reader(source, {});
        std::string line;
        EXPECT_TRUE(
            FailsWith<EConnectionClosed>([&] { reader.ReadLine(line); }, "Connection closed by ODBCServer"))
            << '"' << bytes << '"';
    }
}

TEST(WireReaderTest, LinesUpToTheLimitPassLongerOnesAbandonTheStream)
{
    for (std::size_t chunk : Chunks) {
        TMemorySource source("abcd\r\nabcd\nabcde\r\nnext\n", chunk);
        // The line limit is 4 and excludes the dropped CR. "abcd\r\n" and "abcd\n" both give
        // 4-byte lines and pass; "abcde" has 5 bytes and fails, so "next" is never read.
        TWireReader reader(source, {4, 100});
        std::string line;
        reader.ReadLine(line);
        EXPECT_EQ(line, "abcd");
        reader.ReadLine(line);
        EXPECT_EQ(line, "abcd");
        EXPECT_TRUE(FailsWith<EODBCError>([&] { reader.ReadLine(line); },
            "Line from ODBCServer is longer than 4 bytes; the connection has been closed"))
            << "chunk " << chunk;
        EXPECT_TRUE(source.Abandoned) << "the stream position is lost, so the source must be given up";
    }
}

TEST(WireReaderTest, HugeLineFailsWithoutGrowingBeyondTheLimit)
{
    // A peer that never sends a line feed must not make the reader allocate without bound.
    TMemorySource source(std::string(1 << 20, 'x'), 1 << 20);
    TWireReader reader(source, {1000, 1000});
    std::string line;
    EXPECT_THROW(reader.ReadLine(line), EODBCError);
    // The reader must stop gathering once the line passes 1000 bytes. A capacity of at most 131072
    // leaves room for buffer growth but rules out holding the whole 1 MiB input.
    EXPECT_LE(line.capacity(), 1 << 17);
}

TEST(WireReaderTest, ReadsLengthPrefixedBlocksBetweenLines)
{
    // The stream is a line, then a block with length bytes 0,0,0,5 and the five bytes "ab\0c\0",
    // then a line, a block of length 0 and a last line. The count passed to std::string keeps the
    // NUL bytes. 8 + 4 + 5 gives the 17 bytes of the first part.
    const std::string bytes
        = std::string("200 OK\r\n\0\0\0\5ab\0c\0", 17) + "next\r\n" + std::string("\0\0\0\0", 4) + "last\n";
    for (std::size_t chunk : Chunks) {
        TMemorySource source(bytes, chunk);
        TWireReader reader(source, {});
        std::string line;
        // block starts with other contents, so the check shows ReadBlock replaces them rather than
        // appending to them.
        std::string block = "old contents";
        reader.ReadLine(line);
        EXPECT_EQ(line, "200 OK");
        reader.ReadBlock(block);
        EXPECT_EQ(block, std::string("ab\0c\0", 5)) << "chunk " << chunk;
        reader.ReadLine(line);
        EXPECT_EQ(line, "next") << "chunk " << chunk;
        // A zero length must still yield an empty block, and the following line must start right
        // after the four length bytes.
        reader.ReadBlock(block);
        EXPECT_EQ(block, "") << "an empty block";
        reader.ReadLine(line);
        EXPECT_EQ(line, "last");
    }
}

TEST(WireReaderTest, BlockLengthIsBigEndianAndCapped)
{
    // 0x00000100 = 256 bytes: a reader that takes the length little-endian would want 65536.
    TMemorySource big(std::string("\0\0\1\0", 4) + std::string(256, 'r'), 7);
    TWireReader bigReader(big, {});
    std::string block;
    bigReader.ReadBlock(block);
    EXPECT_EQ(block, std::string(256, 'r'));

    // Read big-endian, FF FF FF F0 is 4294967280, far above the block limit of 255. The reader
    // must refuse from the length alone, with no body present, and give up the source.
    TMemorySource hostile(std::string("\xFF\xFF\xFF\xF0", 4), 7);
    TWireReader hostileReader(hostile, {100, 255});
    EXPECT_TRUE(FailsWith<EODBCError>([&] { hostileReader.ReadBlock(block); },
        "Data block from ODBCServer of 4294967280 bytes is larger than the limit of 255 bytes; "
        "the connection has been closed"));
    EXPECT_TRUE(hostile.Abandoned);
}

TEST(WireReaderTest, TruncatedBlockIsConnectionClosed)
{
    // Two bytes cut the length itself short. Length 9 followed by only the five bytes "short" cuts
    // the body short. Both must end as EConnectionClosed, at a chunk of 3.
    for (const std::string &bytes : {std::string("\0\0", 2), std::string("\0\0\0\x09short", 9)}) {
        TMemorySource source(bytes, 3);
        TWireReader reader(source, {});
        std::string block;
        EXPECT_THROW(reader.ReadBlock(block), EConnectionClosed);
    }
}

struct TReplyCase
{
    const char *Fault;
    std::string Bytes;
    int Code;
    std::string Text;
    std::string After; // the next line, which the reply must not have consumed
};

// Text holds every reply line from its fifth character, each ending in CR LF even when the wire
// used a bare LF. For "200xyz\n", the fourth character x is dropped and the text is "yz\r\n".
// After proves ReadReply stopped at the reply's last line.
const std::vector<TReplyCase> ReplyCases = {
    {"single line: text from the fifth character with CR LF", "200 OK\r\nX\r\n", 200, "OK\r\n", "X"},
    {"blank lines before the reply are skipped", "\r\n  \r\n\t\n512 no such table\r\nX\n", 512,
        "no such table\r\n", "X"},
    {"reply lines are trimmed of blanks and control characters", "  201 3 \x01\r\nX\n", 201, "3\r\n", "X"},
    {"a bare code has an empty text", "522\r\nX\n", 522, "\r\n", "X"},
    {"a fourth character other than - is a single line", "200xyz\nX\n", 200, "yz\r\n", "X"},
    {"multi-line ends at the code and a blank", "200-<a>\r\n200-<b>\r\n200 </a>\r\nX\n", 200,
        "<a>\r\n<b>\r\n</a>\r\n", "X"},
    {"another code and a blank does not end it", "200-a\r\n201 b\r\n200 c\r\nX\n", 200, "a\r\nb\r\nc\r\n",
        "X"},
    {"a line shorter than four characters ends it", "200-a\r\n200-b\r\nok\r\nX\n", 200, "a\r\nb\r\n\r\n",
        "X"},
    {"an empty line inside a multi-line reply ends it", "200-a\r\n\r\n200 c\r\n", 200, "a\r\n\r\n", "200 c"},
    {"continuation lines are trimmed", "200-a\r\n  200-b  \r\n200 c\r\nX\n", 200, "a\r\nb\r\nc\r\n", "X"},
};

TEST(ReplyTest, ReadsCodeAndText)
{
    for (const TReplyCase &row : ReplyCases) {
        for (std::size_t chunk : Chunks) {
            TMemorySource source(row.Bytes, chunk);
            TWireReader reader(source, {});
            TReply reply;
            // ReadReply fills reply from the reader's current position, skipping blank lines until
            // the first line with a code.
            ReadReply(reader, reply);
            EXPECT_EQ(reply.Code, row.Code) << row.Fault;
            EXPECT_EQ(reply.Text, row.Text) << row.Fault;
            std::string after;
            reader.ReadLine(after);
            EXPECT_EQ(after, row.After) << row.Fault;
        }
    }
}

TEST(ReplyTest, LineWithoutACodeIsMalformed)
{
    // None of these starts with three digits. The expected message quotes the received line
    // without its CR LF, which the next line strips from the test bytes.
    for (const char *bytes : {"OK\r\n", "20\r\n", "2x0 OK\r\n", "-200 OK\r\n"}) {
        TMemorySource source(bytes, 100);
        TWireReader reader(source, {});
        TReply reply;
        const std::string line(bytes, std::strlen(bytes) - 2);
        EXPECT_TRUE(FailsWith<EODBCError>(
            [&] { ReadReply(reader, reply); }, "Malformed reply from ODBCServer: \"" + line + "\""))
            << bytes;
    }
}

TEST(ReplyTest, EndOfStreamInsideAReplyIsConnectionClosed)
{
    // An empty stream, only blank lines, or a multi-line reply whose closing line never comes all
    // run out of bytes while the reply is unfinished.
    for (const char *bytes : {"", "\r\n\r\n", "200-a\r\n200-b\r\n"}) {
        TMemorySource source(bytes, 100);
        TWireReader reader(source, {});
        TReply reply;
        EXPECT_THROW(ReadReply(reader, reply), EConnectionClosed) << bytes;
    }
}

TEST(ReplyTest, EndlessMultiLineReplyIsCapped)
{
    std::string bytes;
    // Each wire line is 16 bytes, under the line limit of 1000, and adds 12 bytes of text
    // ("0123456789\r\n"). After 42 lines the text passes the reply limit of 500, which is
    // therefore what trips.
    for (int i = 0; i < 100; ++i)
        bytes += "200-0123456789\r\n";
    TMemorySource source(bytes, 1 << 20);
    TWireReader reader(source, {1000, 500});
    TReply reply;
    EXPECT_TRUE(FailsWith<EODBCError>([&] { ReadReply(reader, reply); },
        "Reply from ODBCServer is longer than 500 bytes; the connection has been closed"));
    EXPECT_TRUE(source.Abandoned);
}

TEST(ReplyTest, MessageIsTheTextWithoutItsLastLineEnd)
{
    // Only one final CR LF is removed. Inner line ends stay, and a text without a final line end
    // comes back unchanged.
    EXPECT_EQ(ReplyMessage("no such table: X\r\n"), "no such table: X");
    EXPECT_EQ(ReplyMessage("line 1\r\nline 2\r\n"), "line 1\r\nline 2");
    EXPECT_EQ(ReplyMessage("\r\n"), "");
    EXPECT_EQ(ReplyMessage("no line end"), "no line end");
}

} // namespace
} // namespace lumora
