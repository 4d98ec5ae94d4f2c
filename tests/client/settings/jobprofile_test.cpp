// Job profiles and their printer profiles against the real settings store file.
#include "client/settings/JobProfile.h"

#include "common/persistence/csPropertySaver.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using namespace lumora;

namespace {

// The root key that the saver configured in TSaverOwner writes under. KeyBlock prefixes it with
// HKEY_CURRENT_USER to match the section headers of the store file.
const std::string BaseKey = "\\Software\\BRASTA\\GUI\\Lumora";

// Converts to QString so store text and names are compared as QString values in QCOMPARE.
QString Q(const std::string &text)
{
    return QString::fromStdString(text);
}

// Reads the whole store file. A missing file, as after init removes it, gives an empty string
// rather than a failure.
std::string StoreText()
{
    QFile file(Q(TSettingsStore::DefaultFileName()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// The lines of one key block of the store file, header line included, up to the blank line after it.
std::string KeyBlock(const std::string &key)
{
    const std::string text = StoreText();
    // The header is matched including its closing "]\n". A parent key therefore never matches a
    // subkey's header: "…-STD]\n" does not occur inside "…-STD\\Bins]\n".
    const std::string header = "[HKEY_CURRENT_USER" + BaseKey + "\\" + key + "]\n";
    const std::size_t start = text.find(header);
    if (start == std::string::npos)
        return {};
    // The length runs to the first "\n\n" after the header, plus one. If the blank line starts 99
    // characters after the header, the 100 characters taken end with the newline of the last value
    // line, leaving out the blank line.
    return text.substr(start, text.find("\n\n", start) - start + 1);
}

// A new store object on each call reads the file as it stands now, after whatever the profile just
// saved or deleted.
bool KeyExists(const std::string &key)
{
    TSettingsStore store;
    return store.KeyExists(BaseKey + "\\" + key);
}

// Writes raw strings straight into the store, bypassing TJobProfile. This lets a test set up
// stored states, including unconvertible or unrelated values, that the load paths must cope with.
void WriteStored(const std::string &key, const std::vector<std::pair<std::string, std::string>> &values)
{
    TSettingsStore store;
    // The true argument lets OpenKey create the key when it is missing.
    QVERIFY(store.OpenKey(BaseKey + "\\" + key, true));
    for (const auto &[name, value] : values)
        store.WriteString(name, value);
}

// The window whose saver the profiles go through.
class TSaverOwner
{
public:
    // The saver is created with FOwner as its owner. Destroying a TSaverOwner takes the saver with
    // it, which withoutSaverNothingIsStored relies on.
    TSaverOwner()
    {
        FOwner.setObjectName("PrintFilesForm");
        Saver = new TcsPropertySaver(&FOwner);
        // Company, family and name together give the path that BaseKey spells out. The expected
        // key headers in storedLayout depend on these three values.
        Saver->SetAppCompany("BRASTA");
        Saver->SetAppFamily("GUI");
        Saver->SetAppName("Lumora");
    }

    // A profile as the print paths create one: with this saver, opened for a document.
    std::unique_ptr<TJobProfile> Open(const QString &job, const QString &document, const QString &form)
    {
        auto profile = std::make_unique<TJobProfile>();
        // The saver must be set before OpenProfile. Without one, OpenProfile leaves the name empty
        // and loads nothing, as withoutSaverNothingIsStored shows.
        profile->SetSaver(Saver);
        profile->OpenProfile(job, document, form);
        return profile;
    }

    // Not owned by this class; FOwner owns it.
    TcsPropertySaver *Saver = nullptr;

private:
    QObject FOwner;
};

} // namespace

class JobProfileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void profileNameOfADocument_data();
    void profileNameOfADocument();
    void storedLayout();
    void offsetsUseTheUserDecimalSeparator();
    void networkPrinterSubkey();
    void defaultPrinterFallback_data();
    void defaultPrinterFallback();
    void deleteProfile_data();
    void deleteProfile();
    void isEmpty_data();
    void isEmpty();
    void resetKeepsDeleteAutoSaveAndStoragePath();
    void withoutSaverNothingIsStored();
    void unconvertibleValueStopsTheLoad();

private:
    // Serves as the configuration home for the whole run and is removed with the test object.
    QTemporaryDir FConfig;
};

void JobProfileTest::initTestCase()
{
    QVERIFY(FConfig.isValid());
    // Set before any store is opened, so the store file the tests read and write lives in the
    // temporary directory.
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
}

void JobProfileTest::init()
{
    // Each test starts without a store file. KeyExists and StoreText then see only what that test
    // wrote.
    QFile::remove(Q(TSettingsStore::DefaultFileName()));
}

void JobProfileTest::profileNameOfADocument_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    // Blanks and tabs are trimmed at both ends of each field, and the fields are joined with "-".
    QTest::newRow("padded fields are trimmed at both ends") << "  FAKTURA   "
                                                            << "QPRINT    "
                                                            << "\tSTD"
                                                            << "FAKTURA-QPRINT-STD";
    // The backslash in the document field stays in the name as it is.
    QTest::newRow("inner blanks and case are kept, nothing escaped") << "Order list"
                                                                     << "q\\print"
                                                                     << "std"
                                                                     << "Order list-q\\print-std";
    // An empty field and an all-blank field both trim to nothing, leaving "-QPRINT-".
    QTest::newRow("empty fields still give both separators") << ""
                                                             << "QPRINT"
                                                             << "   "
                                                             << "-QPRINT-";
}

// The three raw fields go through OpenProfile unchanged, so the expected name shows exactly what
// ProfileName makes of them.
void JobProfileTest::profileNameOfADocument()
{
    QFETCH(QString, job);
    QFETCH(QString, document);
    QFETCH(QString, form);
    QFETCH(QString, name);
    TSaverOwner owner;
    auto profile = owner.Open(job, document, form);
    QCOMPARE(profile->ProfileName(), name);

    // Saving and then opening a fresh profile with the same raw fields finds the stored form name
    // again, so the computed name is also the key that SaveProfile writes and OpenProfile reads.
    profile->SetPrintFormName("BLANKETT");
    profile->SaveProfile();
    QVERIFY2(KeyExists(name.toStdString()), "the profile is stored under its name");
    QCOMPARE(owner.Open(job, document, form)->PrintFormName(), QString("BLANKETT"));
}

void JobProfileTest::storedLayout()
{
    TSaverOwner owner;
    auto profile = owner.Open("FAKTURA", "QPRINT", "STD");
    // SelectPrinter returns the trimmed printer name and makes that printer's profile current. The
    // same name then becomes the default printer.
    profile->SetDefaultPrinterName(profile->SelectPrinter("Lumora_Bins"));
    profile->SetPrintFormName("Faktura A4");
    profile->SetAutoSave(true);
    profile->SetDeleteAutoSave(true);
    profile->SetStorageFormat(sfPdf);
    profile->SetStoragePath("/srv/arkiv");
    TJobPrinterProfile &printer = profile->PrinterProfile();
    printer.SetDeviceName("Lumora_Bins");
    printer.SetUseOCRFont(false);
    printer.SetLeftOffset(2.5);
    printer.SetTopOffset(-1.25);
    printer.SetPaperSource(258);
    printer.SetOriantation(2);
    profile->SaveProfile();

    // The profile key holds its values in name order, with booleans as TRUE/FALSE and sfPdf as its
    // number 2. AutoPrint and DeleteAutoPrint are written even though this test never set them.
    QCOMPARE(Q(KeyBlock("FAKTURA-QPRINT-STD")),
        Q("[HKEY_CURRENT_USER\\Software\\BRASTA\\GUI\\Lumora\\FAKTURA-QPRINT-STD]\n"
          "\"AutoPrint\"=\"FALSE\"\n"
          "\"AutoSave\"=\"TRUE\"\n"
          "\"DefaultPrinterName\"=\"Lumora_Bins\"\n"
          "\"DeleteAutoPrint\"=\"FALSE\"\n"
          "\"DeleteAutoSave\"=\"TRUE\"\n"
          "\"PrintFormName\"=\"Faktura A4\"\n"
          "\"StorageFormat\"=\"2\"\n"
          "\"StoragePath\"=\"/srv/arkiv\"\n"));
    // The printer's values sit in a subkey named after the device. DeviceName itself is not among
    // the values: the subkey name carries it.
    QCOMPARE(Q(KeyBlock("FAKTURA-QPRINT-STD\\Lumora_Bins")),
        Q("[HKEY_CURRENT_USER\\Software\\BRASTA\\GUI\\Lumora\\FAKTURA-QPRINT-STD\\Lumora_Bins]\n"
          "\"LeftOffset\"=\"2.5\"\n"
          "\"Oriantation\"=\"2\"\n"
          "\"PaperSource\"=\"258\"\n"
          "\"TopOffset\"=\"-1.25\"\n"
          "\"UseOCRFont\"=\"FALSE\"\n"));

    // On reopening, the stored DefaultPrinterName picks the subkey. That is how DeviceName and the
    // offsets come back.
    auto loaded = owner.Open("FAKTURA", "QPRINT", "STD");
    QCOMPARE(loaded->DefaultPrinterName(), QString("Lumora_Bins"));
    QCOMPARE(loaded->PrintFormName(), QString("Faktura A4"));
    QVERIFY(loaded->AutoSave());
    QVERIFY(loaded->DeleteAutoSave());
    QCOMPARE(loaded->StorageFormat(), sfPdf);
    QCOMPARE(loaded->StoragePath(), QString("/srv/arkiv"));
    const TJobPrinterProfile &loadedPrinter = loaded->PrinterProfile();
    QCOMPARE(loadedPrinter.DeviceName(), QString("Lumora_Bins"));
    QVERIFY(!loadedPrinter.UseOCRFont());
    QCOMPARE(loadedPrinter.LeftOffset(), 2.5);
    QCOMPARE(loadedPrinter.TopOffset(), -1.25);
    QCOMPARE(loadedPrinter.PaperSource(), ushort(258));
    QCOMPARE(loadedPrinter.Oriantation(), 2);
}

void JobProfileTest::offsetsUseTheUserDecimalSeparator()
{
    // FormatSettings is global, so it is saved here. It is restored before any check, so a failed
    // check, which returns from the slot early, cannot leave the comma separator set for later
    // tests.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = ",";
    TSaverOwner owner;
    auto profile = owner.Open("JOB", "DOC", "STD");
    profile->SelectPrinter("P1");
    profile->PrinterProfile().SetDeviceName("P1");
    profile->PrinterProfile().SetTopOffset(0.75);
    profile->SaveProfile();
    const std::string block = KeyBlock("JOB-DOC-STD\\P1");
    // The value is loaded while the comma separator is still set: "0,75" is parsed back with the
    // same separator it was written with.
    const double loaded = owner.Open("JOB", "DOC", "STD")->PrinterProfile().TopOffset();
    FormatSettings = saved;
    QVERIFY2(block.find("\"TopOffset\"=\"0,75\"\n") != std::string::npos, block.c_str());
    QCOMPARE(loaded, 0.75);
}

void JobProfileTest::networkPrinterSubkey()
{
    // SubkeyName trims the name and turns each backslash into '@'. The two leading backslashes and
    // the one after srv give "@@srv@lp1".
    QCOMPARE(TJobPrinterProfile::SubkeyName("  \\\\srv\\lp1 "), QString("@@srv@lp1"));

    TSaverOwner owner;
    auto profile = owner.Open("FAKTURA", "QPRINT", "STD");
    // The returned name is trimmed but keeps its backslashes. Only the subkey name replaces them.
    const QString printer = profile->SelectPrinter(" \\\\srv\\lp1  ");
    QCOMPARE(printer, QString("\\\\srv\\lp1"));
    QVERIFY2(
        profile->PrinterProfile().DeviceName().isEmpty(), "a printer without stored values has no device");
    profile->SetDefaultPrinterName(printer);
    profile->PrinterProfile().SetDeviceName(printer);
    profile->PrinterProfile().SetPaperSource(7);
    profile->SaveProfile();
    QVERIFY(KeyExists("FAKTURA-QPRINT-STD\\@@srv@lp1"));
    // Each backslash in the stored value is doubled in the file, so the two-backslash prefix
    // appears as four.
    QVERIFY2(KeyBlock("FAKTURA-QPRINT-STD").find("\"DefaultPrinterName\"=\"\\\\\\\\srv\\\\lp1\"")
            != std::string::npos,
        "the printer name itself is stored, its backslashes escaped as the file format does");

    auto loaded = owner.Open("FAKTURA", "QPRINT", "STD");
    QCOMPARE(loaded->DefaultPrinterName(), printer);
    QCOMPARE(loaded->PrinterProfile().PaperSource(), ushort(7));
    // DeleteProfile computes the printer's subkey with the same '@' mapping.
    loaded->DeleteProfile();
    QVERIFY2(!KeyExists("FAKTURA-QPRINT-STD\\@@srv@lp1"), "DeleteProfile removes the same subkey");
    QVERIFY2(!KeyExists("FAKTURA-QPRINT-STD"), "nothing else was set, so the profile goes too");
}

void JobProfileTest::defaultPrinterFallback_data()
{
    QTest::addColumn<QString>("storedDefault");
    QTest::addColumn<QString>("defaultPrinter");
    QTest::addColumn<int>("paperSource");
    // Subkey C holds values, so the stored default stands and its paper source 3 is loaded.
    QTest::newRow("a default printer with stored values is kept") << "C"
                                                                  << "C" << 3;
    // There is no subkey named Gone. The first subkey in name order, B, becomes both the default
    // printer and the loaded device.
    QTest::newRow("a default printer without values falls back to the first subkey") << "Gone"
                                                                                     << "B" << 2;
    QTest::newRow("no default printer takes the first subkey") << ""
                                                               << "B" << 2;
    // A subkey containing only a value the profile does not read is skipped like a missing one.
    QTest::newRow("a subkey holding none of our values counts as no values") << "Empty"
                                                                             << "B" << 2;
}

void JobProfileTest::defaultPrinterFallback()
{
    QFETCH(QString, storedDefault);
    QFETCH(QString, defaultPrinter);
    QFETCH(int, paperSource);
    // The profile key holds only DefaultPrinterName. Whatever comes back for the default printer
    // is decided by the subkeys alone.
    WriteStored("JOB-DOC-STD", {{"DefaultPrinterName", storedDefault.toStdString()}});
    WriteStored("JOB-DOC-STD\\B", {{"PaperSource", "2"}});
    WriteStored("JOB-DOC-STD\\C", {{"PaperSource", "3"}});
    WriteStored("JOB-DOC-STD\\Empty", {{"Unrelated", "1"}});

    TSaverOwner owner;
    auto profile = owner.Open("JOB", "DOC", "STD");
    QCOMPARE(profile->DefaultPrinterName(), defaultPrinter);
    // The fallback also loads the chosen printer's values, so DeviceName and PaperSource follow
    // the default name.
    QCOMPARE(profile->PrinterProfile().DeviceName(), defaultPrinter);
    QCOMPARE(int(profile->PrinterProfile().PaperSource()), paperSource);
}

void JobProfileTest::deleteProfile_data()
{
    QTest::addColumn<bool>("otherPrinter");
    QTest::addColumn<QString>("printFormName");
    QTest::addColumn<bool>("profileKeyRemains");
    // The profile key holds only the default printer, an empty form name and AutoSave FALSE. After
    // the P1 subkey goes, nothing is left to keep the key.
    QTest::newRow("the only printer of an otherwise empty profile removes the key") << false << "" << false;
    QTest::newRow("another printer subkey keeps the key") << true << "" << true;
    QTest::newRow("other settings keep the key") << false << "BLANKETT" << true;
}

void JobProfileTest::deleteProfile()
{
    QFETCH(bool, otherPrinter);
    QFETCH(QString, printFormName);
    QFETCH(bool, profileKeyRemains);
    // PrintFormName is written even when empty, so whether the key stays depends on the value and
    // not on its presence.
    WriteStored("JOB-DOC-STD",
        {{"DefaultPrinterName", "P1"}, {"PrintFormName", printFormName.toStdString()},
            {"AutoSave", "FALSE"}});
    WriteStored("JOB-DOC-STD\\P1", {{"TopOffset", "4"}});
    if (otherPrinter)
        WriteStored("JOB-DOC-STD\\P2", {{"TopOffset", "5"}});

    TSaverOwner owner;
    auto profile = owner.Open("JOB", "DOC", "STD");
    // P1 is loaded as the default printer, so DeleteProfile works on P1's subkey.
    QCOMPARE(profile->PrinterProfile().DeviceName(), QString("P1"));
    profile->DeleteProfile();
    QVERIFY2(!KeyExists("JOB-DOC-STD\\P1"), "the printer's subkey is always deleted");
    QCOMPARE(KeyExists("JOB-DOC-STD"), profileKeyRemains);
    // In memory the default printer is cleared and the printer profile emptied.
    QCOMPARE(profile->DefaultPrinterName(), QString());
    QVERIFY(profile->PrinterProfile().IsEmpty());
    if (otherPrinter) {
        QVERIFY(KeyExists("JOB-DOC-STD\\P2"));
        // When the key remains, the file still names P1 as the default, although P1's subkey is
        // gone.
        QVERIFY2(KeyBlock("JOB-DOC-STD").find("\"DefaultPrinterName\"=\"P1\"") != std::string::npos,
            "the cleared default printer is not written back");
    }
}

void JobProfileTest::isEmpty_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("empty");
    QTest::newRow("a new profile") << "" << true;
    // Orientation 2 alone does not make the profile count as non-empty.
    QTest::newRow("only Oriantation 2 is still empty") << "Oriantation" << true;
    QTest::newRow("DeleteAutoSave is not looked at") << "DeleteAutoSave" << true;
    QTest::newRow("StorageFormat is not looked at") << "StorageFormat" << true;
    QTest::newRow("StoragePath is not looked at") << "StoragePath" << true;
    QTest::newRow("AutoPrint") << "AutoPrint" << false;
    QTest::newRow("DeleteAutoPrint") << "DeleteAutoPrint" << false;
    QTest::newRow("AutoSave") << "AutoSave" << false;
    QTest::newRow("PrintFormName") << "PrintFormName" << false;
    QTest::newRow("DefaultPrinterName") << "DefaultPrinterName" << false;
    QTest::newRow("a printer device") << "DeviceName" << false;
    // UseOCRFont starts out true, so switching it off is a change.
    QTest::newRow("the OCR font off") << "UseOCRFont" << false;
    QTest::newRow("a left offset") << "LeftOffset" << false;
    // Any nonzero offset counts, however small: IsEmpty allows no tolerance.
    QTest::newRow("a tiny top offset") << "TopOffset" << false;
    QTest::newRow("a paper source") << "PaperSource" << false;
}

