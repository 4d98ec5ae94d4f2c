// The one way the Qt-free layers reach the user interface: pending messages, the wait cursor, error
// display, the main window's visibility and the request to end the program.
#pragma once

#include <string>

namespace lumora {

enum class TWaitCursor { HourGlass, SQLWait };

class IAppServices
{
public:
    virtual ~IAppServices() = default;
    // Lets the user interface handle what is pending during a long operation.
    virtual void ProcessMessages() { }
    // Nested: each Begin shows the cursor on top of the previous one, each End restores one level.
    virtual void BeginWaitCursor(TWaitCursor) { }
    virtual void EndWaitCursor() { }
    virtual void ShowError(const std::string &message);
    virtual bool MainWindowVisible() const { return false; }
    // Asks the application to end once control returns to its event loop.
    virtual void Terminate() { }
    // True once Terminate was asked for (or the application is otherwise ending).
    virtual bool Terminating() const { return false; }
};

// The installed services; a quiet default (errors to stderr) until the application installs its own.
IAppServices &AppServices();
// Installs `services` (not owned); nullptr returns to the quiet default.
void SetAppServices(IAppServices *services);

// Shows the wait cursor for its lifetime, restored on every exit path.
class TWaitCursorGuard
{
public:
    explicit TWaitCursorGuard(TWaitCursor kind = TWaitCursor::HourGlass)
    {
        AppServices().BeginWaitCursor(kind);
    }
    ~TWaitCursorGuard() { AppServices().EndWaitCursor(); }
    TWaitCursorGuard(const TWaitCursorGuard &) = delete;
    TWaitCursorGuard &operator=(const TWaitCursorGuard &) = delete;
};

} // namespace lumora
