// File stamps: a file's modification time in UTC as an MS-DOS date-time.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace renovo {

// The stamp of `path`, or −1 when the path does not exist, names a directory, or its time lies outside
// the years 1980–2107 that the format can express. Resolution two seconds.
int32_t FileStampUTC(const std::string &path);

// The MS-DOS date-time of a UTC time, or −1 outside the format's years.
int32_t DosStampOf(std::time_t utc);

// The UTC time that `stamp` stands for, or nothing when it is no valid date and time.
std::optional<std::time_t> TimeOfDosStamp(int32_t stamp);

// Gives `path` the modification time that reads back as `stamp`; false when the stamp is no valid date
// and time or the time cannot be set.
[[nodiscard]] bool SetFileStamp(const std::string &path, int32_t stamp);

} // namespace renovo
