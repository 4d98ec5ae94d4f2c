// Printing a document with its job profile.
#pragma once

#include "platform/print/Printer.h"

#include <QString>

namespace lumora {

class TPrintFile;
class TcsPropertySaver;

// Prints pages `firstPage` to `lastPage` (from 1) as the document's job profile (found through `saver`)
// says: plainly on the current printer when the profile is empty; otherwise on `printerName` when that
// printer exists, in the document's orientation or the printer profile's, with its paper source,
// offsets and OCR line. The current printer and its paper source are back as they were afterwards,
// also after an error; the orientation is not restored.
void PrintDocument(TPrintFile &document, int firstPage, int lastPage, const QString &fontName,
    const QString &printerName, TcsPropertySaver *saver, TPrinter &printer = Printer());

} // namespace lumora
