// Fixed-pitch font faces from Qt's font database.
#include "platform/print/PrinterFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include <array>

namespace lumora {

namespace {

// Each entry pairs a family name the archive uses with an installed family that can replace it.
struct TFontReplacement
{
    const char *ArchiveName;
    const char *InstalledFamily;
};

// Liberation Mono is built to Courier New's metrics; "OCR B" is the family of the OCR-B faces.
constexpr std::array<TFontReplacement, 2> FontReplacements {{
    {"Courier New", "Liberation Mono"},
    {"OCRBIV", "OCR B"},
}};

} // namespace

std::string ResolvePrinterFont(const std::string &name)
{
    const QString family = QString::fromStdString(name);
    // A family installed under its own name is used as it is, with no substitution registered.
    if (QFontDatabase::hasFamily(family))
        return name;
    for (const TFontReplacement &replacement : FontReplacements) {
        const QString installed = QString::fromLatin1(replacement.InstalledFamily);
        // The name is matched without regard to case, and only a replacement that is installed
        // counts; the first such entry wins.
        if (family.compare(QLatin1String(replacement.ArchiveName), Qt::CaseInsensitive) == 0
            && QFontDatabase::hasFamily(installed)) {
            // From now on, a QFont asking for the archive family draws with the installed one.
            QFont::insertSubstitution(family, installed);
            return installed.toStdString();
        }
    }
    return name;
}

std::vector<TFontFace> FixedPitchFontFaces()
{
    std::vector<TFontFace> faces;
    const QStringList families = QFontDatabase::families();
    for (const QString &family : families)
        if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family))
            faces.push_back({family.toStdString(), QFontDatabase::isSmoothlyScalable(family)});
    return faces;
}

} // namespace lumora
