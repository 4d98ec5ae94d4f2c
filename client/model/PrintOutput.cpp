// Page layouts on an output canvas and the document's file and text exports.
#include "client/model/PrintOutput.h"

#include "client/model/LumoraObjects.h"
#include "client/model/PdfDocument.h"
#include "platform/core/AppServices.h"
#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/StrUtils.h"
#include "platform/print/PrintJob.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

namespace lumora {

namespace {

// Halves go to the even neighbour, as the layouts were first written with.
int RoundToInt(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

// No face is drawn smaller than a pixel, however much a layout asks to shrink.
constexpr int MinFontHeight = 1;

// The catalog holds page width and height as three-digit numbers; a larger value is damage and is
// laid out as the largest page the archive can describe.
constexpr int MaxPageExtent = 999;

int Extent(int value)
{
    return std::clamp(value, 0, MaxPageExtent);
}

// Pixels per character or line at `perInch` of them to the inch. A damaged catalog value (zero,
// negative, not a number) or an absurd one gives a step between one pixel and ten inches, so that
// the arithmetic stays defined.
int PixelsPerStep(int dpi, double perInch)
{
    const double inches = 10.0 * std::max(dpi, 1);
    const double pixels = perInch > 0 ? dpi / perInch : inches;
    return RoundToInt(std::clamp(pixels, 1.0, inches));
}

int WidthOfW(TOutputCanvas &canvas, int height, std::string_view w = "W")
{
    canvas.SetFontHeight(height);
    return canvas.TextWidth(w);
}

// Every output reports each page before it reads it and lets the user interface breathe.
void ReportPage(TPrintFile &document)
{
    if (document.OnProgress)
        document.OnProgress(document);
    AppServices().ProcessMessages();
}

// The page as it goes into a text file or onto the clipboard: it ends with a line break so that the
// next page starts on a line of its own.
std::string ExportedPageText(const TPrintPage &page)
{
    return NormalizeNumbers(page.PageText()) + "\r\n";
}

// Walks every page in order: each is reported before it is read, and pages are read in ranges.
void ForEachPage(TPrintFile &document, const std::function<void(int index, const TPrintPage &page)> &visit)
{
    const int last = document.PageCount() - 1;
    for (int i = 0; i <= last; ++i) {
        ReportPage(document);
        visit(i, document.GetPageAhead(i, last));
    }
}

void WritePages(TPrintFile &document, const TByteSink &write,
    const std::function<std::string(const TPrintPage &page)> &pageBytes)
{
    const TWaitCursorGuard wait;
    ForEachPage(document, [&](int, const TPrintPage &page) { write(pageBytes(page)); });
}

std::string SpoolPageText(const TPrintPage &page)
{
    return page.SpoolText();
}

void WriteToFile(const std::string &fileName, const std::function<void(const TByteSink &write)> &produce)
{
    WriteFileAtomically(fileName, produce, 0666);
}

// A position on the canvas; a page with absurdly many rows lands beyond it rather than overflow.
int Position(long long step, long long count, long long offset)
{
    return static_cast<int>(std::clamp<long long>(step * count + offset, INT_MIN, INT_MAX));
}

// Offsets come from the user's settings: anything not finite counts as none, and no offset moves a
// page by more than a metre.
int OffsetPixels(int perMillimetre, double millimetres)
{
    constexpr double MaxOffset = 1000;
    return std::isfinite(millimetres)
        ? RoundToInt(perMillimetre * std::clamp(millimetres, -MaxOffset, MaxOffset))
        : 0;
}

} // namespace

TFontFit FitFontToPitch(TOutputCanvas &canvas, int height, int pitch)
{
    int h = std::max(height, MinFontHeight);
    int w = WidthOfW(canvas, h);
    if (w == pitch)
        return {h, h};
    if (w < pitch) {
        // A face that never grows wide enough stops at a height no pitch needs.
        const int ceiling = h + 10 * std::max(pitch, 1);
        while (w < pitch && h < ceiling)
            w = WidthOfW(canvas, ++h);
    } else {
        while (w > pitch && h > MinFontHeight)
            w = WidthOfW(canvas, --h);
    }
    const int result = std::max(h - 1, MinFontHeight);
    canvas.SetFontHeight(result);
    return {result, h};
}

void RenderPagePlain(TOutputCanvas &canvas, const TPrintPage &page)
{
    const TPrintFile &document = page.Document();
    const int dpi = canvas.Dpi();
    int height = PixelsPerStep(dpi, document.LinesPerInch());
    const std::string fullLine(static_cast<std::size_t>(Extent(document.PageWidth())), 'W');
    while (WidthOfW(canvas, height, fullLine) > canvas.PageWidth() && height > MinFontHeight)
        --height;
    int lineHeight = PixelsPerStep(dpi, document.LinesPerInch());
    while (lineHeight * Extent(document.PageHeight()) > canvas.PageHeight() && lineHeight > 1) {
        --lineHeight;
        if (lineHeight < height)
            height = lineHeight;
    }
    canvas.SetFontHeight(height);
    for (int i = 0; i < page.RowCount(); ++i) {
        const TPrintRow &row = page.Rows(i);
        canvas.DrawText(0, Position(lineHeight, row.LinePosition() - 1, 0), row.Text());
    }
}

void RenderPageProfiled(TOutputCanvas &canvas, const TPrintPage &page, double leftOffset, double topOffset,
    const std::string &ocrFontName, const std::string &fontName)
{
    const TPrintFile &document = page.Document();
    const int dpi = canvas.Dpi();
    const int perMillimetre = RoundToInt(dpi / MillimetresPerInch);
    const int lineHeight = PixelsPerStep(dpi, document.LinesPerInch());
    const int pitch = PixelsPerStep(dpi, document.CharsPerInch());
    const int left = OffsetPixels(perMillimetre, leftOffset);
    const int top = OffsetPixels(perMillimetre, topOffset);

    canvas.SetFontName(fontName);
    const TFontFit fit = FitFontToPitch(canvas, lineHeight, pitch);
    const bool ocrLine = !Trim(ocrFontName).empty();
    for (int i = 0; i < page.RowCount(); ++i) {
        const TPrintRow &row = page.Rows(i);
        if (ocrLine && i == page.RowCount() - 1) {
            canvas.SetFontName(ocrFontName);
            FitFontToPitch(canvas, fit.StoppedAt, pitch);
        }
        canvas.DrawText(Position(pitch, row.FirstColumn() - 1, left),
            Position(lineHeight, row.LinePosition() - 1, top), row.TextFromFirstColumn());
    }
}

void SaveSpoolFile(TPrintFile &document, const std::string &fileName)
{
    WriteToFile(fileName, [&](const TByteSink &write) { WritePages(document, write, SpoolPageText); });
}

void SaveTextFile(TPrintFile &document, const std::string &fileName)
{
    WriteToFile(fileName, [&](const TByteSink &write) { WritePages(document, write, ExportedPageText); });
}

namespace {

// PDF pages are laid out in points, 72 to the inch.
constexpr int PdfResolution = 72;

// The PDF's face is embedded with Windows-1252: the archive's text in another code page goes there
// through Unicode, so each character keeps its meaning (a character 1252 lacks shows as "?").
class TPdfText
{
public:
    explicit TPdfText(int codePage)
        : FCodePage(codePage)
    { }
    std::string operator()(const std::string &bytes) const
    {
        return FCodePage == TPdfDocument::CodePage
            ? bytes
            : Utf8ToCodePage(CodePageToUtf8(bytes, FCodePage), TPdfDocument::CodePage);
    }

private:
    int FCodePage;
};

// The first page's fit, kept for the whole document: a font height in screen pixels (96 to the inch,
// as there may be no screen) shrinks until PageWidth letters "W" fit the usable width, the line height
// until PageHeight lines fit the usable height, and the font with it. The document keeps the font size
// for its later pages; the line height is returned.
int FitPdfFont(TPdfDocument &pdf, const TPrintFile &document, int margin)
{
    constexpr double ScreenPixelsPerInch = 96;
    const auto fontSize = [](int height) {
        return std::max(RoundToInt(PdfResolution * height / ScreenPixelsPerInch), MinFontHeight);
    };
    const double usableWidth = pdf.PageWidth() - 2 * margin;
    const double usableHeight = pdf.PageHeight() - 2 * margin;
    int height = PixelsPerStep(PdfResolution, document.LinesPerInch()) + 2;
    pdf.SetFontSize(fontSize(height));
    const std::string fullLine(static_cast<std::size_t>(Extent(document.PageWidth())), 'W');
    while (pdf.TextWidth(fullLine) > usableWidth && height > MinFontHeight)
        pdf.SetFontSize(fontSize(--height));
    int lineHeight = PixelsPerStep(PdfResolution, document.LinesPerInch());
    while (static_cast<double>(Extent(document.PageHeight())) * lineHeight > usableHeight && lineHeight > 1) {
        --lineHeight;
        if (lineHeight < height) {
            height = lineHeight;
            pdf.SetFontSize(fontSize(height));
        }
    }
    return lineHeight;
}

void WritePdf(TPrintFile &document, const TByteSink &write)
{
    const int margin = RoundToInt(PdfResolution * 5 / MillimetresPerInch);
    const bool portrait = document.IsPortrait();
    const TPdfText text(document.CodePage());

    const TWaitCursorGuard wait;
    TPdfDocument pdf;
    pdf.SetInfo(text(document.JobText()), text(document.UserName()), "Lumora", document.Created());
    // The document has its first page from the start, so that even an empty one is a valid PDF.
    pdf.AddPage(portrait);
    int lineHeight = 0;
    ForEachPage(document, [&](int index, const TPrintPage &page) {
        if (index == 0)
            lineHeight = FitPdfFont(pdf, document, margin);
        else
            pdf.AddPage(portrait);
        for (int r = 0; r < page.RowCount(); ++r) {
            const TPrintRow &row = page.Rows(r);
            pdf.DrawText(margin, Position(lineHeight, row.LinePosition(), margin), text(row.Text()));
        }
    });
    pdf.Save(write);
}

} // namespace

void WritePdfFile(TPrintFile &document, const std::string &fileName)
{
    WriteToFile(fileName, [&](const TByteSink &write) { WritePdf(document, write); });
}

namespace {

void CheckStorageFormat(TStorageFormat format)
{
    if (format != sfSpool && format != sfText && format != sfPdf)
        throw EInOutError("Cannot save in storage format " + std::to_string(static_cast<int>(format)));
}

} // namespace

void WriteDocument(TPrintFile &document, TStorageFormat format, const TByteSink &write)
{
    CheckStorageFormat(format);
    switch (format) {
    case sfSpool:
        WritePages(document, write, SpoolPageText);
        return;
    case sfText:
        WritePages(document, write, ExportedPageText);
        return;
    case sfPdf:
        WritePdf(document, write);
        return;
    }
}

void SaveToFile(TPrintFile &document, const std::string &fileName, TStorageFormat format)
{
    // Refused before anything is created.
    CheckStorageFormat(format);
    WriteToFile(fileName, [&](const TByteSink &write) { WriteDocument(document, format, write); });
}

std::string CopyDocumentText(TPrintFile &document)
{
    const TWaitCursorGuard wait;
    std::string text;
    ForEachPage(document, [&](int, const TPrintPage &page) { text += ExportedPageText(page); });
    return text;
}

std::string CopyPageText(const TPrintPage &page)
{
    return NormalizeNumbers(page.PageText());
}

namespace {

// One print job over pages `firstPage` to `lastPage` (from 1), each drawn by `render`. The job is only
// submitted once every page is drawn: an error on the way destroys it unsubmitted.
void PrintPages(TPrintFile &document, int firstPage, int lastPage, TPrinter &printer,
    const std::function<void(TOutputCanvas &canvas)> &begin,
    const std::function<void(TOutputCanvas &canvas, const TPrintPage &page)> &render)
{
    if (firstPage > lastPage)
        return;
    const TWaitCursorGuard wait;
    const int codePage = document.CodePage();
    TPrintJob job(printer, CodePageToUtf8(document.JobText(), codePage), codePage);
    TOutputCanvas &canvas = job.Canvas();
    begin(canvas);
    for (int number = firstPage; number <= lastPage; ++number) {
        ReportPage(document);
        render(canvas, document.GetPageAhead(number - 1, lastPage - 1));
        if (number < lastPage)
            canvas.NewPage();
    }
    job.EndDoc();
}

} // namespace

void PrintPlain(
    TPrintFile &document, int firstPage, int lastPage, const std::string &fontName, TPrinter &printer)
{
    PrintPages(
        document, firstPage, lastPage, printer, [&](TOutputCanvas &canvas) { canvas.SetFontName(fontName); },
        RenderPagePlain);
}

void PrintWithProfile(TPrintFile &document, int firstPage, int lastPage, double leftOffset, double topOffset,
    const std::string &ocrFontName, const std::string &fontName, TPrinter &printer)
{
    PrintPages(
        document, firstPage, lastPage, printer, [](TOutputCanvas &) {},
        [&](TOutputCanvas &canvas, const TPrintPage &page) {
            RenderPageProfiled(canvas, page, leftOffset, topOffset, ocrFontName, fontName);
        });
}

} // namespace lumora
