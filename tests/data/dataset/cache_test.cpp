// The record and blob caches in memory and in temporary files.
#include "data/dataset/csCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace lumora {
namespace {

// Builds an 8-byte record of one repeated character, the record size the first two tests give
// TcsBuffers, so a read can be compared with it whole.
std::string Record(char fill)
{
    return std::string(8, fill);
}

// The bool parameter is passed as the second constructor argument of TcsBuffers and TcsBlobList;
// the instantiation below runs every test with false and with true, and the file test shows that
// true gives a file name while false gives none.
class CacheTest : public ::testing::TestWithParam<bool>
{ };

TEST_P(CacheTest, RecordsAreNumberedFromOneAndZerosOutside)
{
    TcsBuffers buffers(8, GetParam());
    for (char c : std::string("abc"))
        buffers.Add(Record(c));
    // Starting from '?' means a Read that writes nothing cannot match any expected record.
    std::string out(8, '?');
    buffers.Read(2, out.data());
    EXPECT_EQ(out, Record('b'));
    // 0, 4 (Count + 1) and -1 all lie outside 1..3; the same buffer is reused, so each read must
    // overwrite the earlier bytes with zeros.
    for (int outside : {0, 4, -1}) {
        buffers.Read(outside, out.data());
        EXPECT_EQ(out, std::string(8, '\0')) << "record " << outside << " must read as zeros";
    }
    buffers.Update(2, Record('x'));
    buffers.Read(2, out.data());
    EXPECT_EQ(out, Record('x')) << "an update must overwrite in place";
    // Deleting record 1 ('a') makes the updated record 2 ('x') the new record 1 and drops Count
    // from 3 to 2.
    buffers.Delete(1);
    ASSERT_EQ(buffers.Count(), 2);
    buffers.Read(1, out.data());
    EXPECT_EQ(out, Record('x')) << "deleting renumbers the rest";
}

TEST_P(CacheTest, InsertedRecordsTakeTheirPlaceAndTheRestMoveUp)
{
    struct TCase
    {
        int Number;
        std::string Expected; // the fills of records 1..Count afterwards
        const char *Fault;
    };
    // Every case starts from records a, b, c. Inserting at number 2 must give a, x, b, c. Numbers
    // 0 and 5 (beyond Count + 1 = 4) must leave all three records and the count unchanged.
    const TCase cases[] = {
        {1, "xabc", "inserting before the first record"},
        {2, "axbc", "inserting in the middle must not overwrite the neighbour"},
        {4, "abcx", "number Count + 1 is the end"},
        {0, "abc", "number 0 is refused"},
        {5, "abc", "a number beyond Count + 1 is refused"},
    };
    for (const TCase &c : cases) {
        TcsBuffers buffers(8, GetParam());
        for (char fill : std::string("abc"))
            buffers.Add(Record(fill));
        buffers.Insert(c.Number, Record('x'));
        std::string fills;
        std::string out(8, '?');
        for (int i = 1; i <= buffers.Count(); ++i) {
            buffers.Read(i, out.data());
            // A record maps to its fill character only when all 8 bytes equal its first byte, so a
            // partly overwritten record shows as '?' in the string.
            fills += out == Record(out[0]) ? out[0] : '?';
        }
        EXPECT_EQ(fills, c.Expected) << c.Fault;
        // Only accepted inserts, which leave four records, get the update check.
        if (c.Expected.size() == 4) {
            // An update after the insert reaches the record at its new place.
            buffers.Update(c.Number, Record('y'));
            buffers.Read(c.Number, out.data());
            EXPECT_EQ(out, Record('y')) << c.Fault;
            // Record 'a' stays at number 1 unless the insert went to number 1, which moves it to
            // number 2.
            buffers.Read(c.Number == 1 ? 2 : 1, out.data());
            EXPECT_EQ(out, Record('a')) << c.Fault;
        }
    }
}

TEST_P(CacheTest, BlobsKeepTheirBytesAndReplacementsWin)
{
    TcsBlobList blobs(GetParam());
    // Four bytes, including a NUL, 0xFF and CR LF; giving the length keeps the leading NUL, where
    // the const char* constructor would stop.
    const std::string binary("\0\xFF\r\n", 4);
    // Add must number blobs from 1 in order, and an empty blob still takes a number.
    EXPECT_EQ(blobs.Add(binary), 1);
    EXPECT_EQ(blobs.Add(""), 2);
    EXPECT_EQ(blobs.Get(1), binary);
    EXPECT_EQ(blobs.Get(2), "");
    // Number 0 and number 3, past the last blob, must read like the stored empty blob.
    EXPECT_EQ(blobs.Get(0), "") << "0 is no value";
    EXPECT_EQ(blobs.Get(3), "");
    // The replacement is longer than the original 4 bytes, so it cannot simply be written over the
    // old bytes.
    blobs.Replace(1, "longer than before");
    EXPECT_EQ(blobs.Get(1), "longer than before");
    EXPECT_EQ(blobs.Get(2), "") << "the neighbour must be untouched";
}

// Records of every width keep their bytes across the places where one block of storage ends and the
// next begins, wider ones than a block included.
TEST_P(CacheTest, RecordsKeepTheirBytesAcrossStorageBlocks)
{
    struct TCase
    {
        std::size_t RecordSize;
        int Count;
        const char *Fault;
    };
    // 8 × 40000 gives 320000 bytes of small records. The larger sizes are chosen to cross or
    // exceed block boundaries, as their fault texts say.
    const TCase cases[] = {
        {8, 40000, "many narrow records"},
        {1000, 3000, "records that do not fill a block evenly"},
        {300 * 1024, 9, "records wider than the first block"},
        {3 * 1024 * 1024, 3, "records wider than any block"},
    };
    for (const TCase &c : cases) {
        TcsBuffers buffers(c.RecordSize, GetParam());
        // Each record starts and ends with its own number, so a record read from a neighbour's place shows.
        const auto record = [&](int number) {
            std::string bytes(c.RecordSize, static_cast<char>('a' + number % 26));
            // The number goes into the first and last sizeof(int) bytes. For 8-byte records the
            // two copies cover all 8 bytes, so no fill is left. The fill cycles as 'a' + number %
            // 26, so records 1 and 27 share a fill but differ in their number bytes.
            std::memcpy(bytes.data(), &number, sizeof number);
            std::memcpy(bytes.data() + bytes.size() - sizeof number, &number, sizeof number);
            return bytes;
        };
        for (int i = 1; i <= c.Count; ++i)
            buffers.Add(record(i));
        ASSERT_EQ(buffers.Count(), c.Count) << c.Fault;
        std::string out(c.RecordSize, '?');
        for (int i = 1; i <= c.Count; ++i) {
            buffers.Read(i, out.data());
            // ASSERT stops at the first wrong record, so one shifted record does not flood the
            // output with thousands of failures.
            ASSERT_EQ(out, record(i)) << c.Fault << ", record " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MemoryAndDisk, CacheTest, ::testing::Values(false, true));

TEST(CacheFiles, LiveInTheTemporaryFolderWithTheirPrefixesAndGoWithTheCache)
{
    std::string recordFile;
    std::string blobFile;
    {
        // Both caches live only inside this block, so their destructors have run before the
        // existence checks after it.
        TcsBuffers buffers(4, true);
        TcsBlobList blobs(true);
        ASSERT_NE(buffers.FileName(), nullptr);
        ASSERT_NE(blobs.FileName(), nullptr);
        recordFile = *buffers.FileName();
        blobFile = *blobs.FileName();
        const std::filesystem::path temp = std::filesystem::temp_directory_path();
        EXPECT_EQ(std::filesystem::path(recordFile).parent_path(), temp);
        // Record files must start with "SQL" and blob files with "SQB".
        EXPECT_TRUE(std::filesystem::path(recordFile).filename().string().starts_with("SQL"));
        EXPECT_TRUE(std::filesystem::path(blobFile).filename().string().starts_with("SQB"));
        for (int i = 0; i < 100000; ++i)
            buffers.Add("abcd");
        blobs.Add("xyz");
        // 100000 records × 4 bytes make 400000 bytes. Requiring at least 200000 on disk shows the
        // records are written out, while the tail may still be held back; the next read checks
        // that tail.
        EXPECT_GE(std::filesystem::file_size(recordFile), 200000u) << "the records must go to the file";
        std::string out(4, '?');
        buffers.Read(100000, out.data());
        EXPECT_EQ(out, "abcd") << "the last record, not yet written out, must read back";
        buffers.Update(100000, "wxyz");
        buffers.Read(100000, out.data());
        EXPECT_EQ(out, "wxyz");
    }
    EXPECT_FALSE(std::filesystem::exists(recordFile));
    EXPECT_FALSE(std::filesystem::exists(blobFile));
    // A cache made with false must report no file at all.
    TcsBuffers memory(4, false);
    EXPECT_EQ(memory.FileName(), nullptr);
}

} // namespace
} // namespace lumora
