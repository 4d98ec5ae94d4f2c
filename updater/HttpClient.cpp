// Requests carry the headers the update servers have always seen; every wait on the server is bounded.
#include "updater/HttpClient.h"

#include "updater/RenovoErrors.h"

#include <curl/curl.h>

#include <exception>

namespace renovo {
namespace {

// Made as a function-local static in the THttpClient constructor: initialised once, before the
// first handle, and cleaned up at program exit.
struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

// Per-request state for both callbacks, reached through WRITEDATA and HEADERDATA. It lives on
// Get's stack.
struct TTransfer
{
    const THttpClient::TSink *Sink = nullptr;
    uint64_t MaxBytes = 0;
    uint64_t Received = 0;
    std::string StatusLine;
    std::exception_ptr Failure;
};

size_t OnBody(char *data, size_t size, size_t count, void *user)
{
    auto &transfer = *static_cast<TTransfer *>(user);
    const size_t length = size * count;
    try {
        // Checked before counting: with MaxBytes 1000 and 900 received, a 200-byte chunk is
        // refused whole rather than cut to 100.
        if (transfer.Received + length > transfer.MaxBytes)
            throw EHTTPTransferError(
                "The answer is larger than the " + std::to_string(transfer.MaxBytes) + " bytes expected");
        transfer.Received += length;
        (*transfer.Sink)(data, length);
    } catch (...) {
        // The exception must not cross libcurl's C frames, so it is kept for Get to rethrow;
        // returning 0 aborts the transfer as a write error.
        transfer.Failure = std::current_exception();
        return 0;
    }
    return length;
}

size_t OnHeader(char *data, size_t size, size_t count, void *user)
{
    auto &transfer = *static_cast<TTransfer *>(user);
    const std::string_view line(data, size * count);
    // A redirect or a 100 Continue brings more than one status line; the last one counts.
    if (line.substr(0, 5) == "HTTP/") {
        // Trailing CR and LF are stripped so the line can go into an error message as it stands.
        transfer.StatusLine = line;
        while (!transfer.StatusLine.empty()
            && (transfer.StatusLine.back() == '\r' || transfer.StatusLine.back() == '\n'))
            transfer.StatusLine.pop_back();
    }
    // Any return other than the full length would abort the transfer.
    return size * count;
}

} // namespace

THttpClient::THttpClient()
{
    static const CurlGlobal global;
    FCurl = curl_easy_init();
    if (!FCurl)
        throw EHTTPTransferError("The HTTP client cannot be created");
    SetFixedOptions();
}

THttpClient::~THttpClient()
{
    curl_easy_cleanup(static_cast<CURL *>(FCurl));
}

// A fresh handle drops the old one's connections and cookies; if creation fails, FCurl stays null
// and the next Get throws.
void THttpClient::Close()
{
    curl_easy_cleanup(static_cast<CURL *>(FCurl));
    FCurl = curl_easy_init();
    if (FCurl)
        SetFixedOptions();
}

// Set once per handle: resetting a handle drops its cookie file list without freeing it, so requests
// change only what differs between them.
void THttpClient::SetFixedOptions()
{
    auto *curl = static_cast<CURL *>(FCurl);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    // An empty string offers every encoding libcurl supports, and the body is decoded before
    // OnBody sees it.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    // An empty file name turns on the cookie engine without reading a file, so cookies carry from
    // one request to the next on this handle.
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    // An empty proxy string turns proxies off, including any set through environment variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Status 400 and above then makes curl_easy_perform fail; Get still reports it as
    // EHTTPProtocolError.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // NOSIGNAL keeps libcurl from using signals for its timeouts, as needed when it runs outside
    // the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A server that stops sending for a minute has gone away.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
}

std::string THttpClient::GetText(const std::string &url, size_t maxBytes)
{
    std::string text;
    Get(url, maxBytes, [&text](const char *data, size_t length) { text.append(data, length); });
    return text;
}

void THttpClient::Get(const std::string &url, uint64_t maxBytes, const TSink &sink)
{
    auto *curl = static_cast<CURL *>(FCurl);
    // Close can leave the client without a handle.
    if (!curl)
        throw EHTTPTransferError("The HTTP client cannot be created");
    TTransfer transfer;
    transfer.Sink = &sink;
    transfer.MaxBytes = maxBytes;
    // The list has to outlive curl_easy_perform; it is detached and freed right after.
    curl_slist *headers = curl_slist_append(nullptr, "Accept: text/html, */*");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    const CURLcode result = curl_easy_perform(curl);
    // The handle outlives this request's headers and transfer state.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_slist_free_all(headers);
    long status = 0;
    // After redirects this is the last response's code, and 0 when no response came at all.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A sink or size failure goes first, since curl's own result then only says that the write was
    // aborted.
    if (transfer.Failure)
        std::rethrow_exception(transfer.Failure);
    // This is checked before `result` because FAILONERROR makes these statuses a curl error as
    // well; this way the server's status line is what gets reported.
    if (status >= 400)
        throw EHTTPProtocolError(
            transfer.StatusLine.empty() ? "HTTP " + std::to_string(status) : transfer.StatusLine);
    if (result != CURLE_OK)
        throw EHTTPTransferError(std::string(curl_easy_strerror(result)) + ": " + url);
}

} // namespace renovo
