// The job properties dialog with real widgets, the real settings store file and the printers of a
// private CUPS daemon.
#include "client/settings/JobProfile.h"
#include "client/settings/JobProperties.h"
#include "client/settings/LumoraStore.h"
#include "common/persistence/csPropertySaver.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/SettingsStore.h"
#include "platform/print/CupsPrintSystem.h"
#include "tests/platform/print/CupsDaemon.h"
#include "tests/support/ErrorMessageOf.h"
#include "tests/support/RecordingAppServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <memory>
#include <string>

using namespace lumora;

namespace {

// The same root key as the saver uses. KeyExists builds full paths from it and ProfileKey.
const std::string BaseKey = "\\Software\\BRASTA\\GUI\\Lumora";
// The profile of the document every test opens the dialog for.
const QString Job = QStringLiteral("Faktura Åkesson");
const QString Document = QStringLiteral("QPRINT");
const QString Form = QStringLiteral("*STD");
// The three fields joined with "-". They carry no padding, so no trimming applies, and the
// non-ASCII letter is kept as it is.
const std::string ProfileKey = "Faktura Åkesson-QPRINT-*STD";

// Listed by CUPS in name order. Lumora_Bins and Lumora_Manual share a description with three trays
// (Tray 1 = 256, Tray 2 = 257 the default, Manual Feed = 4), Lumora_Manual saved with the manual feed
// as its default; Lumora_Plain has no description and so no trays, and is the system's default.
const QStringList Queues {
    QStringLiteral("Lumora_Bins"), QStringLiteral("Lumora_Manual"), QStringLiteral("Lumora_Plain")};

// One printer's stored values. The defaults match a printer with nothing stored: zero offsets and
// the OCR font on, as profileWithoutDefaultPrinter sees in the dialog.
struct TValues
{
    double TopOffset = 0;
    double LeftOffset = 0;
    ushort PaperSource = 0;
    int Oriantation = 0;
    bool UseOCRFont = true;
};

// Reads the whole store file, or an empty string if none exists yet.
std::string StoreText()
{
    QFile file(QString::fromStdString(TSettingsStore::DefaultFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Opens a new store each time so it sees what the dialog has just written.
bool KeyExists(const std::string &key)
{
    TSettingsStore store;
    return store.KeyExists(BaseKey + "\\" + key);
}

// A saver as the other windows have one, for setting up and reading back profiles.
class TStoreAccess
{
public:
    TStoreAccess()
    {
        FOwner.setObjectName(QStringLiteral("PrintFilesForm"));
        FSaver = new TcsPropertySaver(&FOwner);
        // Sets the saver up for the application's store. Profiles written through it land under
        // BaseKey, where KeyExists looks.
        UseLumoraStore(*FSaver);
    }

    std::unique_ptr<TJobProfile> Open()
    {
        auto profile = std::make_unique<TJobProfile>();
        profile->SetSaver(FSaver);
        profile->OpenProfile(Job, Document, Form);
        return profile;
    }

    // Each call reloads the profile before changing it. Calls for different printers with the same
    // default therefore add subkeys side by side instead of replacing one another.
    void Store(const QString &defaultPrinter, const QString &printer, const TValues &values)
    {
        auto profile = Open();
        profile->SetDefaultPrinterName(defaultPrinter);
        // The printer is selected before its values are set, so they go into that printer's
        // profile. DeviceName is set explicitly because selecting a printer with no stored values
        // leaves it empty.
        profile->SelectPrinter(printer);
        TJobPrinterProfile &settings = profile->PrinterProfile();
        settings.SetDeviceName(printer);
        settings.SetTopOffset(values.TopOffset);
        settings.SetLeftOffset(values.LeftOffset);
        settings.SetPaperSource(values.PaperSource);
        settings.SetOriantation(values.Oriantation);
        settings.SetUseOCRFont(values.UseOCRFont);
        profile->SaveProfile();
    }

    // The stored values of `printer`; DeviceName is empty when it has none.
    TValues Read(const QString &printer, QString *deviceName = nullptr)
    {
        // Open has already loaded the default printer.
        auto profile = Open();
        const TJobPrinterProfile &settings = profile->PrinterProfile();
        // LoadPrinter replaces those values with the requested printer's. The reference taken
        // above refers to the same printer profile and sees the new values.
        profile->PrinterProfile().LoadPrinter(printer);
        if (deviceName)
            *deviceName = settings.DeviceName();
        return {settings.TopOffset(), settings.LeftOffset(), settings.PaperSource(), settings.Oriantation(),
            settings.UseOCRFont()};
    }

private:
    // Owns FSaver, which is destroyed with this object.
    QObject FOwner;
    TcsPropertySaver *FSaver = nullptr;
};

} // namespace

// Drives the real dialog against the store file in a temporary configuration home and a private
// CUPS daemon with three queues.
class JobPropertiesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void textsAndTheDisabledProcessingPage();
    void offsetLeavingTheField_data();
    void offsetLeavingTheField();
    void offsetFieldsTakeOnlyNumbers();
    void upDownButtons_data();
    void upDownButtons();
    void profileWithoutDefaultPrinter();
    void storedValuesAndPaperSource_data();
    void storedValuesAndPaperSource();
    void queueWithoutBinsKeepsStoredPaperSource();
    void switchingPrinterAndSaving();
    void defaultPrinterBox_data();
    void defaultPrinterBox();
    void deleteRemovesTheProfile();
    void cancelWritesNothing();
    void unreadableBins();
    void formLibraryPathIsPersisted();
    void screenshot();

private:
    TFormPtr<TJobProperties> NewDialog()
    {
        // The dialog is built with the shared printer but not shown. Tests that need no focus use
        // it as it is.
        auto dialog = CreateForm<TJobProperties>(nullptr, *FPrinter);
        return dialog;
    }
    // Shows the dialog for the test document, active, so that focus moves as the user moves it.
    TFormPtr<TJobProperties> ShownDialog()
    {
        auto dialog = NewDialog();
        dialog->ShowJob(Job, Document, Form);
        dialog->show();
        dialog->activateWindow();
        // QVERIFY returns from the function it is in. Inside the lambda, a failed wait only leaves
        // the lambda, and this value-returning function still compiles and returns the dialog.
        [&] {
            QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        }();
        return dialog;
    }
    template<class T> static T *Control(const TJobProperties &dialog, const char *name)
    {
        T *control = dialog.findChild<T *>(QLatin1String(name));
        // Callers dereference the result at once, so a missing control aborts the run with its
        // name instead of crashing on a null pointer.
        if (!control)
            qFatal("no control %s", name);
        return control;
    }
    // The user's pick of an item, by its text.
    static void Choose(QComboBox &combo, const QString &text)
    {
        const int index = combo.findText(text);
        QVERIFY2(index >= 0, qPrintable(text));
        combo.setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt emits only for user picks. It is
        // emitted here by hand so the dialog reacts as if the user had chosen the item.
        emit combo.activated(index);
    }
    static void Click(const TJobProperties &dialog, const char *button)
    {
        // A real mouse click goes through the button's own click handling, as the user's would.
        QTest::mouseClick(Control<QPushButton>(dialog, button), Qt::LeftButton);
    }

    QTemporaryDir FConfig;
    // The private CUPS daemon that holds the test queues. It is stopped in cleanupTestCase after
    // the printer is released.
    std::unique_ptr<test::TCupsDaemon> FDaemon;
    // The printer object all dialogs share. cleanup checks that its current printer is the plain
    // queue again after each test.
    std::unique_ptr<TPrinter> FPrinter;
    // Collects the error messages the dialog reports, so tests can compare them.
    test::TRecordingAppServices FServices;
    // A copy of the global FormatSettings, restored after each test.
    TFormatSettings FSavedFormat;
};

void JobPropertiesTest::initTestCase()
{
    QVERIFY(FConfig.isValid());
    // Set before the daemon starts and before any store is opened, so both stay inside the
    // temporary directory.
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
    FDaemon = std::make_unique<test::TCupsDaemon>();
    const std::string ppd = LUMORA_FIXTURES "/lumora-bins.ppd";
    FDaemon->Admin({"-p", "Lumora_Bins", "-v", "file:///dev/null", "-P", ppd, "-E"});
    // The manual queue shares the bins description but is saved with the manual feed as its
    // default slot. That gives a second default tray to test against.
    FDaemon->Admin(
        {"-p", "Lumora_Manual", "-v", "file:///dev/null", "-P", ppd, "-o", "InputSlot=Manual", "-E"});
    FDaemon->Admin({"-p", "Lumora_Plain", "-v", "file:///dev/null", "-E"});
    // Makes the plain queue the system default, which cleanup expects the printer to be back on.
    FDaemon->Admin({"-d", "Lumora_Plain"});
    FPrinter = std::make_unique<TPrinter>(std::make_unique<TCupsPrintSystem>());
    // Errors the dialog reports go to FServices instead of a message box.
    SetAppServices(&FServices);
    FSavedFormat = FormatSettings;
}

void JobPropertiesTest::init()
{
    QFile::remove(QString::fromStdString(TSettingsStore::DefaultFileName()));
    // Every test runs with a comma separator unless it sets another; cleanup restores the saved
    // one.
    FormatSettings.DecimalSeparator = ",";
    FServices.Errors.clear();
}

void JobPropertiesTest::cleanup()
{
    // Restored first, before the check below, which may fail and end cleanup early.
    FormatSettings = FSavedFormat;
    // Reading a queue's trays borrows the current printer; it must be given back.
    QCOMPARE(QString::fromStdString(FPrinter->PrinterName()), QStringLiteral("Lumora_Plain"));
}

void JobPropertiesTest::cleanupTestCase()
{
    // Services are unset and the printer released before the daemon it talks to is stopped.
    SetAppServices(nullptr);
    FPrinter.reset();
    FDaemon.reset();
}

void JobPropertiesTest::textsAndTheDisabledProcessingPage()
{
    auto dialog = NewDialog();
    // ShowJob alone fills the texts; the dialog does not need to be shown for these checks.
    dialog->ShowJob(Job, Document, Form);
    QCOMPARE(dialog->windowTitle(), QStringLiteral(" Egenskaper "));
    QCOMPARE(Control<QLabel>(*dialog, "lbJobName")->text(), Job);
    QCOMPARE(Control<QLabel>(*dialog, "lbDocumentName")->text(), Document);
    QCOMPARE(Control<QLabel>(*dialog, "lbPrintFormName")->text(), Form);
    QVERIFY(Control<QLabel>(*dialog, "lbJobName")->font().bold());
    auto *pages = Control<QTabWidget>(*dialog, "PageControl");
    QCOMPARE(pages->tabText(0), QStringLiteral("Utskrift"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Bearbetning"));
    const QList<QWidget *> processing = pages->widget(1)->findChildren<QWidget *>();
    // A lower bound, so the loop below cannot pass by checking nothing.
    QVERIFY(processing.size() >= 10);
    for (QWidget *control : processing) {
        // A drop-down's popup is a window of its own.
        if (control->window() != dialog.get())
            continue;
        QVERIFY2(!control->isEnabled(), qPrintable(control->metaObject()->className()));
    }
    auto *orientation = Control<QComboBox>(*dialog, "cmbOriantation");
    QCOMPARE(orientation->count(), 3);
    QCOMPARE(orientation->itemText(2), QStringLiteral("Liggande sidorientering"));
    // isVisibleTo checks the label against the dialog even though the dialog itself is never shown
    // here.
    QVERIFY(!Control<QLabel>(*dialog, "FormLibraryPath")->isVisibleTo(dialog.get()));
    for (const char *name : {"edtTop", "edtLeft"})
        QVERIFY(Control<QLineEdit>(*dialog, name)->alignment() & Qt::AlignRight);
}

void JobPropertiesTest::offsetLeavingTheField_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Values outside ±20 are clamped and shown with one decimal and the current separator.
    QTest::newRow("above the range becomes 20") << ","
                                                << "25"
                                                << "20,0";
    QTest::newRow("below the range becomes -20") << ","
                                                 << "-30"
                                                 << "-20,0";
    // One decimal is kept, so 7,25 is shown rounded to 7,3.
    QTest::newRow("one decimal, the user's comma") << ","
                                                   << "7,25"
                                                   << "7,3";
    // With a comma separator a point does not parse, and the field falls back to 0.
    QTest::newRow("a point is no number with a comma separator") << ","
                                                                 << "7.5"
                                                                 << "0,0";
    QTest::newRow("not a number counts as 0") << ","
                                              << "1-2"
                                              << "0,0";
    QTest::newRow("empty counts as 0") << ","
                                       << ""
                                       << "0,0";
    // The separator follows FormatSettings, so a point setting gives "20.0".
    QTest::newRow("a point where the user has one") << "."
                                                    << "25"
                                                    << "20.0";
}

// Typed into the top field, then the user tabs on to the left field.
void JobPropertiesTest::offsetLeavingTheField()
{
    QFETCH(QString, separator);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    // Set before the dialog is shown, so the fields format with this separator.
    FormatSettings.DecimalSeparator = separator.toStdString();
    auto dialog = ShownDialog();
    auto *top = Control<QLineEdit>(*dialog, "edtTop");
    auto *left = Control<QLineEdit>(*dialog, "edtLeft");
    top->setFocus();
    // Focus changes arrive through events, so QTRY_VERIFY waits for them instead of checking once.
    QTRY_VERIFY(top->hasFocus());
    top->clear();
    QTest::keyClicks(top, typed);
    // While the field keeps focus, the typed text is left as typed. Formatting happens only on
    // leaving the field.
    QCOMPARE(top->text(), typed);
    left->setFocus();
    QTRY_VERIFY(left->hasFocus());
    QCOMPARE(top->text(), shown);
}

// The margins are terminal-style numeric fields: letters never reach them, the minus may follow the digits.
void JobPropertiesTest::offsetFieldsTakeOnlyNumbers()
{
    FormatSettings.DecimalSeparator = ",";
    auto dialog = ShownDialog();
    for (const char *name : {"edtTop", "edtLeft"}) {
        auto *field = Control<QLineEdit>(*dialog, name);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->clear();
        // Only the digits and the separator get through: "a1x,5b" ends up as "1,5".
        QTest::keyClicks(field, QStringLiteral("a1x,5b"));
        QCOMPARE(field->text(), QStringLiteral("1,5"));
        QCOMPARE(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }
}

void JobPropertiesTest::upDownButtons_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("after");
    // Each click moves 0.1 and stops at ±20.
    QTest::newRow("up from 19,9 reaches 20,0") << QByteArray("Left") << "19,9" << true << "20,0";
    QTest::newRow("up at 20,0 stays") << QByteArray("Left") << "20,0" << true << "20,0";
    QTest::newRow("down at -20,0 stays") << QByteArray("Left") << "-20,0" << false << "-20,0";
    // The unformatted "0" is read as 0, and one step down gives -0,1.
    QTest::newRow("down from 0 goes negative") << QByteArray("Top") << "0" << false << "-0,1";
    QTest::newRow("up from beyond the range is limited") << QByteArray("Top") << "25" << true << "20,0";
    // Text that is not a number counts as 0, so one step up gives 0,1.
    QTest::newRow("up from text that is no number") << QByteArray("Top") << "x" << true << "0,1";
}

void JobPropertiesTest::upDownButtons()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, before);
    QFETCH(bool, up);
    QFETCH(QString, after);
    auto dialog = ShownDialog();
    // The edit and its up-down control share a suffix, "edtLeft" with "udLeft", so one data column
    // names both.
    auto *edit = Control<QLineEdit>(*dialog, ("edt" + field).constData());
    auto *upDown = Control<TUpDown>(*dialog, ("ud" + field).constData());
    // setText does not go through leaving the field. The button reads the raw text as it stands.
    edit->setText(before);
    QTest::mouseClick(up ? upDown->UpButton() : upDown->DownButton(), Qt::LeftButton);
    QCOMPARE(edit->text(), after);
}

void JobPropertiesTest::profileWithoutDefaultPrinter()
{
    auto dialog = NewDialog();
    dialog->ShowJob(Job, Document, Form);
    auto *printers = Control<QComboBox>(*dialog, "cmbPrinterName");
    // The queues appear in the order CUPS lists them, which is name order.
    QCOMPARE(printers->count(), Queues.size());
    for (int index = 0; index < Queues.size(); ++index)
        QCOMPARE(printers->itemText(index), Queues[index]);
    // With no stored profile, no printer is selected and there are no trays to list.
    QCOMPARE(printers->currentIndex(), -1);
    QCOMPARE(Control<QComboBox>(*dialog, "cmbPaperSource")->count(), 0);
    QCOMPARE(Control<QLineEdit>(*dialog, "edtTop")->text(), QStringLiteral("0,0"));
    QVERIFY(Control<QCheckBox>(*dialog, "chkOCR")->isChecked());

    // Saving without a printer keeps printer values out of the store.
    Control<QLineEdit>(*dialog, "edtTop")->setText(QStringLiteral("5"));
    Click(*dialog, "btnSave");
    for (const QString &queue : Queues)
        QVERIFY(!KeyExists(ProfileKey + "\\" + queue.toStdString()));
}

void JobPropertiesTest::storedValuesAndPaperSource_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<int>("paperSource");
    QTest::addColumn<QString>("selected"); // empty: no bin selected
    // A stored 0 selects the queue's default tray, Tray 2 for the bins queue.
    QTest::newRow("0 selects the queue's default tray") << "Lumora_Bins" << 0 << "Tray 2";
    // The same 0 on the manual queue selects its saved default, the manual feed.
    QTest::newRow("0 follows the queue's saved default") << "Lumora_Manual" << 0 << "Manual Feed";
    QTest::newRow("a stored bin is selected") << "Lumora_Bins" << 256 << "Tray 1";
    // 999 matches none of the three trays, so nothing is selected.
    QTest::newRow("a bin the queue lacks selects nothing") << "Lumora_Bins" << 999 << "";
}

