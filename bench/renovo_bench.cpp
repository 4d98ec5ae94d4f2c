// The updater against named peers in the same run: the check of a 5,000-file manifest with every file
// current against `stat` of the same files from a shell loop, and the download and verification of a
// 200 MB published file from a loopback server against `curl -o` of the same URL.
#include "updater/FileStamp.h"
#include "updater/Updater.h"

#include "tests/updater/UpdateTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

using namespace renovo;
using namespace renovo::test;

namespace {

constexpr int Folders = 50;
constexpr int FilesPerFolder = 100;
// 200u << 20 is 209,715,200 bytes, which the download bench later prints as 200 MB.
constexpr size_t BigFileBytes = 200u << 20;
constexpr int Runs = 3;

// The steady clock cannot jump with changes to the system time, so the difference of its two
// readings is the true elapsed wall time of `work`.
double SecondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of `runs` timings of `work`, each after an untimed `prepare`.
double BestOf(
    const std::function<void()> &work, int runs = Runs, const std::function<void()> &prepare = [] {})
{
    // The start of 1e9 seconds makes the first real timing replace it; with `runs` of zero the
    // function returns 1e9 unchanged.
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        prepare();
        best = std::min(best, SecondsOf(work));
    }
    return best;
}

// Serves published files from memory without copying them per request, so the server costs the same
// for both clients.
class TMemoryServer
{
public:
    // Each regular file directly in `folder` is read once and kept by its file name; subfolders
    // are skipped. A `shared_ptr` holds each body, so the content provider below keeps it alive
    // while it streams.
    explicit TMemoryServer(const std::string &folder)
    {
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file())
                FFiles[entry.path().filename().string()]
                    = std::make_shared<const std::string>(ReadWholeFile(entry.path().string()));
        // The capture after /vindra2/ is looked up as a file name; a name not loaded at
        // construction gets 404.
        FServer.Get(R"(/vindra2/(.*))", [this](const httplib::Request &request, httplib::Response &response) {
            const auto found = FFiles.find(request.matches[1]);
            if (found == FFiles.end()) {
                response.status = 404;
                return;
            }
            const auto body = found->second;
            response.set_content_provider(body->size(), "application/octet-stream",
                [body](size_t offset, size_t length, httplib::DataSink &sink) {
                    // Each call writes at most 1 MiB from `offset`, and the server calls again for
                    // the rest, so a 200 MiB body goes out in about 200 calls.
                    sink.write(body->data() + offset, std::min<size_t>(length, 1u << 20));
                    return true;
                });
        });
        // Binding to a free loopback port before listening makes the port known for `BaseURL`. The
        // wait on `is_running` lets the constructor return only once requests can be served.
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TMemoryServer()
    {
        // `stop` must come first, or `listen_after_bind` never returns and `join` blocks.
        FServer.stop();
        FThread.join();
    }
    std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/vindra2/"; }

private:
    std::map<std::string, std::shared_ptr<const std::string>> FFiles;
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
};

