// Arbitrary bytes as a queue's printer description: either the description error, or trays, a
// resolution and a sheet that make sense together.
#include "platform/print/CupsPrintSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace lumora;

namespace {

// A file of this process's own, removed at exit.
class TWorkFile
{
public:
    TWorkFile()
    {
        char pattern[] = "/tmp/ppdcaps_fuzz_XXXXXX";
        const int fd = ::mkstemp(pattern);
        if (fd < 0)
            std::abort();
        ::close(fd);
        FPath = pattern;
    }
    ~TWorkFile() { std::remove(FPath.c_str()); }
    TWorkFile(const TWorkFile &) = delete;
    TWorkFile &operator=(const TWorkFile &) = delete;
    const std::string &Path() const { return FPath; }

private:
    std::string FPath;
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

// libcups' description reader loses the text of some keywords given twice (its own strings, freed by
// nothing that ppdClose can reach); that is no fault of the caller's.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:_ppdOpen\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const TWorkFile file;
    std::ofstream(file.Path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    TQueueCaps caps;
    try {
        caps = ReadPpdCaps(file.Path());
    } catch (const EPrinter &) {
        return 0;
    }
    bool defaultListed = caps.DefaultBin == 0;
    for (const TPaperBin &bin : caps.Bins) {
        Check(bin.Name.size() <= 4 * kMaxBinNameLength);
        defaultListed = defaultListed || bin.Number == caps.DefaultBin;
    }
    Check(defaultListed);
    Check(caps.Resolution.X > 0 && caps.Resolution.Y > 0);
    const TPaper &paper = caps.Paper;
    Check(paper.Width > 0 && paper.Height > 0);
    Check(paper.MarginLeft >= 0 && paper.MarginRight >= 0 && paper.MarginTop >= 0 && paper.MarginBottom >= 0);
    Check(paper.MarginLeft + paper.MarginRight < paper.Width);
    Check(paper.MarginTop + paper.MarginBottom < paper.Height);
    return 0;
}
