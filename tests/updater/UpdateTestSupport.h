// Test support for the updater: an update server on loopback serving a published folder, the
// publishing tool, the updater as a process, and the program folder it keeps.
#pragma once

#include <httplib.h>
#include <zlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace renovo::test {

// Reads in binary mode so that gzip data and signed files come back byte for byte. A file that
// cannot be opened gives an empty string rather than an exception.
inline std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the parent folders first, so a caller can write "bin/lib.so" into a fresh folder. Any
// earlier content is truncated.
inline void WriteWholeFile(const std::string &path, const std::string &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A fresh folder under the system's temporary folder, removed with the object.
class TTempFolder
{
public:
    // mkdtemp replaces the trailing "XXXXXX" inside the buffer, which is why the pattern is passed
    // as writable data and then kept as the path. The folder is created for the owner only.
    TTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "renovo-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    // Gives the top folder back its owner permissions first, so remove_all can still enter it
    // after a test has made it read-only. Errors are ignored so the destructor never throws.
    ~TTempFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(FPath, ignored);
    }
    // Copying is deleted because each copy's destructor would remove the same folder.
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;
    // With its trailing "/".
    std::string Path() const { return FPath + "/"; }

private:
    // Held without the trailing "/" that Path() adds.
    std::string FPath;
};

// Runs a program to its end (a generous limit guards against a hang) and returns its exit code.
inline int RunProgram(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv = {})
{
    // The child inherits this process's environment, with the "NAME=value" entries of extraEnv
    // appended after the inherited ones.
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry)
        env.emplace_back(*entry);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char *> argv, envp;
    // The argv and envp pointers point into args and env, so both vectors must stay alive until
    // posix_spawn returns. The const_cast is needed because posix_spawn takes non-const char
    // pointers.
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    for (const std::string &entry : env)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so args[0] must be a path to the program. It reports
    // failure through its return value, not through errno.
    if (posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    // Polls with WNOHANG every 20 ms instead of blocking, so a hung child can be killed once three
    // minutes pass. The blocking waitpid after the kill reaps the child before the throw.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            throw std::runtime_error(args[0] + " did not end");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child that was killed by a signal has no exit code, so this throws rather than returning a
    // number.
    if (!WIFEXITED(status))
        throw std::runtime_error(args[0] + " ended by a signal");
    return WEXITSTATUS(status);
}

// The publisher's key pair, made by the publishing tool.
struct TKeyPair
{
    std::string SecretFile;
    std::string PublicFile;
};

inline TKeyPair MakeKeyPair(const std::string &folder, const std::string &name)
{
    // The file names are appended directly to folder, so folder must end in "/", as
    // TTempFolder::Path() does.
    TKeyPair keys {folder + name + ".secret", folder + name + ".public"};
    if (RunProgram({RENOVO_PUBLISH, "keygen", keys.SecretFile, keys.PublicFile}) != 0)
        throw std::runtime_error("keygen failed");
    return keys;
}

inline void Publish(const TKeyPair &keys, const std::string &source, const std::string &out)
{
    // The publishing tool signs the source folder with the secret key and writes the published
    // folder to out. Any non-zero exit throws.
    if (RunProgram({RENOVO_PUBLISH, "sign", keys.SecretFile, source, out}) != 0)
        throw std::runtime_error("publishing " + source + " failed");
}

