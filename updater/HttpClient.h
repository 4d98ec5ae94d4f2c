// The updater's HTTP client on libcurl: one connection kept for the run, gzip and deflate decoded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace renovo {

class THttpClient
{
public:
    // Called with the decoded bytes as they arrive; may throw to abort the transfer.
    using TSink = std::function<void(const char *data, size_t length)>;

    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient &) = delete;
    THttpClient &operator=(const THttpClient &) = delete;

    // Throws EHTTPProtocolError with the status line for an HTTP error status, EHTTPTransferError for
    // anything else that breaks the transfer, and when the decoded answer exceeds `maxBytes`.
    std::string GetText(const std::string &url, size_t maxBytes);
    void Get(const std::string &url, uint64_t maxBytes, const TSink &sink);

    // Closes the kept connection.
    void Close();

private:
    void SetFixedOptions();

    void *FCurl;
};

} // namespace renovo
