// The record cache and the blob cache of an open dataset, in memory or in temporary files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// A temporary file in the system's temporary folder, named with a prefix, deleted with the object.
class TTempFile
{
public:
    explicit TTempFile(std::string_view prefix);
    ~TTempFile();
    TTempFile(const TTempFile &) = delete;
    TTempFile &operator=(const TTempFile &) = delete;

    const std::string &FileName() const noexcept { return FFileName; }
    std::int64_t Size() const noexcept { return FSize; }
    // Writes at the end; returns the offset written at. Appends are collected into one write per
    // buffer's worth, so that a large result does not cost a system call per record.
    std::int64_t Append(std::string_view bytes);
    void WriteAt(std::int64_t offset, std::string_view bytes);
    void ReadAt(std::int64_t offset, char *target, std::size_t length) const;

private:
    static constexpr std::size_t PendingLimit = 256 * 1024;
    void Flush() const;
    void WriteThrough(std::int64_t offset, std::string_view bytes) const;

    std::string FFileName;
    int FHandle = -1;
    std::int64_t FSize = 0;
    // Appended bytes not yet in the file; they start at FFlushed.
    mutable std::string FPending;
    mutable std::int64_t FFlushed = 0;
};

// The cached records of a dataset, numbered from 1; each record is one block of RecordSize bytes.
class TcsBuffers
{
public:
    TcsBuffers(std::size_t recordSize, bool onDisk);

    int Count() const noexcept { return static_cast<int>(FEntries.size()); }
    std::size_t RecordSize() const noexcept { return FRecordSize; }
    bool OnDisk() const noexcept { return FFile != nullptr; }
    const std::string *FileName() const { return FFile ? &FFile->FileName() : nullptr; }

    void Add(std::string_view record);
    // The record becomes number `number` (1..Count+1) and the ones from there move up by one. Its bytes
    // go to the end of the storage like an added record's; only the list of entries shifts.
    void Insert(int number, std::string_view record);
    // Copies record `number` into `target` (RecordSize bytes); zeros outside 1..Count.
    void Read(int number, char *target) const;
    // In a file the record is overwritten in place.
    void Update(int number, std::string_view record);
    void Delete(int number);

private:
    std::size_t FRecordSize;
    std::unique_ptr<TTempFile> FFile;
    char *Slot(std::int64_t index) const;
    // Writes the record at the end of the storage; returns its entry (slot index or file offset).
    std::int64_t Store(std::string_view record);

    // In memory the records sit in chunks, so that a record costs no allocation of its own; FEntries
    // holds the slot index of each record (in memory) or its file offset (on disk). The first chunk is
    // small, since most results are (a page, a listing), and memory that small comes back from the
    // allocator's own pool on the next open. Later chunks are as large and as aligned as a huge page, so
    // that a large result is held in few of them and costs few page faults.
    static constexpr std::size_t FirstChunkBytes = std::size_t(256) * 1024;
    static constexpr std::size_t ChunkBytes = std::size_t(2) * 1024 * 1024;
    struct TChunkFree
    {
        void operator()(char *chunk) const noexcept;
    };
    using TChunk = std::unique_ptr<char[], TChunkFree>;
    TChunk NewChunk() const;
    std::int64_t FFirstChunkRecords;
    std::int64_t FChunkRecords;
    std::vector<TChunk> FChunks;
    std::int64_t FSlotsUsed = 0;
    std::vector<std::int64_t> FEntries;
};

// The blob values of the cached records, numbered from 1 (0 in a record slot means none).
class TcsBlobList
{
public:
    explicit TcsBlobList(bool onDisk);

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    const std::string *FileName() const { return FFile ? &FFile->FileName() : nullptr; }
    // Returns the number of the new value.
    int Add(std::string_view bytes);
    // A replaced value is appended to the file; the old bytes stay unused there.
    void Replace(int number, std::string_view bytes);
    // Empty for 0 or a number outside the list.
    std::string Get(int number) const;

private:
    struct TcsBlobItem
    {
        std::size_t Length = 0;
        std::int64_t Offset = 0; // on disk
        std::string Data; // in memory
    };
    TcsBlobItem MakeItem(std::string_view bytes);

    std::unique_ptr<TTempFile> FFile;
    std::vector<TcsBlobItem> FItems;
};

} // namespace lumora