// Gives a file the modification time of a UTC calendar time.
inline void SetUtcTime(
    const std::string &path, int year, int month, int day, int hour, int minute, int second)
{
    // struct tm counts years from 1900 and months from 0. timegm reads the fields as UTC, unlike
    // mktime, so the stamp does not depend on the test machine's time zone.
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // The access time and the modification time both get the same instant. With flags 0, a
    // symbolic link is followed.
    const timespec times[2] = {{timegm(&parts), 0}, {timegm(&parts), 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of " + path);
}

inline std::string Gzip(const std::string &bytes)
{
    z_stream stream {};
    // A windowBits value of 15 + 16 selects the gzip wrapper instead of the zlib one, which a
    // "Content-Encoding: gzip" answer needs.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // The buffer is sized by deflateBound, so the single Z_FINISH call below finishes the stream.
    // It is then cut to total_out.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The update web server: serves a folder below "/vindra2/", gzip-encoded when the client asks, and fails
// on cue for chosen paths.
class TUpdateServer
{
public:
    // NotFound answers 404 and ServerError answers 500. CutOff announces the full length but sends
    // only the first half. FlipByte flips the lowest bit of the middle byte.
    enum class TCue { NotFound, ServerError, CutOff, FlipByte };

    explicit TUpdateServer(std::string folder)
        : FFolder(std::move(folder))
    {
        // Capture group 1 of this pattern is the path that Serve looks up in the cue and
        // replacement maps.
        FServer.Get(R"(/vindra2/(.*))", [this](const httplib::Request &request, httplib::Response &response) {
            Serve(request, response);
        });
        // Binds to loopback only, and the system picks a free port. A result of zero or less means
        // no port could be bound.
        FPort = FServer.bind_to_any_port("127.0.0.1");
        if (FPort <= 0)
            throw std::runtime_error("the update server cannot listen");
        // The socket listens from bind on: connections wait in its backlog until the loop runs.
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        // stop() before the loop runs would be lost and leave the thread serving for ever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // is_running turns true once the loop in FThread has started. The wait is capped at 30 s.
        while (!FServer.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TUpdateServer()
    {
        // stop must come before join, because listen_after_bind only returns after stop, so join
        // alone would wait for ever.
        FServer.stop();
        FThread.join();
    }
    TUpdateServer(const TUpdateServer &) = delete;
    TUpdateServer &operator=(const TUpdateServer &) = delete;

    std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/vindra2/"; }
    // `path` as decoded below "/vindra2/".
    void SetCue(const std::string &path, TCue cue)
    {
        std::lock_guard lock(FMutex);
        FCues[path] = cue;
    }
    // Serves `bytes` for `path` in place of the published file.
    void Replace(const std::string &path, std::string bytes)
    {
        std::lock_guard lock(FMutex);
        FReplacements[path] = std::move(bytes);
    }
    // The request targets as they came over the wire.
    std::vector<std::string> Requests() const
    {
        std::lock_guard lock(FMutex);
        return FRequests;
    }
    // FGzipAnswers is atomic because Serve runs on the server's threads, not on the test thread.
    int GzipAnswers() const { return FGzipAnswers; }
    const std::string &Folder() const { return FFolder; }

private:
    void Serve(const httplib::Request &request, httplib::Response &response)
    {
        // This path is the key used in FCues and FReplacements. For example, a request for
        // "/vindra2/bin/lib.so" looks up "bin/lib.so".
        const std::string path = request.matches[1];
        std::optional<TCue> cue;
        std::optional<std::string> replacement;
        {
            std::lock_guard lock(FMutex);
            FRequests.push_back(request.target);
            if (const auto found = FCues.find(path); found != FCues.end())
                cue = found->second;
            if (const auto found = FReplacements.find(path); found != FReplacements.end())
                replacement = found->second;
        }
        const std::string file = FFolder + path;
        struct stat info
        { };
        // NotFound is checked before everything else, so it wins even over a replacement. Without
        // a replacement, a missing path or a path that is not a regular file, such as a folder,
        // also gets 404, even when ServerError is cued for it.
        if (cue == TCue::NotFound
            || (!replacement && (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)))) {
            response.status = 404;
            return;
        }
        if (cue == TCue::ServerError) {
            response.status = 500;
            return;
        }
        // The body is held in a shared_ptr so the content provider lambda below keeps it alive
        // after Serve returns.
        auto body = std::make_shared<std::string>(replacement ? *replacement : ReadWholeFile(file));
        if (cue == TCue::FlipByte)
            (*body)[body->size() / 2] = static_cast<char>((*body)[body->size() / 2] ^ 0x01);
        if (cue == TCue::CutOff) {
            // Announces the whole length and closes the connection half-way.
            response.set_content_provider(body->size(), "application/octet-stream",
                [body](size_t offset, size_t, httplib::DataSink &sink) {
                    // The provider is called with a growing offset, and it writes only up to half
                    // the body. Returning false then makes the server drop the connection before
                    // the announced length is reached. For a 10-byte body, bytes 0 to 4 are sent.
                    // CutOff answers are never gzip-encoded.
                    if (offset >= body->size() / 2)
                        return false;
                    sink.write(body->data() + offset, body->size() / 2 - offset);
                    return true;
                });
            return;
        }
        // Any Accept-Encoding value that contains "gzip" gets a compressed body. The counter lets
        // tests check that compression was actually used.
        if (request.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
            ++FGzipAnswers;
            response.set_header("Content-Encoding", "gzip");
            response.set_content(Gzip(*body), "application/octet-stream");
            return;
        }
        response.set_content(*body, "application/octet-stream");
    }

    // Must end in "/", because Serve appends the request path to it directly.
    std::string FFolder;
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
    // The mutex is mutable so that the const Requests() can lock it. It guards the cue map, the
    // replacement map and the request list.
    mutable std::mutex FMutex;
    std::map<std::string, TCue> FCues;
    std::map<std::string, std::string> FReplacements;
    // Holds request.target, so query strings and percent-escapes appear exactly as they were sent.
    std::vector<std::string> FRequests;
    std::atomic<int> FGzipAnswers {0};
};

// The log file's messages without their date and time.
inline std::vector<std::string> LogMessages(const std::string &logFile)
{
    std::vector<std::string> messages;
    std::istringstream lines(ReadWholeFile(logFile));
    for (std::string line; std::getline(lines, line);) {
        // Each log line is expected to hold a date and time, then " | ", then the message. A line
        // without the separator is kept with a "<no separator> " prefix, so a failing expectation
        // shows it instead of losing it.
        const size_t separator = line.find(" | ");
        messages.push_back(
            separator == std::string::npos ? "<no separator> " + line : line.substr(separator + 3));
    }
    return messages;
}

} // namespace renovo::test
