// Page output: the layouts that draw a page on a canvas (plain, and profiled at the document's own
// pitch), and the file and text exports of a document.
#pragma once

#include "client/model/StorageFormat.h"
#include "platform/core/Measures.h"
#include "platform/core/Files.h"
#include "platform/print/OutputCanvas.h"
#include "platform/print/Printer.h"

#include <string>
#include <string_view>

namespace lumora {

class TPrintFile;
class TPrintPage;

// The face drawn on the last line of each page when the printer profile asks for OCR.
inline constexpr const char *OCRFontName = "OCRBIV";

struct TFontFit
{
    // The font height to draw with; the canvas is left at it.
    int Height = 0;
    // Where the stepping stopped: the start for fitting another face to the same pitch.
    int StoppedAt = 0;
};

// Steps the font height from `height` until a "W" is as wide as `pitch` pixels: exactly that wide
// keeps the height; narrower steps up until it is at least that wide, wider steps down until it is at
// most that wide, and both give one less than where they stopped.
TFontFit FitFontToPitch(TOutputCanvas &canvas, int height, int pitch);

// Scales the page into the printable area: the font shrinks until PageWidth letters "W" fit the width,
// the line height until PageHeight lines fit the height (and the font with it). Rows are drawn whole
// from the left edge. The font name is the caller's.
void RenderPagePlain(TOutputCanvas &canvas, const TPrintPage &page);

// Draws the page at the document's own pitch, moved by the printer's offsets in millimetres. Each row
// starts at its first non-blank column, so leading blanks indent by the exact pitch whatever the blank
// width of the face. A non-blank `ocrFontName` is used for the page's last row.
void RenderPageProfiled(TOutputCanvas &canvas, const TPrintPage &page, double leftOffset, double topOffset,
    const std::string &ocrFontName, const std::string &fontName);

// Prints pages `firstPage` to `lastPage` (from 1) of the document on the printer object's current
// printer in RenderPagePlain's layout, with `fontName` (UTF-8). Each page raises OnProgress before it is
// read. A range without pages prints nothing; a page outside the document raises EListError. An error
// cancels the job, so nothing half-drawn reaches the printer. Needs a running QGuiApplication.
void PrintPlain(TPrintFile &document, int firstPage, int lastPage, const std::string &fontName,
    TPrinter &printer = Printer());
// As PrintPlain, in RenderPageProfiled's layout.
void PrintWithProfile(TPrintFile &document, int firstPage, int lastPage, double leftOffset, double topOffset,
    const std::string &ocrFontName, const std::string &fontName, TPrinter &printer = Printer());

// The document's pages as the archive holds them: each row's carriage control, text and CR LF, pages
// one after the other (a ".spl" file). The file is written beside `fileName` and renamed over it once
// complete, so a failure leaves the previous file (or none).
void SaveSpoolFile(TPrintFile &document, const std::string &fileName);
// The document as plain text with numbers normalised (a ".txt" file): every page ends with CR LF, so
// the last line of a page and the first of the next never share a line. Written as SaveSpoolFile is.
void SaveTextFile(TPrintFile &document, const std::string &fileName);

// The document as a PDF file: A4 pages (portrait for documents of more than 55 lines) with five
// millimetre margins, the font fitted on the first page so that PageWidth letters "W" and PageHeight
// lines fit, every row as selectable text in Liberation Mono (Courier New's metrics), and the document
// information from the job. Written as SaveSpoolFile is.
void WritePdfFile(TPrintFile &document, const std::string &fileName);
// Writes the document in `format`; an existing file is replaced.
void SaveToFile(TPrintFile &document, const std::string &fileName, TStorageFormat format);
// The bytes SaveToFile would write, handed to `write` as they are made (to a pipe, for one).
void WriteDocument(TPrintFile &document, TStorageFormat format, const TByteSink &write);

// The text a copy of the whole document puts on the clipboard: what SaveTextFile writes, read page by
// page with the same progress. In the archive's code page.
std::string CopyDocumentText(TPrintFile &document);
// The text a copy of one page puts on the clipboard: its lines with numbers normalised.
std::string CopyPageText(const TPrintPage &page);

} // namespace lumora
