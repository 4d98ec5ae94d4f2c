// What the preview window and the queue window hand to the document output: printing the chosen pages
// as the job profile says, saving, copying a page, the progress of a document and the printer to offer.
#pragma once

#include "client/model/StorageFormat.h"

#include <QString>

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

// Binds the document's progress event to the progress dialog, and unbinds it on every way out.
class TProgressBinding
{
public:
    explicit TProgressBinding(TPrintFile &document);
    ~TProgressBinding();
    TProgressBinding(const TProgressBinding &) = delete;
    TProgressBinding &operator=(const TProgressBinding &) = delete;

private:
    TPrintFile &FDocument;
};

// The index of the printer named `name` in any letter case (stored names were typed by people); -1 when
// there is none.
int FindPrinterIgnoringCase(TPrinter &printer, const QString &name);

} // namespace lumora
