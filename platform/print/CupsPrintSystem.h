// The print system of CUPS: the destinations of the server that CUPS_SERVER or client.conf names.
#pragma once

#include "platform/print/PrintSystem.h"

#include <string>
#include <utility>
#include <vector>

namespace lumora {

using TOptionList = std::vector<std::pair<std::string, std::string>>;

class TCupsPrintSystem : public TPrintSystem
{
public:
    TQueueList Queues() override;
    TQueueCaps Caps(const std::string &queue) override;
};

// Reads a PostScript printer description: its trays (with the default after `options` are applied,
// the queue's and the user's saved choices), its resolution and its default page size with the
// printable part of it. Raises EPrinter for a file that is
// not a printer description.
TQueueCaps ReadPpdCaps(const std::string &ppdPath, const TOptionList &options = {});

} // namespace lumora