void JobProfileTest::isEmpty()
{
    QFETCH(QString, change);
    QFETCH(bool, empty);
    // IsEmpty works on the in-memory values alone. This profile has no saver and was never opened.
    TJobProfile profile;
    TJobPrinterProfile &printer = profile.PrinterProfile();
    if (change == "Oriantation")
        printer.SetOriantation(2);
    else if (change == "DeleteAutoSave")
        profile.SetDeleteAutoSave(true);
    else if (change == "StorageFormat")
        profile.SetStorageFormat(sfText);
    else if (change == "StoragePath")
        profile.SetStoragePath("/tmp");
    else if (change == "AutoPrint")
        profile.SetAutoPrint(true);
    else if (change == "DeleteAutoPrint")
        profile.SetDeleteAutoPrint(true);
    else if (change == "AutoSave")
        profile.SetAutoSave(true);
    else if (change == "PrintFormName")
        profile.SetPrintFormName("X");
    else if (change == "DefaultPrinterName")
        profile.SetDefaultPrinterName("P1");
    else if (change == "DeviceName")
        printer.SetDeviceName("P1");
    else if (change == "UseOCRFont")
        printer.SetUseOCRFont(false);
    else if (change == "LeftOffset")
        printer.SetLeftOffset(-3);
    else if (change == "TopOffset")
        printer.SetTopOffset(1e-9);
    else if (change == "PaperSource")
        printer.SetPaperSource(1);
    QCOMPARE(profile.IsEmpty(), empty);
}

