// Fixed-pitch font faces from Qt's font database.
#include "platform/print/PrinterFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace lumora {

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
