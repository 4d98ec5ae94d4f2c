// The preview window's printing, saving and copying through the document output.
#include "client/preview/PreviewOutput.h"

#include "client/model/LumoraObjects.h"
#include "client/model/PrintOutput.h"
#include "client/settings/JobProfile.h"
#include "common/controls/ProgressForm.h"
#include "platform/print/Printer.h"
#include "platform/qt/Clipboard.h"

namespace lumora {

void PrintChosenPages(TPrintFile &document, int firstPage, int lastPage, const TJobProfile &profile,
    const std::string &fontName, TPrinter &printer)
{
    // An empty job profile prints the pages plainly; otherwise the profile's printer settings give
    // the offsets, the OCR face and the paper source.
    if (profile.IsEmpty()) {
        PrintPlain(document, firstPage, lastPage, fontName, printer);
        return;
    }
    const TJobPrinterProfile &settings = profile.PrinterProfile();
    // An empty name when the profile does not ask for the OCR font.
    const std::string ocrFontName = settings.UseOCRFont() ? OCRFontName : "";
    // The paper source is held by this guard for as long as the print runs, up to the return or a
    // raised error.
    const TPaperSourceGuard keepPaperSource(printer, settings.PaperSource());
    PrintWithProfile(document, firstPage, lastPage, settings.LeftOffset(), settings.TopOffset(), ocrFontName,
        fontName, printer);
}

void SaveDocumentFile(TPrintFile &document, const std::string &fileName, TStorageFormat format)
{
    SaveToFile(document, fileName, format);
}

void CopyPageToClipboard(const TPrintPage &page)
{
    SetClipboardText(CopyPageText(page), page.Document().CodePage());
}

TProgressBinding::TProgressBinding(TPrintFile &document)
    : FDocument(document)
{
    // While the binding lives, each progress report of the document steps the progress form; the
    // destructor clears whatever callback is set, so two bindings on one document must not
    // overlap.
    FDocument.OnProgress = [](TPrintFile &) {
        StepProgress();
    };
}

TProgressBinding::~TProgressBinding()
{
    FDocument.OnProgress = nullptr;
}

// The first printer whose name matches in any letter case, "laser1" finding "LASER1"; -1 when none
// does.
int FindPrinterIgnoringCase(TPrinter &printer, const QString &name)
{
    const std::vector<std::string> &names = printer.Printers();
    for (std::size_t index = 0; index < names.size(); ++index)
        if (QString::fromStdString(names[index]).compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(index);
    return -1;
}

} // namespace lumora
