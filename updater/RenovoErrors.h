// The updater's exceptions: each carries the class name that the event log reports.
#pragma once

#include <stdexcept>
#include <string>

namespace renovo {

class ERenovoError : public std::runtime_error
{
public:
    ERenovoError(const char *className, const std::string &message)
        : std::runtime_error(message)
        , FClassName(className)
    { }
    const char *ClassName() const { return FClassName; }

private:
    const char *FClassName;
};

#define RENOVO_ERROR_CLASS(Name)                                                                             \
    class Name : public ERenovoError                                                                         \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Name(const std::string &message)                                                            \
            : ERenovoError(#Name, message)                                                                   \
        { }                                                                                                  \
    }

// A field that must hold an integer does not.
RENOVO_ERROR_CLASS(EConvertError);
// A file line without the field that is read.
RENOVO_ERROR_CLASS(EStringListError);
// The manifest breaks one of the reader's bounds.
RENOVO_ERROR_CLASS(EManifestError);
// The server answered with an HTTP error status.
RENOVO_ERROR_CLASS(EHTTPProtocolError);
// No connection, a broken transfer or an answer larger than allowed.
RENOVO_ERROR_CLASS(EHTTPTransferError);
// A file cannot be created, written, renamed or removed.
RENOVO_ERROR_CLASS(EInOutError);
// A downloaded file does not carry the publisher's valid signature, or a key cannot be read.
RENOVO_ERROR_CLASS(ESignatureError);
// A manifest path that would leave the program folder.
RENOVO_ERROR_CLASS(EPathError);

#undef RENOVO_ERROR_CLASS

// "Application error: " + class name + ":" + message, the text of an error event.
inline std::string ApplicationErrorText(const char *className, const std::string &message)
{
    return std::string("Application error: ") + className + ":" + message;
}

} // namespace renovo