void JobPropertiesTest::storedValuesAndPaperSource()
{
    QFETCH(QString, printer);
    QFETCH(int, paperSource);
    QFETCH(QString, selected);
    TStoreAccess store;
    // Stores the printer as both the default and the printer whose values are set.
    store.Store(printer, printer, {3.5, -1.25, ushort(paperSource), 2, false});
    auto dialog = NewDialog();
    dialog->ShowJob(Job, Document, Form);
    QCOMPARE(Control<QComboBox>(*dialog, "cmbPrinterName")->currentText(), printer);
    auto *bins = Control<QComboBox>(*dialog, "cmbPaperSource");
    QCOMPARE(bins->count(), 3);
    QCOMPARE(bins->currentText(), selected);
    QCOMPARE(Control<QLineEdit>(*dialog, "edtTop")->text(), QStringLiteral("3,5"));
    // -1.25 is shown with one decimal as -1,3.
    QCOMPARE(Control<QLineEdit>(*dialog, "edtLeft")->text(), QStringLiteral("-1,3"));
    QCOMPARE(Control<QComboBox>(*dialog, "cmbOriantation")->currentIndex(), 2);
    QVERIFY(!Control<QCheckBox>(*dialog, "chkOCR")->isChecked());
    // Ticked because the shown printer is the profile's default.
    QVERIFY(Control<QCheckBox>(*dialog, "chkDefaultPrinter")->isChecked());

    // Saved unchanged, a bin the queue lacks is kept.
    Click(*dialog, "btnSave");
    // With a tray selected, saving stores that tray's item data: a stored 0 on the bins queue
    // becomes 257. With nothing selected, the stored 999 is written back unchanged.
    const ushort expected = selected.isEmpty() ? ushort(paperSource) : ushort(bins->currentData().toUInt());
    QCOMPARE(store.Read(printer).PaperSource, expected);
}

