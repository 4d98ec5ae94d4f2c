// The user parameters, their font choice and the paper source routines; the printers come from a CUPS
// daemon started privately for this test run.
#include "client/settings/PaperSource.h"
#include "client/settings/UserParameters.h"
#include "tests/support/ErrorMessageOf.h"

#include "common/persistence/csPropertySaver.h"
#include "platform/core/SettingsStore.h"
#include "platform/print/CupsPrintSystem.h"
#include "platform/print/Printer.h"
#include "platform/print/PrinterFonts.h"

#include "tests/platform/print/CupsDaemon.h"

#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace lumora;

namespace {

// Converts a std::string to a QString, so that names from the print layer, such as
// Printer().PrinterName() or TFontFace::Name, can be compared with QCOMPARE against QString
// values.
QString Q(const std::string &text)
{
    return QString::fromStdString(text);
}

// A machine without printers.
class TNoPrinters : public TPrintSystem
{
public:
    // Both answers are empty, so a TPrinter built on this system has no current printer.
    // withoutPrinters shows what follows: the printer names are empty and both paper source
    // routines raise EPrinter.
    TQueueList Queues() override { return {}; }
    TQueueCaps Caps(const std::string &) override { return {}; }
};

// Each name becomes a face flagged TrueType, and the order of the list is kept. The order matters
// because the font lookups choose by position: the first of two equal entries, or the first entry
// when no Courier is present.
std::vector<TFontFace> Faces(const QStringList &names)
{
    std::vector<TFontFace> faces;
    for (const QString &name : names)
        faces.push_back({name.toStdString(), true});
    return faces;
}

// User parameters on a machine without printers whose device offers exactly `fonts`.
std::unique_ptr<TUserParameters> WithFonts(TPrinter &printer, const QStringList &fonts)
{
    // The lambda captures the list by value, so it outlives this call. resolveFontName shows that
    // the parameters object consults the faces again after construction.
    return std::make_unique<TUserParameters>(printer, [fonts] { return Faces(fonts); });
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Each _data slot supplies the rows
// for the slot of the same name. initTestCase runs before all the other slots and cleanupTestCase
// after them.
class UserParametersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void findFontIndex_data();
    void findFontIndex();
    void resolveFontName_data();
    void resolveFontName();
    void initialValues();
    void settersTakeNewValuesOnly();
    void fillsAComboWithTheMachinesFixedPitchFaces();
    void storedUnderUserProperties();
    void paperSourceOfTheCurrentPrinter();
    void withoutPrinters();

private:
    // Its path becomes XDG_CONFIG_HOME before the daemon starts or any setting is read, so the
    // settings file that storedUnderUserProperties writes stays inside it. QTemporaryDir deletes
    // the directory when the test object goes away.
    QTemporaryDir FConfig;
    std::unique_ptr<test::TCupsDaemon> FDaemon;
};

void UserParametersTest::initTestCase()
{
    QVERIFY(FConfig.isValid());
    // This must come before the daemon and every settings access, because each of them may read
    // the variable when it starts.
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
    // Two queues, listed by name: one with the trays Tray1, Tray2 (its default) and Manual, printing
    // into a file, and the system default without trays.
    FDaemon = std::make_unique<test::TCupsDaemon>();
    // LUMORA_FIXTURES is a string literal macro, so the two literals are joined at compile time
    // into the PPD path.
    const std::string ppd = LUMORA_FIXTURES "/lumora-bins.ppd";
    // -p names the queue and -v gives it a device that discards output. -P attaches the PPD that
    // defines the trays, and -E enables the queue so that it accepts jobs.
    FDaemon->Admin({"-p", "Lumora_Bins", "-v", "file:///dev/null", "-P", ppd, "-E"});
    FDaemon->Admin({"-p", "Lumora_Plain", "-v", "file:///dev/null", "-E"});
    // -d makes Lumora_Plain the daemon's default. That is why a new TPrinter on TCupsPrintSystem,
    // and the process's Printer(), start on Lumora_Plain.
    FDaemon->Admin({"-d", "Lumora_Plain"});
}

void UserParametersTest::cleanupTestCase()
{
    // This stops the daemon once the last slot has run, rather than when the test object is
    // destroyed.
    FDaemon.reset();
}

void UserParametersTest::findFontIndex_data()
{
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<QStringList>("fonts");
    QTest::addColumn<int>("index");
    // The list holds "Mono A" twice, and "Courier" only after "Courier New". The rows use this to
    // check that the first match wins (0, not 3) and that plain Courier beats Courier New (2, not
    // 1).
    const QStringList all {"Mono A", "Courier New", "Courier", "Mono A", "Lucida Console"};
    QTest::newRow("the user's font, first of two entries") << "Mono A" << all << 0;
    // The user's name must match with case. "lucida console" misses "Lucida Console" at 4 and
    // falls back to Courier at 2. The Courier lookup itself ignores case, as the "COURIER" row
    // shows.
    QTest::newRow("the user's font compared with case") << "lucida console" << all << 2;
    QTest::newRow("a missing font falls back to Courier") << "Missing" << all << 2;
    QTest::newRow("a blank font name falls back to Courier") << "   " << all << 2;
    QTest::newRow("Courier New when there is no Courier") << "" << QStringList {"Mono A", "Courier New"} << 1;
    QTest::newRow("Courier found without case") << "" << QStringList {"Mono A", "COURIER"} << 1;
    QTest::newRow("no Courier at all: the first entry") << "Missing" << QStringList {"Mono A", "Mono B"} << 0;
    // With no entries there is nothing to fall back to, so the result is -1.
    QTest::newRow("an empty list") << "Missing" << QStringList {} << -1;
}

void UserParametersTest::findFontIndex()
{
    QFETCH(QString, fontName);
    QFETCH(QStringList, fonts);
    QFETCH(int, index);
    TPrinter printer(std::make_unique<TNoPrinters>());
    // The parameters get an empty font list because FindFontIndex receives the list to search as
    // its argument.
    auto parameters = WithFonts(printer, {});
    parameters->SetFontName(fontName);
    QCOMPARE(parameters->FindFontIndex(Faces(fonts)), index);
}

void UserParametersTest::resolveFontName_data()
{
    QTest::addColumn<QStringList>("fonts");
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<QString>("resolved");
    QTest::addColumn<QString>("printFont");
    const QStringList both {"Mono A", "Courier New", "Courier"};
    // Unlike FindFontIndex, ResolveFontName matches without case, and it returns the name as given
    // ("mono a"), not the list's spelling.
    QTest::newRow("a listed font, compared without case, keeps its own spelling") << both << "mono a"
                                                                                  << "mono a"
                                                                                  << "mono a";
    QTest::newRow("blanks around a name are part of it: not listed") << both << " Mono A "
                                                                     << "Courier"
                                                                     << "Courier";
    QTest::newRow("Courier before Courier New") << both << "Missing"
                                                << "Courier"
                                                << "Courier";
    QTest::newRow("Courier New without Courier") << QStringList {"Mono A", "Courier New"} << "Missing"
                                                 << "Courier New"
                                                 << "Courier New";
    // With no Courier in the list, ResolveFontName returns the name untouched, blanks included.
    // GetPrintFontName returns it trimmed, so " Missing " is printed as "Missing".
    QTest::newRow("no Courier: the name unchanged") << QStringList {"Mono A"} << " Missing "
                                                    << " Missing "
                                                    << "Missing";
    QTest::newRow("no fonts: the name unchanged") << QStringList {} << "Mono A"
                                                  << "Mono A"
                                                  << "Mono A";
}

void UserParametersTest::resolveFontName()
{
    QFETCH(QStringList, fonts);
    QFETCH(QString, fontName);
    QFETCH(QString, resolved);
    QFETCH(QString, printFont);
    TPrinter printer(std::make_unique<TNoPrinters>());
    auto parameters = WithFonts(printer, fonts);
    parameters->SetFontName(fontName);
    QCOMPARE(parameters->ResolveFontName(fontName), resolved);
    QCOMPARE(parameters->GetPrintFontName(), printFont);
}

void UserParametersTest::initialValues()
{
    struct TCase
    {
        const char *Why;
        QStringList Fonts;
        QString FontName;
    };
    const TCase cases[] = {
        {"Courier is the default font", {"Mono A", "Courier New", "Courier"}, "Courier"},
        {"else the first fixed-pitch face", {"Mono A", "Mono B"}, "Mono A"},
        {"no fixed-pitch face: no font", {}, ""},
    };
    // A real CUPS system is used here, so PrinterName reflects the daemon's default. The same
    // printer object serves all three cases.
    TPrinter printer(std::make_unique<TCupsPrintSystem>());
    for (const TCase &test : cases) {
        auto parameters = WithFonts(printer, test.Fonts);
        QVERIFY2(parameters->FontName() == test.FontName, test.Why);
        // FontName and DefaultFontName agree in every case. With no fixed-pitch face both are
        // empty.
        QVERIFY2(parameters->DefaultFontName() == test.FontName, test.Why);
        QCOMPARE(parameters->PrinterName(), QString("Lumora_Plain"));
    }

    // The printer made current since is what a new object starts with.
    printer.SetPrinterIndex(printer.IndexOf("Lumora_Bins"));
    QCOMPARE(WithFonts(printer, {})->PrinterName(), QString("Lumora_Bins"));
    QCOMPARE(WithFonts(printer, {})->CurrentPrinterName(), QString("Lumora_Bins"));

    // The process's own printer object and the machine's fonts.
    TUserParameters machine;
    QCOMPARE(machine.PrinterName(), Q(Printer().PrinterName()));
    QCOMPARE(machine.PrinterName(), QString("Lumora_Plain"));
    const std::vector<TFontFace> faces = FixedPitchFontFaces();
    // The rest depends on this: a machine without fixed-pitch faces could make the returned index
    // negative, and filled[index] invalid.
    QVERIFY2(!faces.empty(), "the test machine has a fixed-pitch face");
    std::vector<TFontFace> filled;
    // FillFontNames fills the vector with the machine's faces and returns the row of the chosen
    // font. The cast on the next use is valid only because of the check for a non-negative index.
    const int index = machine.FillFontNames(filled);
    QVERIFY(index >= 0);
    QCOMPARE(machine.FontName(), Q(filled[static_cast<std::size_t>(index)].Name));
}

void UserParametersTest::settersTakeNewValuesOnly()
{
    TPrinter printer(std::make_unique<TNoPrinters>());
    auto parameters = WithFonts(printer, {"Courier"});
    parameters->SetFontName("Mono A");
    // The backslashes are escaped, so the stored name is \\srv\lp1. The printer name is kept as
    // given, even though the printer system has no queues.
    parameters->SetPrinterName("\\\\srv\\lp1");
    // Setting the same font again leaves it as it is. "Mono A" is kept even though the only face
    // offered is Courier, so SetFontName does not resolve against the device's list.
    parameters->SetFontName("Mono A");
    QCOMPARE(parameters->FontName(), QString("Mono A"));
    QCOMPARE(parameters->PrinterName(), QString("\\\\srv\\lp1"));
}

void UserParametersTest::fillsAComboWithTheMachinesFixedPitchFaces()
{
    TPrinter printer(std::make_unique<TCupsPrintSystem>());
    // The machine's function is passed directly, so the combo box is compared against exactly the
    // faces the parameters object sees.
    TUserParameters parameters(printer, FixedPitchFontFaces);
    const std::vector<TFontFace> faces = FixedPitchFontFaces();
    QVERIFY(!faces.empty());
    // The last face is chosen so that the final check covers a selection other than the first row
    // whenever the machine has more than one face.
    parameters.SetFontName(Q(faces.back().Name));

    QComboBox combo;
    combo.addItems({"stale 1", "stale 2"});
    // The stale items, with a current index of 1, make the refill both clear and reselect; either
    // would normally emit currentIndexChanged.
    combo.setCurrentIndex(1);
    QSignalSpy changes(&combo, &QComboBox::currentIndexChanged);
    const int index = parameters.FillFontNames(combo);
    QCOMPARE(changes.count(), 0); // the refill is one bracket: no signal per cleared or added item
    QCOMPARE(combo.count(), int(faces.size()));
    for (int i = 0; i < combo.count(); ++i) {
        QCOMPARE(combo.itemText(i), Q(faces[static_cast<std::size_t>(i)].Name));
        // Each item's data carries the face's TrueType flag as a bool.
        QCOMPARE(combo.itemData(i).toBool(), faces[static_cast<std::size_t>(i)].TrueType);
    }
    QCOMPARE(combo.itemText(index), parameters.FontName());
}

void UserParametersTest::storedUnderUserProperties()
{
    // Removing the settings file first means the file holds only what this slot stores.
    QFile::remove(Q(TSettingsStore::DefaultFileName()));
    QObject window;
    window.setObjectName("PrintFilePreviewForm");
    auto *saver = new TcsPropertySaver(&window);
    // Company, family and application name become, in that order, the segments after Software in
    // the stored key.
    saver->SetAppCompany("BRASTA");
    saver->SetAppFamily("GUI");
    saver->SetAppName("Lumora");

    TPrinter printer(std::make_unique<TNoPrinters>());
    auto stored = WithFonts(printer, {"Courier"});
    stored->SetPrinterName("Lumora_Bins");
    // The second argument names the section. The expected text requires FontName and PrinterName
    // on consecutive lines, in that order.
    saver->StoreObject(*stored, "UserProperties");
    QFile file(Q(TSettingsStore::DefaultFileName()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().contains("[HKEY_CURRENT_USER\\Software\\BRASTA\\GUI\\Lumora\\UserProperties]\n"
                                     "\"FontName\"=\"Courier\"\n"
                                     "\"PrinterName\"=\"Lumora_Bins\"\n"),
        "the user properties' key and values, without the window's name");

    // The loaded object first has Mono A, taken from its own font list. LoadObject then overwrites
    // both values, and accepts Lumora_Bins although this printer system has no queues.
    auto loaded = WithFonts(printer, {"Mono A"});
    QCOMPARE(loaded->FontName(), QString("Mono A"));
    saver->LoadObject(*loaded, "UserProperties");
    QCOMPARE(loaded->FontName(), QString("Courier"));
    QCOMPARE(loaded->PrinterName(), QString("Lumora_Bins"));
}

void UserParametersTest::paperSourceOfTheCurrentPrinter()
{
    TPrinter printer(std::make_unique<TCupsPrintSystem>());
    printer.SetPrinterIndex(printer.IndexOf("Lumora_Bins"));
    // Bin numbers come from the queue, so Tray2's number is looked up by keyword. If it is absent
    // the number stays 0, which the next check rejects.
    std::uint16_t tray2 = 0;
    for (const TPaperBin &bin : printer.Bins())
        if (bin.Keyword == "Tray2")
            tray2 = bin.Number;
    QVERIFY(tray2 != 0);
    QCOMPARE(GetPaperSource(printer), tray2); // the device mode starts at the queue's default tray

    struct TCase
    {
        const char *Why;
        std::uint16_t Value;
        std::string InputSlot; // the tray the next job asks for
    };
    std::vector<TCase> cases;
    for (const TPaperBin &bin : printer.Bins())
        cases.push_back({"a tray of the queue", bin.Number, bin.Keyword});
    cases.push_back({"0 is written unchanged and leaves the tray to the queue", 0, ""});
    cases.push_back({"a number of no tray is written unchanged", 999, ""});
    for (const TCase &test : cases) {
        SetPaperSource(test.Value, printer);
        QVERIFY2(GetPaperSource(printer) == test.Value, test.Why);
        QVERIFY2(printer.JobOptions().InputSlot == test.InputSlot, test.Why);
    }

    // The print paths' bracket: remember, set the profile's bin, restore when the job is over.
    SetPaperSource(tray2, printer);
    {
        // The guard keeps the current source, Tray2, and sets 0. Leaving the block restores Tray2,
        // as the check after the block shows.
        const TPaperSourceGuard job(printer, 0);
        QCOMPARE(GetPaperSource(printer), std::uint16_t(0));
    }
    QCOMPARE(GetPaperSource(printer), tray2);

    // The process's printer object is the default.
    QCOMPARE(Printer().PrinterName(), std::string("Lumora_Plain"));
    // These overloads take no printer, so they act on the process's Printer(). The next two checks
    // confirm this through both readers.
    SetPaperSource(5);
    QCOMPARE(GetPaperSource(), std::uint16_t(5));
    QCOMPARE(Printer().PaperSource(), std::uint16_t(5));
}

void UserParametersTest::withoutPrinters()
{
    TPrinter printer(std::make_unique<TNoPrinters>());
    auto parameters = WithFonts(printer, {"Mono A"});
    QCOMPARE(parameters->PrinterName(), QString());
    QCOMPARE(parameters->CurrentPrinterName(), QString());
    // Even without printers, the font comes from the injected faces.
    QCOMPARE(parameters->FontName(), QString("Mono A")); // the screen's fonts still serve
    // ErrorMessageOf runs the lambda and returns the message of the EPrinter it throws. The cast
    // to void discards GetPaperSource's result.
    QCOMPARE(Q(test::ErrorMessageOf<EPrinter>([&] { (void)GetPaperSource(printer); })),
        QString("Printer selected is not valid"));
    QCOMPARE(Q(test::ErrorMessageOf<EPrinter>([&] { SetPaperSource(1, printer); })),
        QString("Printer selected is not valid"));
}

// The combo box slot needs a widget application, which QTEST_MAIN creates when the widgets library
// is linked. The .moc include supplies the meta-object code for the Q_OBJECT class defined in this
// file.
QTEST_MAIN(UserParametersTest)
#include "userparameters_test.moc"
