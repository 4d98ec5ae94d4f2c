// What the preview window hands to the document output: printing the chosen pages as the job profile
// says, saving, copying a page. Kept apart from the window, whose imaging headers define the
// millimetre conversion again.
#pragma once

#include "client/model/StorageFormat.h"

#include <string>

namespace lumora {

class TJobProfile;
class TPrinter;
class TPrintFile;
class TPrintPage;

// Pages `firstPage` to `lastPage` on the printer's current printer: plainly when the profile is empty,
// else with its printer profile's offsets, OCR line and paper source (the bin is back afterwards, also
// after an error). The orientation stays as the print dialog left it.
void PrintChosenPages(TPrintFile &document, int firstPage, int lastPage, const TJobProfile &profile,
    const std::string &fontName, TPrinter &printer);

void SaveDocumentFile(TPrintFile &document, const std::string &fileName, TStorageFormat format);

// The page's text on the clipboard.
void CopyPageToClipboard(const TPrintPage &page);

} // namespace lumora