void JobPropertiesTest::queueWithoutBinsKeepsStoredPaperSource()
{
    TStoreAccess store;
    // The plain queue lists no trays, so its stored 257 has nothing in the box to match.
    store.Store(QStringLiteral("Lumora_Plain"), QStringLiteral("Lumora_Plain"), {0, 0, 257, 1, true});
    auto dialog = NewDialog();
    dialog->ShowJob(Job, Document, Form);
    QCOMPARE(Control<QComboBox>(*dialog, "cmbPrinterName")->currentText(), QStringLiteral("Lumora_Plain"));
    QCOMPARE(Control<QComboBox>(*dialog, "cmbPaperSource")->count(), 0);
    Control<QLineEdit>(*dialog, "edtTop")->setText(QStringLiteral("4,5"));
    Click(*dialog, "btnSave");
    const TValues stored = store.Read(QStringLiteral("Lumora_Plain"));
    // The paper source survives the save while the edited top offset, 4,5, is stored as 4.5.
    QCOMPARE(stored.PaperSource, ushort(257));
    QCOMPARE(stored.TopOffset, 4.5);
}

// The values typed for one printer give way to the next printer's stored values (or the defaults),
// and saving stores them under that printer.
void JobPropertiesTest::switchingPrinterAndSaving()
{
    TStoreAccess store;
    store.Store(QStringLiteral("Lumora_Bins"), QStringLiteral("Lumora_Bins"), {1, 2, 256, 0, true});
    // Both printers are stored with the bins queue as default. The manual queue has values of its
    // own to switch to.
    store.Store(QStringLiteral("Lumora_Bins"), QStringLiteral("Lumora_Manual"), {5, 6, 256, 2, false});
    auto dialog = ShownDialog();
    auto *top = Control<QLineEdit>(*dialog, "edtTop");
    // This typed 9 is never saved: switching printers replaces it.
    top->setText(QStringLiteral("9"));

    Choose(*Control<QComboBox>(*dialog, "cmbPrinterName"), QStringLiteral("Lumora_Manual"));
    QCOMPARE(top->text(), QStringLiteral("5,0"));
    QCOMPARE(Control<QComboBox>(*dialog, "cmbPaperSource")->currentText(), QStringLiteral("Tray 1"));
    QCOMPARE(Control<QComboBox>(*dialog, "cmbOriantation")->currentIndex(), 2);
    QVERIFY(!Control<QCheckBox>(*dialog, "chkOCR")->isChecked());
    // Unticked because the default is still the bins queue.
    QVERIFY(!Control<QCheckBox>(*dialog, "chkDefaultPrinter")->isChecked());

    // A printer without stored values: the defaults, under its own subkey once saved.
    Choose(*Control<QComboBox>(*dialog, "cmbPrinterName"), QStringLiteral("Lumora_Plain"));
    QCOMPARE(top->text(), QStringLiteral("0,0"));
    QVERIFY(Control<QCheckBox>(*dialog, "chkOCR")->isChecked());
    QCOMPARE(Control<QComboBox>(*dialog, "cmbPaperSource")->count(), 0);
    Choose(*Control<QComboBox>(*dialog, "cmbOriantation"), QStringLiteral("Liggande sidorientering"));
    Click(*dialog, "btnSave");
    // Saving also closes the dialog.
    QVERIFY(!dialog->isVisible());

    QString device;
    // The plain queue now has its own subkey, with DeviceName coming from the subkey.
    const TValues plain = store.Read(QStringLiteral("Lumora_Plain"), &device);
    QCOMPARE(device, QStringLiteral("Lumora_Plain"));
    QCOMPARE(plain.Oriantation, 2);
    QCOMPARE(plain.TopOffset, 0.0);
    QVERIFY(plain.UseOCRFont);
    const TValues manual = store.Read(QStringLiteral("Lumora_Manual"));
    // The manual queue keeps its stored 5. The 9 typed before switching was discarded.
    QCOMPARE(manual.TopOffset, 5.0);
    // The default box was never ticked, so the default printer stays the bins queue.
    QCOMPARE(store.Open()->DefaultPrinterName(), QStringLiteral("Lumora_Bins"));
}

