// Record and blob caches; the disk forms write through pwrite/pread on an unlinked-on-destroy file.
#include "data/dataset/csCache.h"

#include "platform/core/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace lumora {

// When the system's temporary folder cannot be found, the error_code form returns an empty path,
// and /tmp is used instead. mkstemp fills in the six X characters of pattern in place and opens
// the file, so FFileName holds the name actually created.
TTempFile::TTempFile(std::string_view prefix)
{
    std::error_code ignored;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ignored);
    if (folder.empty())
        folder = "/tmp";
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    FHandle = ::mkstemp(pattern.data());
    if (FHandle < 0)
        throw EInOutError("Cannot create temporary file " + pattern + ": " + std::strerror(errno), errno);
    FFileName = pattern;
}

// Nothing is flushed here, so appended bytes still pending are dropped along with the file.
TTempFile::~TTempFile()
{
    ::close(FHandle);
    ::unlink(FFileName.c_str());
}

// The offset returned is the logical end, including bytes still pending, because FFlushed plus
// FPending's size always equals FSize. With the 256 KiB limit, 200 KiB pending plus a 100 KiB
// append first flushes the 200 KiB and then holds the 100 KiB. A 300 KiB append flushes and then
// goes straight to the file.
std::int64_t TTempFile::Append(std::string_view bytes)
{
    const std::int64_t offset = FSize;
    if (FPending.size() + bytes.size() > PendingLimit)
        Flush();
    if (bytes.size() > PendingLimit) {
        WriteThrough(offset, bytes);
        FFlushed = offset + static_cast<std::int64_t>(bytes.size());
    } else {
        FPending.append(bytes);
    }
    FSize += static_cast<std::int64_t>(bytes.size());
    return offset;
}

// Flush is const so that ReadAt can call it, which is why FPending and FFlushed are mutable. The
// pending bytes go to FFlushed, the first offset not yet written to the file.
void TTempFile::Flush() const
{
    if (FPending.empty())
        return;
    WriteThrough(FFlushed, FPending);
    FFlushed += static_cast<std::int64_t>(FPending.size());
    FPending.clear();
}

