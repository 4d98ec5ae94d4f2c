// The PDF document on libharu.
#include "client/model/PdfDocument.h"

#include "platform/core/Exceptions.h"

#include <hpdf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace lumora {

// fonts-liberation's face with Courier New's widths, so that a page laid out for Courier New fits.
const char *const TPdfDocument::FontFile = "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf";

namespace {

// Windows-1252 holds the letters of the archive's usual code page, € included; text in another code
// page is converted to it before it gets here.
constexpr const char *TextEncoding = "CP1252";

// libharu ends the text at a NUL byte; a damaged row shows a blank there instead of losing its tail.
std::string WithoutNul(std::string_view text)
{
    std::string bytes(text);
    std::replace(bytes.begin(), bytes.end(), '\0', ' ');
    return bytes;
}

} // namespace

struct TPdfDocument::TState
{
    HPDF_Doc Doc = nullptr;
    HPDF_Page Page = nullptr;
    HPDF_Font Font = nullptr;
    double FontSize = 0;
    HPDF_STATUS Error = HPDF_OK;
    HPDF_STATUS Detail = HPDF_OK;
};

TPdfDocument::TPdfDocument()
    : FState(std::make_unique<TState>())
{
    if (::access(FontFile, R_OK) != 0)
        throw EInOutError("Cannot read the font file " + std::string(FontFile)
            + " (Liberation Mono, Debian package fonts-liberation)");
    // libharu reports through a callback; the first failure is kept and raised by Check, since an
    // exception must not pass through libharu's C frames.
    const HPDF_Error_Handler recordError = [](HPDF_STATUS errorNo, HPDF_STATUS detailNo, void *userData) {
        auto *state = static_cast<TState *>(userData);
        if (state->Error == HPDF_OK) {
            state->Error = errorNo;
            state->Detail = detailNo;
        }
    };
    FState->Doc = HPDF_New(recordError, FState.get());
    if (FState->Doc == nullptr)
        throw EInOutError("Cannot create the PDF document");
    Check(HPDF_SetCompressionMode(FState->Doc, HPDF_COMP_ALL), "set compression");
    Check(HPDF_SetPageLayout(FState->Doc, HPDF_PAGE_LAYOUT_SINGLE), "set page layout");
    const char *fontName = HPDF_LoadTTFontFromFile(FState->Doc, FontFile, HPDF_TRUE);
    Check(fontName == nullptr ? HPDF_GetError(FState->Doc) : HPDF_OK, "load the font");
    FState->Font = HPDF_GetFont(FState->Doc, fontName, TextEncoding);
    Check(FState->Font == nullptr ? HPDF_GetError(FState->Doc) : HPDF_OK, "select the font");
    // The document information is written in the same code page as the text.
    Check(HPDF_SetCurrentEncoder(FState->Doc, TextEncoding), "set the encoding");
}

TPdfDocument::~TPdfDocument()
{
    if (FState->Doc != nullptr)
        HPDF_Free(FState->Doc);
}

void TPdfDocument::Check(unsigned long status, const char *what) const
{
    if (status == HPDF_OK && FState->Error == HPDF_OK)
        return;
    const HPDF_STATUS error = FState->Error != HPDF_OK ? FState->Error : status;
    char message[160];
    std::snprintf(message, sizeof message,
        "Cannot write the PDF document: %s failed (libharu error 0x%04lX, %lu)", what,
        static_cast<unsigned long>(error), static_cast<unsigned long>(FState->Detail));
    throw EInOutError(message, static_cast<int>(error));
}

void TPdfDocument::SetInfo(
    const std::string &title, const std::string &author, const std::string &creator, TDateTime created)
{
    HPDF_Doc doc = FState->Doc;
    Check(HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, WithoutNul(title).c_str()), "set the title");
    Check(HPDF_SetInfoAttr(doc, HPDF_INFO_AUTHOR, WithoutNul(author).c_str()), "set the author");
    Check(HPDF_SetInfoAttr(doc, HPDF_INFO_CREATOR, WithoutNul(creator).c_str()), "set the creator");
    HPDF_Date date {};
    int msec = 0;
    DecodeDate(created, date.year, date.month, date.day);
    DecodeTime(created, date.hour, date.minutes, date.seconds, msec);
    date.ind = ' ';
    // The archive's zero date and damaged dates have no place in a PDF date: left out.
    if (date.year >= 1 && date.year <= 9999)
        Check(HPDF_SetInfoDateAttr(doc, HPDF_INFO_CREATION_DATE, date), "set the creation date");
}

void TPdfDocument::EndPage()
{
    if (FState->Page != nullptr) {
        Check(HPDF_Page_EndText(FState->Page), "end the text");
        FState->Page = nullptr;
    }
}

void TPdfDocument::AddPage(bool portrait)
{
    EndPage();
    HPDF_Page page = HPDF_AddPage(FState->Doc);
    Check(page == nullptr ? HPDF_GetError(FState->Doc) : HPDF_OK, "add a page");
    Check(HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, portrait ? HPDF_PAGE_PORTRAIT : HPDF_PAGE_LANDSCAPE),
        "set the page size");
    Check(HPDF_Page_BeginText(page), "begin the text");
    FState->Page = page;
    if (FState->FontSize > 0)
        SetFontSize(FState->FontSize);
}

double TPdfDocument::PageWidth() const
{
    return HPDF_Page_GetWidth(FState->Page);
}

double TPdfDocument::PageHeight() const
{
    return HPDF_Page_GetHeight(FState->Page);
}

void TPdfDocument::SetFontSize(double size)
{
    Check(HPDF_Page_SetFontAndSize(FState->Page, FState->Font, static_cast<HPDF_REAL>(size)),
        "select the font");
    FState->FontSize = size;
}

double TPdfDocument::TextWidth(std::string_view text) const
{
    const double width = HPDF_Page_TextWidth(FState->Page, WithoutNul(text).c_str());
    Check(HPDF_OK, "measure the text");
    return width;
}

void TPdfDocument::DrawText(double x, double y, std::string_view text)
{
    const auto top = static_cast<double>(HPDF_Page_GetHeight(FState->Page));
    Check(HPDF_Page_TextOut(FState->Page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(top - y),
              WithoutNul(text).c_str()),
        "draw the text");
}

void TPdfDocument::Save(const TByteSink &write)
{
    EndPage();
    Check(HPDF_SaveToStream(FState->Doc), "save the document");
    HPDF_UINT32 left = HPDF_GetStreamSize(FState->Doc);
    std::vector<HPDF_BYTE> buffer(64 * 1024);
    while (left > 0) {
        auto size = static_cast<HPDF_UINT32>(std::min<std::size_t>(buffer.size(), left));
        const HPDF_STATUS status = HPDF_ReadFromStream(FState->Doc, buffer.data(), &size);
        // The read that reaches the end of the stream says so; it is no failure.
        if (status == HPDF_STREAM_EOF)
            FState->Error = HPDF_OK;
        Check(status == HPDF_STREAM_EOF ? HPDF_OK : status, "read the document");
        if (size == 0)
            break;
        write(std::string_view(reinterpret_cast<const char *>(buffer.data()), size));
        left -= std::min(left, size);
    }
}

} // namespace lumora
