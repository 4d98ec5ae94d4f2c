// The updater's log file beside its executable: one appended line per step.
#pragma once

#include <functional>
#include <string>

namespace renovo {

class TUpdateLog
{
public:
    // `onDenied` is called when a line cannot be written; the run goes on regardless.
    TUpdateLog(std::string path, std::function<void()> onDenied);
    // The local date and time, " | ", the text.
    void WriteLog(const std::string &text) const;
    const std::string &Path() const { return FPath; }

private:
    std::string FPath;
    std::function<void()> FOnDenied;
};

} // namespace renovo
