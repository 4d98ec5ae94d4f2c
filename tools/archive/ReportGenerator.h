// Synthetic archive content for demos and benchmarks, shaped like real iSeries print output.
#pragma once

#include "tools/archive/ArchiveDatabase.h"

#include <cstdint>
#include <string>

namespace lumora {

struct GenerateOptions
{
    int Users = 3;
    int DocumentsPerUser = 10;
    int PagesPerDocument = 3;
    std::uint64_t Seed = 1;
};

struct GenerateSummary
{
    int Users = 0;
    std::int64_t Documents = 0;
    std::int64_t Pages = 0;
    std::int64_t Rows = 0;
};

// DEMO, ANNA, QSECOFR, then USER004, USER005 and so on (index from 0).
std::string GeneratedUserName(int index);

// An amount in öre as a Swedish report prints it: thousands points, decimal comma and a trailing
// minus when negative ("1.234,56-").
std::string SwedishAmount(std::int64_t ore);

// Adds the documents in one transaction: column reports, invoice forms and lists with Swedish text,
// in Windows-1252 rows. The same seed on the same archive gives the same content.
GenerateSummary GenerateDocuments(ArchiveDatabase &db, const GenerateOptions &options);

} // namespace lumora