void JobPropertiesTest::defaultPrinterBox_data()
{
    QTest::addColumn<QString>("printer");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("defaultPrinter");
    QTest::newRow("ticked for another printer makes it the default")
        << "Lumora_Manual" << true << "Lumora_Manual";
    QTest::newRow("unticked for another printer keeps the default")
        << "Lumora_Manual" << false << "Lumora_Bins";
    QTest::newRow("unticked for the default printer keeps it") << "Lumora_Bins" << false << "Lumora_Bins";
}

void JobPropertiesTest::defaultPrinterBox()
{
    QFETCH(QString, printer);
    QFETCH(bool, ticked);
    QFETCH(QString, defaultPrinter);
    TStoreAccess store;
    // Two printers with default values, the bins queue as default.
    store.Store(QStringLiteral("Lumora_Bins"), QStringLiteral("Lumora_Bins"), {});
    store.Store(QStringLiteral("Lumora_Bins"), QStringLiteral("Lumora_Manual"), {});
    auto dialog = ShownDialog();
    Choose(*Control<QComboBox>(*dialog, "cmbPrinterName"), printer);
    auto *box = Control<QCheckBox>(*dialog, "chkDefaultPrinter");
    // A click toggles the box, so it is clicked only when its state must change. The click lands
    // near the left edge, at half height.
    if (box->isChecked() != ticked)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    QCOMPARE(box->isChecked(), ticked);
    Click(*dialog, "btnSave");
    QCOMPARE(store.Open()->DefaultPrinterName(), defaultPrinter);
}

