// Arbitrary bytes as the updater's manifest (and as its INI file and a published file): reading never
// fails but with the reader's own errors, and no path it accepts leaves the program folder.
#include "fuzz/FuzzCheck.h"
#include "updater/IniFile.h"
#include "updater/Manifest.h"
#include "updater/RenovoErrors.h"
#include "updater/Signature.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

using namespace renovo;

namespace {

using lumora::fuzz::Check;

const std::string ProgramFolder = "/opt/vindra/";

void CheckFileLine(const std::string &folder, const std::string &line)
{
    TManifestEntry entry;
    try {
        entry = ReadFileLine(folder, line);
    } catch (const EConvertError &) {
        return;
    } catch (const EStringListError &) {
        return;
    }
    const std::string url = DownloadUrl("http://server/vindra2/", entry.RelativePath);
    for (const char c : url)
        Check(static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F);
    if (LeavesProgramFolder(IsRootFolder(folder) ? std::string() : folder, entry.Name))
        return;
    // What the check lets through resolves inside the program folder.
    const std::string normal
        = std::filesystem::path(ProgramFolder + SlashedPath(entry.RelativePath)).lexically_normal().string();
    Check(normal.compare(0, ProgramFolder.size(), ProgramFolder) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    try {
        std::string folder;
        for (const std::string &line : SplitManifestLines(bytes)) {
            // Each byte of the 8-bit text becomes at most three bytes of UTF-8.
            Check(line.size() <= 3 * MaxManifestLineBytes);
            Check(line.find_first_of("\r\n") == std::string::npos);
            if (IsFolderLine(line))
                folder = FolderOfLine(line);
            else
                CheckFileLine(folder, line);
        }
    } catch (const EManifestError &) { }

    (void)TIniFile::Parse(bytes).ReadInteger("Settings", "SuppressUpdate", 0);

    static const TPublicKey key = ParsePublicKeyHex(std::string(64, '0'));
    TSignatureVerifier verifier(key, "bin/x", 1);
    verifier.Update(bytes.data(), bytes.size());
    try {
        (void)verifier.Finish();
        Check(false);
    } catch (const ESignatureError &) { }
    return 0;
}
