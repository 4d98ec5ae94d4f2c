// Ends the database manager with the command that made it.
#pragma once

#include "data/services/dbServices.h"

namespace lumora {

// Ends the manager with the command, so that its connections close and a later command in the same
// process builds a fresh one from the configuration.
class TManagerLifetime
{
public:
    TManagerLifetime() = default;
    ~TManagerLifetime()
    {
        ShutDownDatabaseManager();
        ResetDatabaseManager();
    }
    TManagerLifetime(const TManagerLifetime &) = delete;
    TManagerLifetime &operator=(const TManagerLifetime &) = delete;
};

} // namespace lumora