void JobPropertiesTest::deleteRemovesTheProfile()
{
    TStoreAccess store;
    store.Store(QStringLiteral("Lumora_Bins"), QStringLiteral("Lumora_Bins"), {1, 1, 256, 0, true});
    // Confirms the setup wrote the subkey, so the checks below show a real removal.
    QVERIFY(KeyExists(ProfileKey + "\\Lumora_Bins"));
    auto dialog = ShownDialog();
    Click(*dialog, "btnDelete");
    QVERIFY(!dialog->isVisible());
    // Nothing else was stored, so DeleteProfile removes the printer's subkey and then the profile
    // key.
    QVERIFY(!KeyExists(ProfileKey + "\\Lumora_Bins"));
    QVERIFY(!KeyExists(ProfileKey));
}

void JobPropertiesTest::cancelWritesNothing()
{
    TStoreAccess store;
    store.Store(QStringLiteral("Lumora_Bins"), QStringLiteral("Lumora_Bins"), {1, 1, 256, 0, true});
    // A snapshot of the stored profile, compared after cancelling.
    const std::string before = StoreText();
    auto dialog = ShownDialog();
    // The orientation goes into the profile at once, yet only a save stores it.
    Control<QLineEdit>(*dialog, "edtTop")->setText(QStringLiteral("8"));
    Choose(*Control<QComboBox>(*dialog, "cmbOriantation"), QStringLiteral("Liggande sidorientering"));
    Click(*dialog, "btnCancel");
    QVERIFY(!dialog->isVisible());
    // Byte-for-byte the same, although the orientation had already reached the in-memory profile.
    QCOMPARE(StoreText(), before);
}

