// The export command of lumora-cli: a document saved as a spool, text or PDF file.
#pragma once

#include "client/model/StorageFormat.h"

#include <ostream>
#include <string>
#include <vector>

namespace lumora {

struct TExportOptions
{
    std::string User;
    std::string FID;
    TStorageFormat Format = sfPdf;
    // Empty: the proposed name in the current folder; "-": standard output.
    std::string Output;
};

// "USER FID --format spool|text|pdf [-o FILE]". The wrong arguments raise Exception with the usage, a
// format that is none of the three "--format: '<text>' is not spool, text or pdf", a user that cannot
// be a user profile EConvertError.
TExportOptions ParseExportOptions(const std::vector<std::string> &args);

// Saves the document as the queue window does. Without a file it goes under its proposed name
// (SpoolFileName-date-time-FID and the format's extension) into the current folder, and that name is
// printed; with "-" its bytes go to `out`. Progress goes to `err` when that is a terminal's stderr. An
// unknown FID raises Exception; a file that cannot be written EInOutError, the previous file intact.
void RunExport(const TExportOptions &options, std::ostream &out, std::ostream &err);

} // namespace lumora
