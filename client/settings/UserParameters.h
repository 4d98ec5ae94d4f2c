// TUserParameters: the user's print font and the printer he last printed on.
#pragma once

#include "platform/print/PrinterFonts.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QComboBox;

namespace lumora {

class TPrinter;

// Persisted by a property saver's LoadObject/StoreObject (under "UserProperties"); the published
// property names are part of the stored format. Font lookups need a running QGuiApplication.
class TUserParameters : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FontName READ FontName WRITE SetFontName)
    Q_PROPERTY(QString PrinterName READ PrinterName WRITE SetPrinterName)

public:
    // The fixed-pitch faces of the printing device, in the order the font system reports them.
    using TFontSource = std::function<std::vector<TFontFace>()>;

    // Starts with the default font and the process's current printer.
    explicit TUserParameters(QObject *parent = nullptr);
    // The same with another printer object (the current printer is read from it) and font source.
    TUserParameters(TPrinter &printer, TFontSource fonts, QObject *parent = nullptr);

    QString FontName() const { return FFontName; }
    void SetFontName(const QString &value);
    QString PrinterName() const { return FPrinterName; }
    void SetPrinterName(const QString &value);

    // Replaces the list with the fixed-pitch faces the current printer (or the screen) offers, in the
    // order the font system reports them, and returns FindFontIndex of the new list.
    int FillFontNames(std::vector<TFontFace> &list) const;
    // The same into a combo box: the face names as items, whether each is TrueType as the item data.
    // The box sends no signals while it is refilled; the caller selects the returned index.
    int FillFontNames(QComboBox &combo) const;

    // The first entry exactly equal to FontName when that is not blank; else "Courier", then
    // "Courier New" (without regard to case); else 0 for a non-empty list and -1 for an empty one.
    int FindFontIndex(const std::vector<TFontFace> &list) const;
    // `name` when the font list holds it (without regard to case), else "Courier", else "Courier New"
    // when listed, else `name` unchanged.
    QString ResolveFontName(const QString &name) const;
    // The font printing without a job profile uses: ResolveFontName(FontName), trimmed.
    QString GetPrintFontName() const;
    // The font FillFontNames would select for a user without a font; empty without fixed-pitch fonts.
    QString DefaultFontName() const;
    // Empty when there are no printers or none is current.
    QString CurrentPrinterName() const;

private:
    TPrinter &FPrinter;
    TFontSource FFonts;
    QString FFontName;
    QString FPrinterName;
};

} // namespace lumora