// A queue whose description cannot be read: picked by the user, the error is shown and the dialog
// stays; as the job's default printer, ShowJob fails and the dialog is not to be shown.
void JobPropertiesTest::unreadableBins()
{
    const std::string broken = "Lumora_Broken";
    // The queue is created with a valid description. Its description file in the daemon's
    // directory is then overwritten with text that cannot be read as one.
    FDaemon->Admin({"-p", broken, "-v", "file:///dev/null", "-P", LUMORA_FIXTURES "/lumora-bins.ppd", "-E"});
    std::ofstream(FDaemon->Dir() + "/ppd/" + broken + ".ppd", std::ios::trunc) << "no description\n";
    struct TRemove
    {
        test::TCupsDaemon &Daemon;
        std::string Queue;
        // Removing the queue in a destructor happens even when a failed check returns early, so
        // later tests still see only the three queues.
        ~TRemove() { Daemon.Admin({"-x", Queue}); }
    } remove {*FDaemon, broken};

    {
        // This dialog is destroyed at the end of the block, before the second dialog is created.
        auto dialog = ShownDialog();
        Choose(*Control<QComboBox>(*dialog, "cmbPrinterName"), QString::fromStdString(broken));
        // Exactly one error is recorded for the unreadable description, and no trays are listed.
        QCOMPARE(FServices.Errors, (std::vector<std::string> {"DevCap Error"}));
        QVERIFY(dialog->isVisible());
        QCOMPARE(Control<QComboBox>(*dialog, "cmbPaperSource")->count(), 0);
    }

    TStoreAccess store;
    store.Store(QString::fromStdString(broken), QString::fromStdString(broken), {});
    auto dialog = NewDialog();
    // With the broken queue as the stored default, ShowJob throws EPrinter carrying the same
    // message.
    QCOMPARE(test::ErrorMessageOf<EPrinter>([&] { dialog->ShowJob(Job, Document, Form); }),
        std::string("DevCap Error"));
    // Refreshed after the failed ShowJob, ahead of cleanup's check that the current printer is the
    // plain queue again.
    FPrinter->Refresh();
}

