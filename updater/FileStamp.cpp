// MS-DOS date-time: date in the high word (year − 1980, month, day), time in the low (hours, minutes, seconds
// ÷ 2).
#include "updater/FileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace renovo {

int32_t DosStampOf(std::time_t utc)
{
    std::tm parts {};
    // A time that gmtime_r cannot break down gives −1, the same as a year out of range.
    if (!gmtime_r(&utc, &parts))
        return -1;
    const int year = parts.tm_year + 1900;
    // The seven year bits hold 0–127 counted from 1980.
    if (year < 1980 || year > 2107)
        return -1;
    const auto date = static_cast<uint32_t>(((year - 1980) << 9) | ((parts.tm_mon + 1) << 5) | parts.tm_mday);
    // Seconds are halved, so 13:45:31 is stored as 15 and reads back as 13:45:30.
    const auto time = static_cast<uint32_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
    // Months 1–12 never set all four month bits, so a real stamp is never −1.
    return static_cast<int32_t>((date << 16) | time);
}

int32_t FileStampUTC(const std::string &path)
{
    struct stat info
    { };
    if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return -1;
    // The fractional second is dropped; stat follows symbolic links.
    return DosStampOf(info.st_mtim.tv_sec);
}

std::optional<std::time_t> TimeOfDosStamp(int32_t stamp)
{
    const auto bits = static_cast<uint32_t>(stamp);
    const uint32_t date = bits >> 16;
    const uint32_t time = bits & 0xFFFF;
    std::tm parts {};
    // Seven year bits always decode to 1980–2107, so only the other fields need checking.
    parts.tm_year = static_cast<int>(date >> 9) + 1980 - 1900;
    parts.tm_mon = static_cast<int>((date >> 5) & 0xF) - 1;
    parts.tm_mday = static_cast<int>(date & 0x1F);
    parts.tm_hour = static_cast<int>(time >> 11);
    parts.tm_min = static_cast<int>((time >> 5) & 0x3F);
    parts.tm_sec = static_cast<int>(time & 0x1F) * 2;
    // A seconds field of 30 or 31 gives 60 or 62 and fails, as do day 0, month 0 and months 13–15.
    if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_hour > 23 || parts.tm_min > 59
        || parts.tm_sec > 59)
        return std::nullopt;
    const std::tm asked = parts;
    const std::time_t utc = timegm(&parts);
    // timegm carries 31 February into March; such a stamp names no day.
    if (parts.tm_mday != asked.tm_mday || parts.tm_mon != asked.tm_mon)
        return std::nullopt;
    return utc;
}

bool SetFileStamp(const std::string &path, int32_t stamp)
{
    const auto utc = TimeOfDosStamp(stamp);
    if (!utc)
        return false;
    // Access and modification time are both set, in whole seconds; flags 0 follows symbolic links.
    const timespec times[2] = {{*utc, 0}, {*utc, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

} // namespace renovo
