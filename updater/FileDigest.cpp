// The worker only ever hashes bytes the writer has already reported, and stops at the content length.
#include "updater/FileDigest.h"

#include "updater/RenovoErrors.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace renovo {
namespace {

constexpr size_t BlockBytes = 1u << 20;

} // namespace

TFileDigestWorker::TFileDigestWorker(int handle)
    : FHandle(handle)
    , FThread([this] { Run(); })
{ }

TFileDigestWorker::~TFileDigestWorker()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TFileDigestWorker::Written(uint64_t total)
{
    // Waking the worker for every piece the network hands over costs more than it saves; it reads
    // whole blocks.
    if (total - FNotified < BlockBytes)
        return;
    FNotified = total;
    {
        std::lock_guard lock(FMutex);
        FWritten = total;
    }
    FChanged.notify_all();
}

void TFileDigestWorker::Run()
{
    std::vector<char> block(BlockBytes);
    std::unique_lock lock(FMutex);
    for (;;) {
        // While the length is open, the last TrailerSize bytes written may be the trailer.
        const uint64_t end
            = FLimit != UINT64_MAX ? FLimit : (FWritten > TrailerSize ? FWritten - TrailerSize : 0);
        if (FStop || !FError.empty() || (FLimit != UINT64_MAX && FHashed >= FLimit))
            break;
        if (FHashed >= end) {
            FChanged.wait(lock);
            continue;
        }
        const uint64_t from = FHashed;
        const size_t length = static_cast<size_t>(std::min<uint64_t>(end - from, BlockBytes));
        lock.unlock();
        ssize_t got;
        do
            got = pread(FHandle, block.data(), length, static_cast<off_t>(from));
        while (got < 0 && errno == EINTR);
        if (got > 0)
            FDigest.Update(block.data(), static_cast<size_t>(got));
        lock.lock();
        if (got <= 0)
            FError = got < 0 ? std::strerror(errno) : "the file is shorter than written";
        else
            FHashed += static_cast<uint64_t>(got);
        FChanged.notify_all();
    }
}

std::string TFileDigestWorker::Finish(uint64_t contentLength, std::string_view slashedPath, int32_t stamp)
{
    std::unique_lock lock(FMutex);
    FWritten = std::max(FWritten, contentLength + TrailerSize);
    FLimit = contentLength;
    FChanged.notify_all();
    FChanged.wait(lock, [this] { return FHashed >= FLimit || !FError.empty() || FStop; });
    if (!FError.empty())
        throw EInOutError("Cannot read back the downloaded " + std::string(slashedPath) + ": " + FError);
    return FDigest.Message(slashedPath, stamp);
}

} // namespace renovo
