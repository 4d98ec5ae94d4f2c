// A PDF document in memory on libharu: A4 pages with text in an embedded monospaced face, saved
// whole once the last page is drawn.
#pragma once

#include "platform/core/DateTime.h"
#include "platform/core/Files.h"

#include <memory>
#include <string>
#include <string_view>

namespace lumora {

// Units are points (72 to the inch) with the origin at the top left of the page, as the layout
// measures; the text is taken as Windows-1252 bytes (CodePage). Every libharu failure
// raises EInOutError; the document is freed however it ends.
class TPdfDocument
{
public:
    // Flate-compressed, shown one page at a time, with Liberation Mono (Courier New's metrics)
    // embedded. Raises when the face is not installed.
    TPdfDocument();
    ~TPdfDocument();
    TPdfDocument(const TPdfDocument &) = delete;
    TPdfDocument &operator=(const TPdfDocument &) = delete;

    void SetInfo(
        const std::string &title, const std::string &author, const std::string &creator, TDateTime created);
    // Starts a new A4 page and a text object on it, ending the one before; the font size set on an
    // earlier page carries over.
    void AddPage(bool portrait);
    double PageWidth() const;
    double PageHeight() const;
    void SetFontSize(double size);
    double TextWidth(std::string_view text) const;
    // Text with its baseline `y` points below the top of the page.
    void DrawText(double x, double y, std::string_view text);
    // Ends the open page and hands the document's bytes to `write`, in pieces.
    void Save(const TByteSink &write);

    // Where the embedded face is read from.
    static const char *const FontFile;
    // The code page of every text the document takes.
    static constexpr int CodePage = 1252;

private:
    struct TState;
    std::unique_ptr<TState> FState;
    void Check(unsigned long status, const char *what) const;
    void EndPage();
};

} // namespace lumora