void JobProfileTest::resetKeepsDeleteAutoSaveAndStoragePath()
{
    TJobProfile profile;
    profile.SetDefaultPrinterName("P1");
    profile.SetPrintFormName("X");
    profile.SetAutoPrint(true);
    profile.SetDeleteAutoPrint(true);
    profile.SetAutoSave(true);
    profile.SetDeleteAutoSave(true);
    profile.SetStorageFormat(sfPdf);
    profile.SetStoragePath("/srv");
    profile.PrinterProfile().SetDeviceName("P1");
    profile.PrinterProfile().SetOriantation(1);
    profile.PrinterProfile().SetUseOCRFont(false);
    // ResetProfile clears every value that IsEmpty looks at. It sets StorageFormat back to sfSpool
    // and orientation to 0, but keeps DeleteAutoSave and StoragePath as they were.
    profile.ResetProfile();
    QVERIFY(profile.IsEmpty());
    QCOMPARE(profile.StorageFormat(), sfSpool);
    QCOMPARE(profile.PrinterProfile().Oriantation(), 0);
    QVERIFY(profile.DeleteAutoSave());
    QCOMPARE(profile.StoragePath(), QString("/srv"));
}

void JobProfileTest::withoutSaverNothingIsStored()
{
    WriteStored("JOB-DOC-STD", {{"PrintFormName", "STORED"}});
    WriteStored("JOB-DOC-STD\\P1", {{"TopOffset", "4"}});
    // A snapshot of the file. Every call below must leave it unchanged byte for byte.
    const std::string before = StoreText();

    TJobProfile profile;
    // Without a saver, OpenProfile builds no name and loads no stored values.
    profile.OpenProfile("JOB", "DOC", "STD");
    QCOMPARE(profile.ProfileName(), QString());
    QCOMPARE(profile.PrintFormName(), QString());
    profile.SetAutoPrint(true);
    // LoadProfile still resets the in-memory values, which clears the AutoPrint set just before.
    profile.LoadProfile("JOB-DOC-STD");
    QVERIFY2(!profile.AutoPrint(), "LoadProfile resets even without a saver");
    QCOMPARE(profile.PrintFormName(), QString());
    // With no saver, selecting a printer loads nothing, so the device stays empty.
    profile.SelectPrinter("P1");
    QCOMPARE(profile.PrinterProfile().DeviceName(), QString());
    profile.PrinterProfile().SetDeviceName("P1");
    profile.SaveProfile();
    profile.DeleteProfile();
    QCOMPARE(Q(StoreText()), Q(before));

    // A saver that went away counts as none.
    auto owner = std::make_unique<TSaverOwner>();
    profile.SetSaver(owner->Saver);
    // Destroying the owner destroys the saver. The profile then reports no saver rather than
    // keeping the old pointer.
    owner.reset();
    QCOMPARE(profile.Saver(), nullptr);
}

void JobProfileTest::unconvertibleValueStopsTheLoad()
{
    WriteStored("JOB-DOC-STD", {{"DefaultPrinterName", "P1"}});
    WriteStored("JOB-DOC-STD\\P1", {{"LeftOffset", "abc"}, {"PaperSource", "5"}});
    TSaverOwner owner;
    // The profile is built here rather than through TSaverOwner::Open. The exception from
    // OpenProfile is caught in this function, and the profile still exists afterwards to be
    // checked.
    auto profile = std::make_unique<TJobProfile>();
    profile->SetSaver(owner.Saver);
    std::string message;
    try {
        // Loading the P1 subkey meets LeftOffset "abc" and throws EConvertError.
        profile->OpenProfile("JOB", "DOC", "STD");
    } catch (const EConvertError &error) {
        message = error.what();
    }
    QCOMPARE(Q(message), QString("'abc' is not a valid floating point value"));
    // PaperSource stays 0: the exception ended the load before the stored 5 was applied.
    QCOMPARE(profile->PrinterProfile().PaperSource(), ushort(0));
}

// Creates the Qt application object and runs every private slot as a test.
QTEST_MAIN(JobProfileTest)
#include "jobprofile_test.moc"