void BenchCheck()
{
    TTempFolder program, published, logs;
    std::string manifest, list;
    // One stamp is set on every file and written into every manifest entry, so each of the 5,000
    // files matches the manifest.
    const int32_t stamp = DosStampOf(1714979290);
    for (int folder = 0; folder < Folders; ++folder) {
        const std::string name = "mapp" + std::to_string(folder);
        manifest += "[" + name + "]\r\n";
        for (int file = 0; file < FilesPerFolder; ++file) {
            const std::string path = program.Path() + name + "/fil" + std::to_string(file) + ".dll";
            WriteWholeFile(path, "x");
            if (!SetFileStamp(path, stamp))
                throw std::runtime_error("cannot stamp " + path);
            manifest += "fil" + std::to_string(file) + ".dll;" + std::to_string(stamp) + ";1\r\n";
            // The same full paths are listed, one per line, for the shell loop.
            list += path + "\n";
        }
    }
    WriteWholeFile(published.Path() + "dirlist.txt", manifest);
    WriteWholeFile(logs.Path() + "files.txt", list);
    TMemoryServer server(published.Path());
    const TUpdateLog log(logs.Path() + "Renovo.log", nullptr);
    TUpdaterSettings settings;
    settings.ProgramFolder = program.Path();
    settings.BaseURL = server.BaseURL();
    const double ours = BestOf([&] {
        // A fresh updater each run carries no state between runs. No public key is set here, since
        // only the check runs.
        TUpdater updater(settings, log, {});
        // When every file is current, `CheckForUpdates` must report false and `TotalSize` zero;
        // anything else fails the bench.
        if (updater.CheckForUpdates() || updater.TotalSize() != 0)
            throw std::runtime_error("the files are not current");
    });
    // One run: the loop takes a process per file.
    const double peer = BestOf(
        [&] {
            // The loop's stat output is discarded, so only the cost of starting one stat process
            // per file is timed.
            if (RunProgram({"/bin/sh", "-c",
                    "while IFS= read -r f; do stat -c %Y -- \"$f\"; done < '" + logs.Path()
                        + "files.txt' > /dev/null"})
                != 0)
                throw std::runtime_error("the shell loop failed");
        },
        1);
    // A ratio below 1 means the updater checked faster than the stat loop.
    std::printf("check of %d current files:   renovo %8.3f s   stat loop %8.3f s   ratio %.3f× (goal ≤ 1×)\n",
        Folders * FilesPerFolder, ours, peer, ours / peer);
}

void BenchDownload()
{
    TTempFolder keys, source, published, program, logs;
    const TKeyPair pair = MakeKeyPair(keys.Path(), "publisher");
    {
        std::string content(BigFileBytes, '\0');
        std::mt19937_64 random(42);
        // The loop fills 8 bytes at a time from a seed fixed at 42, so every run serves the same
        // content. BigFileBytes is a multiple of 8, so no byte is left unfilled.
        for (size_t at = 0; at + 8 <= content.size(); at += 8) {
            const uint64_t value = random();
            std::memcpy(content.data() + at, &value, 8);
        }
        WriteWholeFile(source.Path() + "stor.bin", content);
        SetUtcTime(source.Path() + "stor.bin", 2024, 5, 6, 7, 8, 10);
    }
    Publish(pair, source.Path(), published.Path());
    TMemoryServer server(published.Path());
    const TUpdateLog log(logs.Path() + "Renovo.log", nullptr);
    TUpdaterSettings settings;
    settings.ProgramFolder = program.Path();
    settings.BaseURL = server.BaseURL();
    // With the publisher's public key set, the updater verifies what it downloads.
    settings.PublicKey = ReadPublicKeyFile(pair.PublicFile);
    const double ours = BestOf(
        [&] {
            TUpdater updater(settings, log, {});
            if (!updater.CheckForUpdates())
                throw std::runtime_error("nothing to download");
            updater.InstallUpdates();
            if (updater.FilesNotInstalled() != 0)
                throw std::runtime_error("the file was not installed");
        },
        Runs, [&] { std::filesystem::remove(program.Path() + "stor.bin"); });
    const std::string target = program.Path() + "curl.bin";
    const double peer = BestOf(
        [&] {
            if (RunProgram({"/usr/bin/curl", "-s", "-o", target, server.BaseURL() + "stor.bin"}) != 0)
                throw std::runtime_error("curl failed");
        },
        Runs, [&] { std::filesystem::remove(target); });
    const double mb = static_cast<double>(BigFileBytes) / (1 << 20);
    std::printf("download of %.0f MB:          renovo %8.3f s (%6.0f MB/s, verified)   curl -o %8.3f s "
                "(%6.0f MB/s)   "
                "throughput ratio %.3f× (goal ≥ 0.9×)\n",
        mb, ours, mb / ours, peer, mb / peer, peer / ours);
}

} // namespace

int main(int argc, char *argv[])
{
    // An optional argument picks a single bench. With no argument both run, and an unknown name
    // runs neither and still exits 0.
    const std::string only = argc > 1 ? argv[1] : "";
    try {
        if (only.empty() || only == "check")
            BenchCheck();
        if (only.empty() || only == "download")
            BenchDownload();
    } catch (const std::exception &failure) {
        // Any exception from either bench ends the program with exit code 1.
        std::fprintf(stderr, "renovo_bench: %s\n", failure.what());
        return 1;
    }
    return 0;
}
