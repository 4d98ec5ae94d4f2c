// The server's logs.
#include "tools/odbcserver/ServerLog.h"

#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"

#include <chrono>
#include <ctime>

namespace lumora {

namespace {

// Pads single digits with a leading zero, so 7 gives "07".
std::string TwoDigits(int value)
{
    std::string text = IntToStr(value);
    return text.size() < 2 ? "0" + text : text;
}

// Builds a UTC stamp to the second, such as "2024-03-07T09:05:01Z". It uses POSIX gmtime_r, which
// fills the caller's struct and shares no static buffer between threads.
std::string UtcStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    return IntToStr(parts.tm_year + 1900) + "-" + TwoDigits(parts.tm_mon + 1) + "-" + TwoDigits(parts.tm_mday)
        + "T" + TwoDigits(parts.tm_hour) + ":" + TwoDigits(parts.tm_min) + ":" + TwoDigits(parts.tm_sec)
        + "Z";
}

} // namespace

TServerLog::TServerLog(std::ostream &out)
    : FOut(out)
{ }

void TServerLog::Write(std::string_view line)
{
    // The whole line is built before the lock is taken, so the lock covers only the write and
    // flush, and lines from several threads never interleave.
    const std::string text = UtcStamp() + " " + std::string(line) + "\n";
    const std::lock_guard guard(FLock);
    FOut << text << std::flush;
}

// Opens the file in append mode, so earlier entries are kept and every write lands at the end.
TStatementLog::TStatementLog(const std::string &fileName)
    : FOut(fileName, std::ios::out | std::ios::app | std::ios::binary)
{
    if (!FOut)
        throw EInOutError("Cannot open statement log: " + fileName);
}

void TStatementLog::Append(std::string_view client, long long milliseconds, std::string_view statement)
{
    std::string text(client);
    text += ' ';
    text += IntToStr(milliseconds);
    text += " ms ";
    text += statement;
    text += '\n';
    const std::lock_guard guard(FLock);
    FOut << text << std::flush;
}

} // namespace lumora
