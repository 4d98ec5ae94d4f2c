// renovo-publish: makes the publisher's key pair, and signs a folder into a published update folder with
// its manifest "dirlist.txt".
#include "updater/AnsiText.h"
#include "updater/FileStamp.h"
#include "updater/Manifest.h"
#include "updater/RenovoErrors.h"
#include "updater/RenovoNames.h"
#include "updater/Signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>

namespace fs = std::filesystem;
using namespace renovo;

namespace {

class EPublishError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// open applies `mode` only when it creates the file, so fchmod also sets it on a file that already
// existed. A short write or a failed close throws.
void WriteTextFile(const std::string &path, const std::string &text, mode_t mode)
{
    const int handle = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (handle < 0 || fchmod(handle, mode) != 0
        || write(handle, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || close(handle) != 0)
        throw EPublishError("Cannot write " + path);
}

// The secret key gets mode 0600 and is wiped from memory once written, before the public key is
// written with 0644.
int KeyGen(const std::string &secretPath, const std::string &publicPath)
{
    if (sodium_init() < 0)
        throw EPublishError("libsodium cannot be initialised");
    TPublicKey publicKey {};
    TSecretKey secretKey {};
    crypto_sign_keypair(publicKey.data(), secretKey.data());
    WriteTextFile(secretPath, ToHex(secretKey.data(), secretKey.size()) + "\n", 0600);
    sodium_memzero(secretKey.data(), secretKey.size());
    WriteTextFile(publicPath, ToHex(publicKey.data(), publicKey.size()) + "\n", 0644);
    return 0;
}

// A name in a file line: quoted when the delimited-text rules would otherwise cut or misread it.
std::string FieldOf(const std::string &ansiName)
{
    // A name is quoted when it is empty, starts with "[" (which would read as a folder line) or
    // "\"", or holds a control character, space, ";" or "\"". Inner quotes are doubled, so a"b
    // becomes "a""b" with surrounding quotes.
    const bool plain = !ansiName.empty() && ansiName.front() != '[' && ansiName.front() != '"'
        && std::none_of(ansiName.begin(), ansiName.end(),
            [](char c) { return (c >= 0 && c <= ' ') || c == ';' || c == '"'; });
    if (plain)
        return ansiName;
    std::string quoted = "\"";
    for (const char c : ansiName) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string AnsiOf(const std::string &utf8, const fs::path &where)
{
    // A name that cannot be represented in the manifest's code page stops the whole publication.
    const auto ansi = Utf8ToAnsi(utf8);
    if (!ansi)
        throw EPublishError(
            "The name of " + where.string() + " cannot be written in the manifest's code page");
    return *ansi;
}

// Signs one file into `out` and returns its file line.
std::string SignFile(const TSecretKey &key, const fs::path &source, const fs::path &out,
    const std::string &relativePath, const std::string &ansiName)
{
    struct stat info
    { };
    if (stat(source.c_str(), &info) != 0)
        throw EPublishError("Cannot read " + source.string());
    // The stamp comes from the modification time in seconds, and -1 marks a time that DosStampOf
    // cannot encode.
    const int32_t stamp = DosStampOf(info.st_mtim.tv_sec);
    if (stamp == -1)
        throw EPublishError("The time of " + source.string() + " lies outside the years 1980–2107");
    std::ifstream in(source, std::ios::binary);
    std::ofstream target(out, std::ios::binary | std::ios::trunc);
    if (!in || !target)
        throw EPublishError("Cannot copy " + source.string() + " to " + out.string());
    TSignedContentDigest digest;
    std::vector<char> buffer(1 << 20);
    uint64_t size = 0;
    // The last read returns fewer bytes and sets eof, which ends the loop. bad() then tells a read
    // error apart from the normal end.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<size_t>(in.gcount());
        digest.Update(buffer.data(), got);
        target.write(buffer.data(), static_cast<std::streamsize>(got));
        size += got;
    }
    if (in.bad())
        throw EPublishError("Cannot read " + source.string());
    // The trailer follows the content. The signed path and stamp must equal what the updater
    // derives from the manifest line, or its CheckTrailer fails.
    target << MakeTrailer(key, digest.Message(relativePath, stamp));
    target.close();
    if (!target)
        throw EPublishError("Cannot write " + out.string());
    // The manifest size counts the trailer because the updater downloads the whole published file,
    // so a 1000-byte source is listed as 1076.
    size += TrailerSize;
    // The manifest's size field is a 32-bit integer.
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw EPublishError(source.string() + " is too large to publish");
    return FieldOf(ansiName) + ";" + std::to_string(stamp) + ";" + std::to_string(size);
}

int Sign(const std::string &secretPath, const fs::path &source, const fs::path &out)
{
    const TSecretKey key = ReadSecretKeyFile(secretPath);
    if (!fs::is_directory(source))
        throw EPublishError(source.string() + " is no folder");
    // Files by folder, the program folder ("") first, each in name order.
    std::map<std::string, std::vector<fs::path>> folders;
    // The empty key sorts first in the map, which puts the program folder first in the manifest.
    folders[""];
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), source);
        if (it->is_directory()) {
            // A top-level folder whose name reads as the root folder would clash with the "[root]"
            // line.
            if (relative.parent_path().empty() && IsRootFolder(relative.string()))
                throw EPublishError("A sub-folder may not be named " + relative.string());
            // Every folder is registered, but folders without files are skipped when the manifest
            // is written.
            folders[relative.string()];
        } else if (it->is_regular_file()) {
            // Comparing the whole relative path rejects only a manifest at the top of the source.
            if (relative == ManifestName)
                throw EPublishError(std::string("The source may not hold its own ") + ManifestName);
            folders[relative.parent_path().string()].push_back(relative);
        } else {
            std::cerr << "renovo-publish: skipped " << it->path() << " (no regular file)\n";
        }
    }
    fs::create_directories(out);
    std::string manifest;
    for (auto &[folder, files] : folders) {
        std::sort(files.begin(), files.end());
        if (files.empty())
            continue;
        std::string folderLine = folder.empty() ? std::string("root") : AnsiOf(folder, source / folder);
        // Folder lines use backslash separators, while the signed path passed below uses "/"
        // through generic_string.
        std::replace(folderLine.begin(), folderLine.end(), '/', '\\');
        manifest += "[" + folderLine + "]\r\n";
        fs::create_directories(out / folder);
        for (const fs::path &relative : files) {
            const std::string name = relative.filename().string();
            manifest += SignFile(key, source / relative, out / relative, relative.generic_string(),
                            AnsiOf(name, source / relative))
                + "\r\n";
        }
    }
    // The manifest is written only after every file is signed, so a failure partway through throws
    // before it is written.
    WriteTextFile((out / ManifestName).string(), manifest, 0644);
    return 0;
}

int Usage()
{
    std::cerr << "usage: renovo-publish keygen SECRETFILE PUBLICFILE\n"
                 "       renovo-publish sign SECRETFILE SOURCE_FOLDER OUT_FOLDER\n";
    return 2;
}

} // namespace

// The exit code is 0 on success, 1 on any thrown failure and 2 for wrong arguments.
int main(int argc, char *argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == "keygen")
            return KeyGen(args[1], args[2]);
        if (args.size() == 4 && args[0] == "sign")
            return Sign(args[1], args[2], args[3]);
        return Usage();
    } catch (const std::exception &failure) {
        std::cerr << "renovo-publish: " << failure.what() << "\n";
        return 1;
    }
}
