// Page output: the layouts that draw a page on a canvas (plain, and profiled at the document's own
// pitch), and the file and text exports of a document.
#pragma once

#include "client/model/StorageFormat.h"

#include <string>
#include <string_view>

namespace lumora {

class TPrintFile;
class TPrintPage;

// Where a layout draws: a printer page or a PDF page. Text is drawn without a background, so
// over-printed rows show through each other as they did on paper. Units are the canvas's pixels.
class TOutputCanvas
{
public:
    virtual ~TOutputCanvas() = default;
    virtual void SetFontName(const std::string &name) = 0;
    virtual void SetFontHeight(int height) = 0;
    virtual int FontHeight() const = 0;
    // Width of `text` in the current font.
    virtual int TextWidth(std::string_view text) = 0;
    virtual void DrawText(int x, int y, std::string_view text) = 0;
    virtual void NewPage() = 0;
    // The printable area.
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;
    // Vertical resolution in dots per inch.
    virtual int Dpi() const = 0;
};

// The face drawn on the last line of each page when the printer profile asks for OCR.
inline constexpr const char *OCRFontName = "OCRBIV";

// Millimetres per inch for offsets, as the printer profiles were measured with it.
inline constexpr double MillimetresPerInch = 25.39;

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

// The text a copy of the whole document puts on the clipboard: what SaveTextFile writes, read page by
// page with the same progress. In the archive's code page.
std::string CopyDocumentText(TPrintFile &document);
// The text a copy of one page puts on the clipboard: its lines with numbers normalised.
std::string CopyPageText(const TPrintPage &page);

} // namespace lumora
