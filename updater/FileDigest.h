// The digest of a file that is being written, computed by a second thread as the bytes land.
#pragma once

#include "updater/Signature.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace renovo {

// Hashing a large download costs about as much as receiving it; done beside the transfer it is hidden.
// The worker reads back what was written (from the page cache), so the digest is of the bytes on disk.
// It keeps the last TrailerSize bytes unread until the end, since they may be the trailer.
class TFileDigestWorker
{
public:
    explicit TFileDigestWorker(int handle);
    ~TFileDigestWorker();
    TFileDigestWorker(const TFileDigestWorker &) = delete;
    TFileDigestWorker &operator=(const TFileDigestWorker &) = delete;

    // `total` bytes of the file are written; called by the writer only.
    void Written(uint64_t total);
    // Waits until the first `contentLength` bytes are hashed and returns the signed message. Throws
    // EInOutError when the file cannot be read back.
    std::string Finish(uint64_t contentLength, std::string_view slashedPath, int32_t stamp);

private:
    void Run();

    int FHandle;
    uint64_t FNotified = 0; // the writer's own: what the worker was last told
    TSignedContentDigest FDigest;
    std::mutex FMutex;
    std::condition_variable FChanged;
    uint64_t FWritten = 0; // guarded by FMutex
    uint64_t FLimit = UINT64_MAX; // guarded: the content length once known
    uint64_t FHashed = 0; // guarded
    bool FStop = false; // guarded
    std::string FError; // guarded
    std::thread FThread;
};

} // namespace renovo
