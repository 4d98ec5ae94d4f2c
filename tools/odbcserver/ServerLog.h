// The server's logs: one line per connection event or failure, and the optional statement log.
#pragma once

#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace lumora {

// Lines with a UTC time stamp, written whole even when several connections log at once.
class TServerLog
{
public:
    explicit TServerLog(std::ostream &out);
    void Write(std::string_view line);

private:
    std::mutex FLock;
    std::ostream &FOut;
};

// Appends "ADDRESS MILLISECONDS ms STATEMENT" lines, one per statement as the client sent it.
class TStatementLog
{
public:
    // Raises EInOutError "Cannot open statement log: %s" when the file cannot be opened for appending.
    explicit TStatementLog(const std::string &fileName);
    void Append(std::string_view client, long long milliseconds, std::string_view statement);

private:
    std::mutex FLock;
    std::ofstream FOut;
};

} // namespace lumora
