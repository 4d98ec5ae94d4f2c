// The fixed-pitch font faces offered for printing.
#include "platform/print/PrinterFonts.h"

#include <QFontDatabase>
#include <QTest>

using namespace lumora;

class TPrinterFontsTest : public QObject
{
    Q_OBJECT

private slots:
    // The test machine has the DejaVu faces: one fixed-pitch outline face and proportional ones.
    void OnlyFixedPitchFaces()
    {
        const std::vector<TFontFace> faces = FixedPitchFontFaces();
        bool monoFound = false;
        for (const TFontFace &face : faces) {
            const QString family = QString::fromStdString(face.Name);
            QVERIFY2(QFontDatabase::isFixedPitch(family), face.Name.c_str());
            QVERIFY2(family != "DejaVu Sans", "a proportional face must be skipped");
            if (family == "DejaVu Sans Mono") {
                monoFound = true;
                QVERIFY2(face.TrueType, "an outline face is reported as TrueType");
            }
        }
        QVERIFY2(monoFound, "the fixed-pitch DejaVu Sans Mono must be listed");
    }
};

QTEST_MAIN(TPrinterFontsTest)
#include "printerfonts_test.moc"
