// The print system under the printer object: which queues exist, which is the default, what each offers.
#pragma once

#include "platform/print/QueueCaps.h"

#include <string>
#include <vector>

namespace lumora {

struct TQueueList
{
    std::vector<std::string> Names; // in the order the system lists them
    std::string Default; // empty when the system has no default queue
};

class TPrintSystem
{
public:
    virtual ~TPrintSystem() = default;
    // An unreachable print system has no queues; that is no error, just a machine without printers.
    virtual TQueueList Queues() = 0;
    virtual TQueueCaps Caps(const std::string &queue) = 0;
};

} // namespace lumora
