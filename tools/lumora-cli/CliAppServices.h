// Application services for the command line: errors go to stderr, a request to end fails the command.
#pragma once

#include "platform/core/AppServices.h"

#include <ostream>

namespace lumora {

// Installed for the life of one command. The database manager reports a gateway that does not answer
// through ShowError and then asks to terminate; the command sees Terminating() and ends with exit code 1.
class TCliAppServices final : public IAppServices
{
public:
    explicit TCliAppServices(std::ostream &err);

    // The message alone, one line break at its end; CR LF inside it becomes a plain line break.
    void ShowError(const std::string &message) override;
    void Terminate() override { FTerminating = true; }
    bool Terminating() const override { return FTerminating; }

private:
    std::ostream &FErr;
    bool FTerminating = false;
};

// Installs the services for its lifetime and returns to the quiet default afterwards.
class TCliAppServicesScope
{
public:
    explicit TCliAppServicesScope(TCliAppServices &services) { SetAppServices(&services); }
    ~TCliAppServicesScope() { SetAppServices(nullptr); }
    TCliAppServicesScope(const TCliAppServicesScope &) = delete;
    TCliAppServicesScope &operator=(const TCliAppServicesScope &) = delete;
};

} // namespace lumora
