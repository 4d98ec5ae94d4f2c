// The exception classes of the platform core; every Qt-free layer throws these or subclasses of them.
#pragma once

#include <exception>
#include <string>

namespace lumora {

// Base of all of our errors: a message text, shown to the user as it stands.
class Exception : public std::exception
{
public:
    explicit Exception(std::string message)
        : FMessage(std::move(message))
    { }
    const char *what() const noexcept override { return FMessage.c_str(); }
    const std::string &Message() const noexcept { return FMessage; }
    void SetMessage(std::string message) { FMessage = std::move(message); }

private:
    std::string FMessage;
};

// The silent abort: callers unwind without any message being shown.
class EAbort : public Exception
{
public:
    EAbort()
        : Exception("Operation aborted")
    { }
    using Exception::Exception;
};

// A text that is not a valid number, date or format.
class EConvertError : public Exception
{
    using Exception::Exception;
};

class EDatabaseError : public Exception
{
    using Exception::Exception;
};

// An index outside a list's bounds, or a duplicate in a list that refuses them.
class EListError : public Exception
{
    using Exception::Exception;
};

// A file could not be read or written.
class EInOutError : public Exception
{
public:
    EInOutError(std::string message, int errorCode = 0)
        : Exception(std::move(message))
        , ErrorCode(errorCode)
    { }
    int ErrorCode;
};

// The settings store could not be read or written (including a corrupt store file).
class ERegistryException : public Exception
{
    using Exception::Exception;
};

// Raises the silent abort.
[[noreturn]] inline void Abort()
{
    throw EAbort();
}

} // namespace lumora
