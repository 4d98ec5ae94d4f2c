// The fixed-pitch font faces offered for printing.
#include "platform/print/PrinterFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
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

    // The archive's font names are not installed on the desktop; without a replacement the font
    // system would draw them with a fallback face of other metrics.
    void ArchiveFontNamesDrawWithTheirReplacementFace_data()
    {
        QTest::addColumn<QString>("archiveName");
        QTest::addColumn<QString>("expectedFamily");
        QTest::newRow("Courier New metrics") << "Courier New"
                                             << "Liberation Mono";
        QTest::newRow("OCR line face") << "OCRBIV"
                                       << "OCR B";
        QTest::newRow("installed face unchanged") << "DejaVu Sans Mono"
                                                  << "DejaVu Sans Mono";
        QTest::newRow("unknown name unchanged") << "Lumora No Such Face"
                                                << "Lumora No Such Face";
    }

    void ArchiveFontNamesDrawWithTheirReplacementFace()
    {
        QFETCH(QString, archiveName);
        QFETCH(QString, expectedFamily);
        QCOMPARE(QString::fromStdString(ResolvePrinterFont(archiveName.toStdString())), expectedFamily);
        if (!QFontDatabase::hasFamily(expectedFamily))
            return; // an unknown name has no face of its own to check
        // The face the font system really picks for the archive's name, not only the name we return.
        QFont font(archiveName);
        font.setPixelSize(40);
        QCOMPARE(QFontInfo(font).family(), expectedFamily);
    }
};

QTEST_MAIN(TPrinterFontsTest)
#include "printerfonts_test.moc"
