// Printing a document the way its job profile says.
#include "client/settings/PrintDocument.h"

#include "client/model/LumoraObjects.h"
#include "client/model/PrintOutput.h"
#include "client/settings/JobProfile.h"
#include "client/settings/PaperSource.h"
#include "platform/core/CodePage.h"

namespace lumora {

namespace {

// The profile value 1 gives portrait and 2 gives landscape. Any other value, 0 included, keeps the
// document's own orientation: for example, 0 with portrait true gives poPortrait.
TPrinterOrientation ProfileOrientation(int oriantation, bool portrait)
{
    switch (oriantation) {
    case 1:
        return TPrinterOrientation::poPortrait;
    case 2:
        return TPrinterOrientation::poLandscape;
    default:
        return portrait ? TPrinterOrientation::poPortrait : TPrinterOrientation::poLandscape;
    }
}

} // namespace

void PrintDocument(TPrintFile &document, int firstPage, int lastPage, const QString &fontName,
    const QString &printerName, TcsPropertySaver *saver, TPrinter &printer)
{
    // The job text, spool file name and form type are bytes in the document's code page. They are
    // turned into UTF-8 before the profile is looked up by them.
    const int codePage = document.CodePage();
    const auto text = [codePage](const std::string &bytes) {
        return QString::fromStdString(CodePageToUtf8(bytes, codePage));
    };
    TJobProfile profile;
    profile.SetSaver(saver);
    profile.OpenProfile(text(document.JobText()), text(document.SpoolFileName()), text(document.FormType()));
    // When no profile is found, the job prints plainly with the given font and leaves the printer,
    // orientation and paper source untouched.
    if (profile.IsEmpty()) {
        PrintPlain(document, firstPage, lastPage, fontName.toStdString(), printer);
        return;
    }

    // This is declared before any printer change, so the printer switch below is undone on every
    // way out, exceptions included.
    const TCurrentPrinterGuard keepPrinter(printer);
    const std::string selected = profile.SelectPrinter(printerName.trimmed()).toStdString();
    const TJobPrinterProfile &settings = profile.PrinterProfile();
    // A printer that is not installed leaves the current one, in its own orientation.
    if (const int index = printer.IndexOf(selected); index >= 0) {
        printer.SetPrinterIndex(index);
        printer.SetOrientation(ProfileOrientation(settings.Oriantation(), document.IsPortrait()));
    }
    const std::string ocrFontName = settings.UseOCRFont() ? OCRFontName : "";
    // It is created after the printer switch, so the bin goes into the chosen printer's device
    // mode. It is destroyed before keepPrinter, so the bin is restored while that printer is still
    // current.
    const TPaperSourceGuard keepPaperSource(printer, settings.PaperSource());
    PrintWithProfile(document, firstPage, lastPage, settings.LeftOffset(), settings.TopOffset(), ocrFontName,
        fontName.toStdString(), printer);
}

} // namespace lumora
