// Arbitrary bytes as an INI file: every read must agree with the others, a write must read back as
// written, and the saved file must read back as the object held it.
#include "fuzz/FuzzCheck.h"
#include "platform/core/Exceptions.h"
#include "platform/core/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace lumora;

namespace {

// A folder of this process's own, removed at exit.
class TWorkDir
{
public:
    TWorkDir()
    {
        // In memory where there is such a folder: the atomic save syncs the file to disk on every run.
        char inMemory[] = "/dev/shm/inifile_fuzz_XXXXXX";
        char onDisk[] = "/tmp/inifile_fuzz_XXXXXX";
        const char *dir = ::mkdtemp(inMemory) ? inMemory : ::mkdtemp(onDisk);
        if (!dir)
            std::abort();
        FPath = dir;
    }
    ~TWorkDir()
    {
        std::remove(FileName().c_str());
        ::rmdir(FPath.c_str());
    }
    TWorkDir(const TWorkDir &) = delete;
    TWorkDir &operator=(const TWorkDir &) = delete;
    std::string FileName() const { return FPath + "/fuzz.ini"; }

private:
    std::string FPath;
};

using lumora::fuzz::Check;

void CheckReadsAgree(const TIniFile &ini)
{
    for (const std::string &section : ini.ReadSections()) {
        Check(ini.SectionExists(section));
        const auto values = ini.ReadSectionValues(section);
        Check(ini.ReadSection(section).size() == values.size());
        for (const auto &[key, value] : values) {
            Check(ini.ValueExists(section, key));
            Check(ini.ReadString(section, key, "\x01") == value);
            (void)ini.ReadInteger(section, key, 0);
            (void)ini.ReadBool(section, key, false);
        }
    }
}

void CheckSameContent(const TIniFile &a, const TIniFile &b)
{
    const auto sections = a.ReadSections();
    Check(sections == b.ReadSections());
    for (const std::string &section : sections)
        Check(a.ReadSectionValues(section) == b.ReadSectionValues(section));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const TWorkDir workDir;
    const std::string fileName = workDir.FileName();
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    std::ofstream(fileName, std::ios::binary | std::ios::trunc) << bytes;

    TIniFile ini(fileName);
    CheckReadsAgree(ini);

    // A write with names and value taken from the input, into a section the file may already have.
    const auto sections = ini.ReadSections();
    const std::string section = sections.empty() ? std::string("Fuzz") : sections.front();
    const std::string key = bytes.substr(0, std::min<std::size_t>(size, 8));
    const std::string value = bytes.substr(size / 2);
    try {
        ini.WriteString(section, key, value);
        Check(ini.ReadString(section, key, "\x01") == value);
    } catch (const EInOutError &) {
        // Text an INI file cannot hold (the section name from the file may hold a lone CR, which the
        // file keeps but a write refuses); a plain write keeps the rest of the run going.
        ini.WriteString("Fuzz", "Fuzz", "1");
    }
    CheckReadsAgree(ini);

    ini.UpdateFile();
    const TIniFile reread(fileName);
    CheckSameContent(ini, reread);

    ini.DeleteKey(section, key);
    Check(!ini.ValueExists(section, key));
    ini.EraseSection(section);
    Check(!ini.SectionExists(section));
    CheckReadsAgree(ini);
    return 0;
}
