// The user's print font and printer.
#include "client/settings/UserParameters.h"

#include "platform/core/StrUtils.h"
#include "platform/print/Printer.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

namespace lumora {

namespace {

// These are the fallback faces, tried in this order when the wanted face is not listed.
const char *const Courier = "Courier";
const char *const CourierNew = "Courier New";

// Returns the index of the first face whose name matches without regard to case, or -1. The
// fallbacks use it, while FindFontIndex compares the user's font exactly.
int IndexOfText(const std::vector<TFontFace> &list, const std::string &name)
{
    const auto found = std::find_if(
        list.begin(), list.end(), [&](const TFontFace &face) { return SameText(face.Name, name); });
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

// A CUPS printer has no device fonts: the printer and the screen both draw with the desktop's font
// system, so the printer's faces and the screen's are the same list.
std::vector<TFontFace> DeviceFontFaces()
{
    return FixedPitchFontFaces();
}

} // namespace

// Delegates with the process's printer and the font system's fixed-pitch faces as the font source.
TUserParameters::TUserParameters(QObject *parent)
    : TUserParameters(Printer(), DeviceFontFaces, parent)
{ }

TUserParameters::TUserParameters(TPrinter &printer, TFontSource fonts, QObject *parent)
    : QObject(parent)
    , FPrinter(printer)
    , FFonts(std::move(fonts))
{
    // Both calls read FPrinter and FFonts, which the initialiser list has already set by the time
    // the body runs.
    FFontName = DefaultFontName();
    FPrinterName = CurrentPrinterName();
}

void TUserParameters::SetFontName(const QString &value)
{
    if (value != FFontName)
        FFontName = value;
}

void TUserParameters::SetPrinterName(const QString &value)
{
    if (value != FPrinterName)
        FPrinterName = value;
}

int TUserParameters::FillFontNames(std::vector<TFontFace> &list) const
{
    list = FFonts();
    return FindFontIndex(list);
}

int TUserParameters::FillFontNames(QComboBox &combo) const
{
    std::vector<TFontFace> faces;
    const int index = FillFontNames(faces);
    // The blocker keeps clear and addItem from sending index-change signals to the caller's
    // handlers, and it is released on return.
    const QSignalBlocker blocker(combo);
    combo.clear();
    for (const TFontFace &face : faces)
        combo.addItem(QString::fromStdString(face.Name), face.TrueType);
    return index;
}

int TUserParameters::FindFontIndex(const std::vector<TFontFace> &list) const
{
    const std::string fontName = FFontName.toStdString();
    // A blank or all-space FontName skips the exact search, so "  " goes straight to the
    // fallbacks.
    if (!Trim(fontName).empty()) {
        const auto found = std::find_if(
            list.begin(), list.end(), [&](const TFontFace &face) { return face.Name == fontName; });
        if (found != list.end())
            return static_cast<int>(found - list.begin());
    }
    // For example, with the list {Mono, courier new} and FontName "X", Courier is missing and
    // "Courier New" matches at index 1.
    for (const char *fallback : {Courier, CourierNew}) {
        const int index = IndexOfText(list, fallback);
        if (index >= 0)
            return index;
    }
    // With no fallback listed, the first face is used, or -1 for an empty list, which
    // DefaultFontName turns into an empty name.
    return list.empty() ? -1 : 0;
}

QString TUserParameters::ResolveFontName(const QString &name) const
{
    std::vector<TFontFace> list;
    FillFontNames(list);
    if (IndexOfText(list, name.toStdString()) >= 0)
        return name;
    for (const char *fallback : {Courier, CourierNew}) {
        if (IndexOfText(list, fallback) >= 0)
            return QString::fromLatin1(fallback);
    }
    // An unknown name is returned as given, not emptied, when neither fallback face exists.
    return name;
}

QString TUserParameters::GetPrintFontName() const
{
    return QString::fromStdString(Trim(ResolveFontName(FFontName).toStdString()));
}

QString TUserParameters::DefaultFontName() const
{
    std::vector<TFontFace> list;
    const int index = FillFontNames(list);
    // The index is 0 or more only for a non-empty list, so the subscript stays in range.
    return index < 0 ? QString() : QString::fromStdString(list[static_cast<std::size_t>(index)].Name);
}

QString TUserParameters::CurrentPrinterName() const
{
    return QString::fromStdString(FPrinter.PrinterName());
}

} // namespace lumora