// pwrite may write fewer bytes than asked, so this loops until all are written. A call interrupted
// by a signal is retried, and any other error throws with errno.
void TTempFile::WriteThrough(std::int64_t offset, std::string_view bytes) const
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(FHandle, bytes.data() + done, bytes.size() - done,
            static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EInOutError("Cannot write " + FFileName + ": " + std::strerror(errno), errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

// Pending appends are flushed first so that they cannot be written later over these bytes. Once
// nothing is pending, FFlushed catches up to FSize, including when this write extends the file.
void TTempFile::WriteAt(std::int64_t offset, std::string_view bytes)
{
    Flush();
    WriteThrough(offset, bytes);
    FSize = std::max(FSize, offset + static_cast<std::int64_t>(bytes.size()));
    FFlushed = std::max(FFlushed, FSize);
}

// A range lying wholly in the pending buffer is copied from memory with no system call. A range
// reaching past FFlushed is flushed first, so that pread can find it in the file. Hitting end of
// file (pread returns 0) throws with error code 0.
void TTempFile::ReadAt(std::int64_t offset, char *target, std::size_t length) const
{
    if (offset >= FFlushed
        && offset + static_cast<std::int64_t>(length)
            <= FFlushed + static_cast<std::int64_t>(FPending.size())) {
        std::memcpy(target, FPending.data() + (offset - FFlushed), length);
        return;
    }
    if (offset + static_cast<std::int64_t>(length) > FFlushed)
        Flush();
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(FHandle, target + done, length - done,
            static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EInOutError("Cannot read " + FFileName, n < 0 ? errno : 0);
        done += static_cast<std::size_t>(n);
    }
}

// A record size of 0 is raised to 1 so the divisions cannot divide by zero, and each chunk holds
// at least one record. For 1000-byte records the first chunk holds 262144 / 1000 = 262 records and
// each later chunk holds 2097152 / 1000 = 2097.
TcsBuffers::TcsBuffers(std::size_t recordSize, bool onDisk)
    : FRecordSize(std::max<std::size_t>(recordSize, 1))
    , FFirstChunkRecords(static_cast<std::int64_t>(std::max<std::size_t>(FirstChunkBytes / FRecordSize, 1)))
    , FChunkRecords(static_cast<std::int64_t>(std::max<std::size_t>(ChunkBytes / FRecordSize, 1)))
{
    if (onDisk)
        FFile = std::make_unique<TTempFile>("SQL");
}

// With 262 and 2097 records per chunk, slot 100 is in chunk 0. Slot 300 is 38 past the first
// chunk, so it lands in chunk 1 + 38 / 2097 = 1, at byte 38 * RecordSize.
char *TcsBuffers::Slot(std::int64_t index) const
{
    if (index < FFirstChunkRecords)
        return FChunks.front().get() + static_cast<std::size_t>(index) * FRecordSize;
    index -= FFirstChunkRecords;
    return FChunks[static_cast<std::size_t>(1 + index / FChunkRecords)].get()
        + static_cast<std::size_t>(index % FChunkRecords) * FRecordSize;
}

std::int64_t TcsBuffers::Store(std::string_view record)
{
    // A longer record is cut to RecordSize; in memory, the rest of a shorter one is zero-filled
    // below.
    record = record.substr(0, FRecordSize);
    if (FFile)
        return FFile->Append(record);
    // A new chunk is started for slot 0 and whenever the slots past the first chunk reach a
    // multiple of the chunk size. With 262 and 2097 records per chunk, that happens at slots 262,
    // 2359 and so on.
    if (FSlotsUsed == 0
        || (FSlotsUsed >= FFirstChunkRecords && (FSlotsUsed - FFirstChunkRecords) % FChunkRecords == 0))
        FChunks.push_back(NewChunk());
    char *slot = Slot(FSlotsUsed);
    std::memcpy(slot, record.data(), record.size());
    std::memset(slot + record.size(), 0, FRecordSize - record.size());
    return FSlotsUsed++;
}

void TcsBuffers::TChunkFree::operator()(char *chunk) const noexcept
{
    std::free(chunk);
}

TcsBuffers::TChunk TcsBuffers::NewChunk() const
{
    if (FChunks.empty()) {
        TChunk chunk(
            static_cast<char *>(std::malloc(static_cast<std::size_t>(FFirstChunkRecords) * FRecordSize)));
        if (!chunk)
            throw std::bad_alloc();
        return chunk;
    }
    const std::size_t needed = static_cast<std::size_t>(FChunkRecords) * FRecordSize;
    // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up.
    // For example, 2097 records of 1000 bytes need 2097000 bytes and get 2097152.
    const std::size_t size = (needed + ChunkBytes - 1) / ChunkBytes * ChunkBytes;
    TChunk chunk(static_cast<char *>(std::aligned_alloc(ChunkBytes, size)));
    if (!chunk)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only a hint: where the system has no huge pages to give, the chunk stays in small ones.
    (void)::madvise(chunk.get(), size, MADV_HUGEPAGE);
#endif
    return chunk;
}

void TcsBuffers::Add(std::string_view record)
{
    FEntries.push_back(Store(record));
}

// A number outside 1..Count+1 is ignored.
void TcsBuffers::Insert(int number, std::string_view record)
{
    if (number < 1 || number > Count() + 1)
        return;
    const std::int64_t entry = Store(record);
    FEntries.insert(FEntries.begin() + (number - 1), entry);
}

void TcsBuffers::Read(int number, char *target) const
{
    if (number < 1 || number > Count()) {
        std::memset(target, 0, FRecordSize);
        return;
    }
    const std::int64_t entry = FEntries[static_cast<std::size_t>(number - 1)];
    if (FFile)
        FFile->ReadAt(entry, target, FRecordSize);
    else
        std::memcpy(target, Slot(entry), FRecordSize);
}

// In memory only record.size() bytes are copied, so the tail of a shorter record keeps its earlier
// bytes.
void TcsBuffers::Update(int number, std::string_view record)
{
    if (number < 1 || number > Count())
        return;
    record = record.substr(0, FRecordSize);
    const std::int64_t entry = FEntries[static_cast<std::size_t>(number - 1)];
    if (FFile)
        FFile->WriteAt(entry, record);
    else
        std::memcpy(Slot(entry), record.data(), record.size());
}

// Only the entry is removed; the slot or file bytes behind it are never reused.
void TcsBuffers::Delete(int number)
{
    if (number < 1 || number > Count())
        return;
    FEntries.erase(FEntries.begin() + (number - 1));
}

TcsBlobList::TcsBlobList(bool onDisk)
{
    if (onDisk)
        FFile = std::make_unique<TTempFile>("SQB");
}

TcsBlobList::TcsBlobItem TcsBlobList::MakeItem(std::string_view bytes)
{
    TcsBlobItem item;
    item.Length = bytes.size();
    if (FFile)
        item.Offset = FFile->Append(bytes);
    else
        item.Data.assign(bytes);
    return item;
}

int TcsBlobList::Add(std::string_view bytes)
{
    FItems.push_back(MakeItem(bytes));
    // The new value's number is its 1-based position, which is the count after adding.
    return Count();
}

void TcsBlobList::Replace(int number, std::string_view bytes)
{
    if (number < 1 || number > Count())
        return;
    FItems[static_cast<std::size_t>(number - 1)] = MakeItem(bytes);
}

std::string TcsBlobList::Get(int number) const
{
    if (number < 1 || number > Count())
        return {};
    const TcsBlobItem &item = FItems[static_cast<std::size_t>(number - 1)];
    if (!FFile)
        return item.Data;
    std::string bytes(item.Length, '\0');
    FFile->ReadAt(item.Offset, bytes.data(), item.Length);
    return bytes;
}

} // namespace lumora