void JobPropertiesTest::formLibraryPathIsPersisted()
{
    {
        TSettingsStore settings;
        QVERIFY(settings.OpenKey(BaseKey + "\\JobProperties\\FormLibraryPath", true));
        // The caption is written under the dialog's own key, apart from any job profile.
        settings.WriteString("Caption", "/srv/blanketter");
    }
    {
        auto dialog = NewDialog();
        auto *path = Control<TLabel>(*dialog, "FormLibraryPath");
        QCOMPARE(path->Caption(), QStringLiteral("/srv/blanketter"));
        // The new caption is stored when the dialog is destroyed at the end of this block.
        path->SetCaption(QStringLiteral("/srv/formulär"));
    }
    TSettingsStore settings;
    QVERIFY(settings.OpenKeyReadOnly(BaseKey + "\\JobProperties\\FormLibraryPath"));
    // Read back through a separate store. The non-ASCII letter survives the round trip.
    QCOMPARE(QString::fromStdString(settings.ReadString("Caption")), QStringLiteral("/srv/formulär"));
}

void JobPropertiesTest::screenshot()
{
    TStoreAccess store;
    // Stored values, so the picture shows a selected printer and filled-in fields.
    store.Store(QStringLiteral("Lumora_Bins"), QStringLiteral("Lumora_Bins"), {2.5, -1, 0, 1, true});
    auto dialog = ShownDialog();
    // The directory comes from a build-time macro and is created if missing.
    QVERIFY(QDir().mkpath(QStringLiteral(LUMORA_SHOT_DIR)));
    const QString file = QStringLiteral(LUMORA_SHOT_DIR "/jobproperties.png");
    QVERIFY(dialog->grab().save(file));
    QVERIFY(QFile::exists(file));
}

// Creates the Qt application object the widgets need and runs every private slot.
QTEST_MAIN(JobPropertiesTest)
#include "jobproperties_test.moc"
