// Byte streams over memory and files.
#include "platform/core/Streams.h"
#include "tests/support/ErrorMessageOf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace lumora;

// Position 2 of 6 bytes leaves 4 to read, so Read returns that short count of 4 instead of
// raising, and a second Read at the end returns 0.
TEST(StreamsTest, MemoryStreamReadsWritesAndSeeks)
{
    TMemoryStream stream;
    stream.WriteBuffer("abcdef", 6);
    EXPECT_EQ(stream.Size(), 6);
    EXPECT_EQ(stream.Position(), 6) << "asking the size keeps the position";
    stream.SetPosition(2);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 4u) << "a read at the end moves what is there";
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    EXPECT_EQ(stream.Read(buffer, 1), 0u);

    // Seeking 2 past the end of 6 bytes puts the position at 8, so writing "x" there zero-fills
    // offsets 6 and 7 and grows the size to 9.
    stream.Seek(2, TSeekOrigin::soEnd);
    stream.WriteBuffer("x", 1);
    EXPECT_EQ(stream.Bytes(), std::string("abcdef\0\0x", 9)) << "a write past the end fills the gap";
    // Stepping back 1 from position 9 lands on offset 8, so "y" overwrites the "x" rather than
    // appending.
    stream.Seek(-1, TSeekOrigin::soCurrent);
    stream.WriteBuffer("y", 1);
    EXPECT_EQ(stream.Bytes().back(), 'y');
}

TEST(StreamsTest, ShortTransfersAndBadSeeksRaise)
{
    TMemoryStream stream(std::string("ab"));
    char buffer[3];
    // ReadBuffer wants all 3 bytes of a 2-byte stream and raises, whereas Read would return a
    // short count.
    EXPECT_EQ(test::ErrorMessageOf<EStreamError>([&] { stream.ReadBuffer(buffer, 3); }), "Stream read error");
    EXPECT_EQ(test::ErrorMessageOf<EStreamError>([&] { stream.Seek(-1, TSeekOrigin::soBeginning); }),
        "Stream seek error");
    // A zero-byte ReadBuffer has nothing to miss, so ErrorMessageOf reports that nothing was
    // thrown.
    EXPECT_EQ(test::ErrorMessageOf<EStreamError>([&] { stream.ReadBuffer(buffer, 0); }), "no exception");
}

TEST(StreamsTest, FileStreamRoundTrip)
{
    // The process id in the file name keeps concurrent test processes from sharing one temp file.
    const std::string path
        = (std::filesystem::temp_directory_path() / ("lumora-streams-" + std::to_string(::getpid())))
              .string();
    {
        TFileStream out(path, TFileStream::TMode::fmCreate);
        out.WriteBuffer("0123456789", 10);
        // Rewriting offset 3 leaves the size at 10, so only one byte changes.
        out.SetPosition(3);
        out.WriteBuffer("X", 1);
    }
    {
        // Each stream lives in its own block, so its destructor runs and the writer is gone before
        // the file is opened again.
        TFileStream in(path, TFileStream::TMode::fmOpenRead);
        EXPECT_EQ(in.Size(), 10);
        char buffer[10];
        in.ReadBuffer(buffer, 10);
        EXPECT_EQ(std::string(buffer, 10), "012X456789");
        // rfind(prefix, 0) == 0 only checks that the message starts with the prefix, since the
        // rest of the text varies.
        EXPECT_EQ(
            test::ErrorMessageOf<EInOutError>([&] { in.WriteBuffer("a", 1); }).rfind("Cannot write file", 0),
            0u)
            << "a file opened for reading refuses writes";
    }
    std::remove(path.c_str());
    // After the file is removed, opening it for reading must raise.
    EXPECT_EQ(test::ErrorMessageOf<EInOutError>([&] {
        TFileStream(path, TFileStream::TMode::fmOpenRead);
    }).rfind("Cannot open file", 0),
        0u);
}
