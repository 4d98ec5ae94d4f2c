/*
 * Tests the property saver: which properties an object publishes, how each kind of property is
 * written to text and read back, and how a window's selected properties, its components and
 * free-standing objects are kept in the settings store or in an INI file. initTestCase points
 * XDG_CONFIG_HOME at a temporary directory, and init deletes the store file before each test, so
 * every test starts with nothing stored. The helpers read the store file back as text: blocks
 * headed by an HKEY_CURRENT_USER path, each with one quoted name and value per line. TQueueForm is
 * the window most tests use, and the tests switch off its automatic load and store when they only
 * need explicit calls.
 */
#include "common/persistence/csPropertySaver.h"

#include "platform/core/AppServices.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/SettingsStore.h"
#include "platform/core/StringList.h"

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace lumora;

namespace {

// The root the saver uses once ConfigureLumora has set its three names, which are this path's last
// three parts in order; every section a test writes or checks lies below it.
const std::string BaseKey = "\\Software\\BRASTA\\GUI\\Lumora";

QString Q(const std::string &text)
{
    return QString::fromStdString(text);
}

// A file that cannot be opened reads as empty text, so a store that was never written looks empty
// rather than failing the test.
std::string ReadFileText(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

std::string StoreText()
{
    return ReadFileText(Q(TSettingsStore::DefaultFileName()));
}

// The lines of one key block of the store file, header line included, up to the blank line after it.
std::string KeyBlock(const std::string &keyPath)
{
    const std::string text = StoreText();
    const std::string header = "[HKEY_CURRENT_USER" + keyPath + "]\n";
    const std::size_t start = text.find(header);
    if (start == std::string::npos)
        return {};
    // The length runs one character past the end of the line before the blank line, so the block
    // keeps its final newline and the expected texts end in "\n".
    return text.substr(start, text.find("\n\n", start) - start + 1);
}

// Opens the key under BaseKey, creating it and any missing parents along the way, then writes one
// value; QVERIFY returns from this helper if the key cannot be opened.
void WriteStored(const std::string &section, const std::string &name, const std::string &value)
{
    TSettingsStore store;
    QVERIFY(store.OpenKey(BaseKey + "\\" + section, true));
    store.WriteString(name, value);
}

bool KeyExists(const std::string &section)
{
    TSettingsStore store;
    return store.KeyExists(BaseKey + "\\" + section);
}

// These names must match BaseKey, or the tests would read and write one path while the saver used
// another.
void ConfigureLumora(TcsPropertySaver &saver)
{
    saver.SetAppCompany("BRASTA");
    saver.SetAppFamily("GUI");
    saver.SetAppName("Lumora");
}

// Collects what the platform would show the user.
class TRecordingServices : public IAppServices
{
public:
    // Records each message instead of showing it, so a test can check exactly what reached the
    // user.
    void ShowError(const std::string &message) override { Errors.push_back(message); }
    std::vector<std::string> Errors;
};

} // namespace

// Every kind of property the text forms know, and some they do not.
class TKinds : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Count MEMBER Count)
    Q_PROPERTY(uint Size MEMBER Size)
    Q_PROPERTY(short Small MEMBER Small)
    Q_PROPERTY(ushort Bin MEMBER Bin)
    Q_PROPERTY(char Letter MEMBER Letter)
    Q_PROPERTY(bool Flag MEMBER Flag)
    Q_PROPERTY(double Offset MEMBER Offset)
    Q_PROPERTY(float Ratio MEMBER Ratio)
    Q_PROPERTY(QString Text MEMBER Text)
    Q_PROPERTY(TMode Mode MEMBER Mode)
    Q_PROPERTY(TOptions Options READ GetOptions WRITE SetOptions)
    Q_PROPERTY(qlonglong Big MEMBER Big)
    Q_PROPERTY(QStringList Lines MEMBER Lines)
    Q_PROPERTY(QColor Color MEMBER Color)
    Q_PROPERTY(QCursor Cursor MEMBER Cursor)
    Q_PROPERTY(int ReadOnly READ ReadOnly)

public:
    // An enumeration is stored as its ordinal, and a name such as "second" is refused.
    enum TMode { mdFirst, mdSecond, mdThird };
    Q_ENUM(TMode)
    enum TOption { opOne = 1, opTwo = 2 };
    // Flags, 64-bit integers and string lists have no text form: they are written as empty text,
    // and loading leaves them unchanged.
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

    int ReadOnly() const { return 7; }
    // Options goes through a getter and a setter rather than MEMBER, yet it is still published.
    TOptions GetOptions() const { return Options; }
    void SetOptions(TOptions value) { Options = value; }

    // These defaults are the values the tests compare against: Count 5 as the text before a failed
    // conversion, Options opOne and Big 9 as values a load must not touch.
    int Count = 5;
    uint Size = 0;
    short Small = 0;
    ushort Bin = 0;
    char Letter = 'a';
    bool Flag = false;
    double Offset = 0;
    float Ratio = 0;
    QString Text = "before";
    TMode Mode = mdFirst;
    TOptions Options = opOne;
    qlonglong Big = 9;
    QStringList Lines = {"kept"};
    QColor Color = Qt::black;
    QCursor Cursor;
};

// A persistent object of the kind the user parameters are.
class TSampleSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString PrinterName MEMBER PrinterName)
    Q_PROPERTY(QString FontName MEMBER FontName)
    Q_PROPERTY(bool AutoPrint MEMBER AutoPrint)

public:
    // StoreObject writes these properties sorted by name, not in declaration order: AutoPrint,
    // FontName, PrinterName.
    QString PrinterName;
    QString FontName;
    bool AutoPrint = false;
};

// The print queue window: its own creation code places it, the saver then restores what was stored.
class TQueueForm : public TForm
{
    Q_OBJECT

public:
    // The object name is both the section name and the prefix of each item list entry. The fixed
    // screen size source lets the placement checks run the same on any display.
    explicit TQueueForm(QSize screen = {1920, 1080},
        TcsPropertySaver::TcsAutoLoad autoLoad = TcsPropertySaver::alOnCreate,
        TcsPropertySaver::TcsAutoSave autoStore = TcsPropertySaver::asOnDestroy)
    {
        setObjectName("PrintFilesForm");
        Saver = new TcsPropertySaver(this);
        Saver->setObjectName("PropertySaver");
        ConfigureLumora(*Saver);
        Saver->SetAutoLoad(autoLoad);
        Saver->SetAutoStore(autoStore);
        Saver->SetItemList(
            {"PrintFilesForm.Height", "PrintFilesForm.Left", "PrintFilesForm.Top", "PrintFilesForm.Width"});
        Saver->SetScreenSizeSource([screen] { return screen; });
    }

    TcsPropertySaver *Saver = nullptr;
    QRect GeometryAtOwnCreate;
    int OwnCloses = 0;

protected:
    // The position seen here shows whether a load has already run. The move and resize give the
    // geometry a window has when nothing was stored: 10, 20, 770 × 600.
    void DoOnFormCreate() override
    {
        GeometryAtOwnCreate = QRect(Left(), Top(), Width(), Height());
        move(10, 20);
        resize(770, 600);
    }
    // Counts the window's own close handling, so the tests can check that it still runs when the
    // saver stores on closing.
    void DoOnFormClose(TCloseAction &) override { ++OwnCloses; }
};

// A check box that publishes its state, as the saver's components do.
class TOptionBox : public QCheckBox
{
    Q_OBJECT
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)

public:
    using QCheckBox::QCheckBox;
};

// QAction's checked state is published under the same name as the check box's, so a single
// "Checked" item list entry selects both.
class TToggleAction : public QAction
{
    Q_OBJECT
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)

public:
    using QAction::QAction;
};

class PropertySaverTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void publishedPropertiesAreOurOwnSortedByName();
    void textFormsOfEveryKind();
    void textFormsUseTheUserDecimalSeparator();
    void conversionErrors();

    void queueWindowGeometrySurvivesDestructionAndCreation();
    void loadedWindowIsMovedOntoTheScreen();
    void listEntriesSelectByPropertyClassNameOrForm();
    void lowerCaseCaptionSelectsEveryCaption();
    void storedTextsThatChangeNothing();
    void invalidIntegerStopsTheLoad();
    void failingAutomaticLoadIsReportedAndStoreStillRuns();
    void autoLoadAndAutoStorePoints();
    void onStoreRunsBeforeWritingAndOnLoadedAfterReading();
    void subkeyThatCannotBeCreatedFailsTheStore();

    void handlersRunAfterEachLoadedProperty();
    void failingHandlerIsSwallowed();

    void objectSections();
    void deleteObject();
    void objectStoredAndKeyNames();

    void iniStorageMakesAppNameAFileName();
    void iniStorageInTheSettingsFolder();

private:
    QTemporaryDir FConfig;
};

// Set before any test runs, so the settings folder that the INI storage uses lies inside the
// temporary directory.
void PropertySaverTest::initTestCase()
{
    QVERIFY(FConfig.isValid());
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
}

// Without this, values stored by one test would be loaded by the next.
void PropertySaverTest::init()
{
    QFile::remove(Q(TSettingsStore::DefaultFileName()));
}

// Some tests install a services object that lives on their own stack, so the global pointer must
// not outlive the test.
void PropertySaverTest::cleanup()
{
    SetAppServices(nullptr);
}

// Only properties a class declares itself are published, sorted by name; QObject's objectName and
// the read-only ReadOnly are left out.
void PropertySaverTest::publishedPropertiesAreOurOwnSortedByName()
{
    auto names = [](const QObject &object) {
        QStringList result;
        for (const QMetaProperty &property : PublishedProperties(object))
            result << property.name();
        return result;
    };
    TQueueForm form;
    QCOMPARE(names(form), QStringList({"Height", "Left", "Top", "Width"}));
    TLabel label;
    QCOMPARE(names(label), QStringList({"Caption"}));
    TKinds kinds;
    // objectName (Qt's own) and the read-only property are not published; "Big" sorts before "Bin".
    QCOMPARE(names(kinds),
        QStringList({"Big", "Bin", "Color", "Count", "Cursor", "Flag", "Letter", "Lines", "Mode", "Offset",
            "Options", "Ratio", "Size", "Small", "Text"}));
    // ClassNameOf gives the most derived class's name, which the item list entries can also match.
    QCOMPARE(Q(ClassNameOf(form)), QString("TQueueForm"));
    QCOMPARE(Q(ClassNameOf(label)), QString("TLabel"));
}

// Each case writes Stored into a fresh TKinds and reads the property back, so the check covers
// reading and writing together. For example "$1F" reads as 31, the colour 255 is written back as
// clRed, and "-21" becomes crHandPoint.
void PropertySaverTest::textFormsOfEveryKind()
{
    struct TCase
    {
        const char *Why;
        const char *Property;
        const char *Stored;
        const char *Expected; // PropertyToString after StringToProperty(Stored)
    };
    const TCase cases[] = {
        {"int decimal", "Count", "42", "42"},
        {"int negative", "Count", "-7", "-7"},
        {"int hex as the platform reads it", "Count", "$1F", "31"},
        {"uint above the int range", "Size", "4294967295", "4294967295"},
        {"unsigned 16-bit bin number", "Bin", "65535", "65535"},
        {"short", "Small", "-32768", "-32768"},
        {"char takes the first character", "Letter", "xyz", "x"},
        {"bool exactly TRUE", "Flag", "TRUE", "TRUE"},
        {"bool lower-case true is not a boolean", "Flag", "true", "FALSE"},
        {"bool 1 is not a boolean", "Flag", "1", "FALSE"},
        {"double", "Offset", "2.5", "2.5"},
        {"double 15 significant digits", "Offset", "0.1", "0.1"},
        {"double exponent", "Offset", "1E20", "1E20"},
        {"float", "Ratio", "0.5", "0.5"},
        {"string unchanged", "Text", "Courier New", "Courier New"},
        {"string UTF-8", "Text",
            "Gr\xc3\xbc\xc3\x9f"
            "e",
            "Gr\xc3\xbc\xc3\x9f"
            "e"},
        {"enumeration ordinal", "Mode", "2", "2"},
        {"flags are a set: never stored or changed", "Options", "3", ""},
        {"64-bit integer never stored or changed", "Big", "5", ""},
        {"string list never stored or changed", "Lines", "a", ""},
        {"colour identifier", "Color", "clRed", "clRed"},
        {"colour identifier without case", "Color", "CLNAVY", "clNavy"},
        {"colour decimal with an identifier", "Color", "255", "clRed"},
        {"colour hex BGR", "Color", "$00FF0000", "clBlue"},
        {"colour without identifier", "Color", "1193046", "1193046"},
        {"no colour", "Color", "clNone", "clNone"},
        {"cursor identifier", "Cursor", "crHourGlass", "crHourGlass"},
        {"cursor number", "Cursor", "-21", "crHandPoint"},
        {"arrow is the default cursor", "Cursor", "crArrow", "crDefault"},
        {"cursor without identifier by its Qt number", "Cursor", "17", "17"},
    };
    for (const TCase &test : cases) {
        TKinds object;
        const QMetaProperty property
            = object.metaObject()->property(object.metaObject()->indexOfProperty(test.Property));
        QVERIFY2(property.isValid(), test.Why);
        StringToProperty(object, property, test.Stored);
        QVERIFY2(PropertyToString(object, property) == test.Expected, test.Why);
    }

    // An empty text form alone does not prove the value was kept, so this checks the fields
    // themselves after a load.
    TKinds untouched;
    StringToProperty(
        untouched, untouched.metaObject()->property(untouched.metaObject()->indexOfProperty("Options")), "3");
    StringToProperty(
        untouched, untouched.metaObject()->property(untouched.metaObject()->indexOfProperty("Big")), "5");
    QCOMPARE(untouched.Options, TKinds::TOptions(TKinds::opOne));
    QCOMPARE(untouched.Big, 9);
    TKinds colour;
    StringToProperty(
        colour, colour.metaObject()->property(colour.metaObject()->indexOfProperty("Color")), "1193046");
    QCOMPARE(colour.Color, QColor(0x56, 0x34, 0x12)); // 0x123456 is blue 0x12, green 0x34, red 0x56
}

// The separator is put back before the QCOMPAREs: a failing QCOMPARE returns from the test and
// would otherwise leave the global setting changed for the tests that follow.
void PropertySaverTest::textFormsUseTheUserDecimalSeparator()
{
    const TFormatSettings saved = FormatSettings;
    FormatSettings.DecimalSeparator = ",";
    TKinds object;
    const QMetaProperty offset
        = object.metaObject()->property(object.metaObject()->indexOfProperty("Offset"));
    StringToProperty(object, offset, "2,75");
    const std::string text = PropertyToString(object, offset);
    FormatSettings = saved;
    QCOMPARE(object.Offset, 2.75);
    QCOMPARE(Q(text), QString("2,75"));
}

// A number outside the property's type counts as not a valid integer: 40000 for a short, -1 for an
// unsigned. So do unknown colour and cursor names. An empty text raises nothing and changes
// nothing.
void PropertySaverTest::conversionErrors()
{
    struct TCase
    {
        const char *Property;
        const char *Stored;
        const char *Message;
    };
    const TCase cases[] = {
        {"Count", "abc", "'abc' is not a valid integer value"},
        {"Count", "99999999999", "'99999999999' is not a valid integer value"},
        {"Small", "40000", "'40000' is not a valid integer value"},
        {"Bin", "-1", "'-1' is not a valid integer value"},
        {"Size", "-1", "'-1' is not a valid integer value"},
        {"Mode", "second", "'second' is not a valid integer value"},
        {"Color", "clBtnFaces", "'clBtnFaces' is not a valid integer value"},
        {"Cursor", "crWait", "'crWait' is not a valid integer value"},
        {"Offset", "1.5x", "'1.5x' is not a valid floating point value"},
        {"Ratio", "", nullptr}, // empty text: no error and no change
    };
    for (const TCase &test : cases) {
        TKinds object;
        // Taken before the conversion, so the check after it shows that a failed conversion leaves
        // the property as it was.
        const std::string before = PropertyToString(
            object, object.metaObject()->property(object.metaObject()->indexOfProperty(test.Property)));
        const QMetaProperty property
            = object.metaObject()->property(object.metaObject()->indexOfProperty(test.Property));
        std::string message;
        try {
            StringToProperty(object, property, test.Stored);
        } catch (const EConvertError &error) {
            message = error.what();
        }
        QCOMPARE(Q(message), QString(test.Message != nullptr ? test.Message : ""));
        QVERIFY2(PropertyToString(object, property) == before, test.Stored);
    }
}

// The first window finds nothing stored and keeps its own creation geometry; destroying it at the
// end of the block stores the new geometry, because asOnDestroy is the default. The second window
// is loaded after its own creation code has run, so it ends at the stored 100, 50, 800 × 600.
void PropertySaverTest::queueWindowGeometrySurvivesDestructionAndCreation()
{
    {
        TFormPtr<TQueueForm> form = CreateForm<TQueueForm>();
        QCOMPARE(form->geometry(), QRect(10, 20, 770, 600)); // nothing stored yet
        form->move(100, 50);
        form->resize(800, 600);
    }
    QCOMPARE(Q(KeyBlock(BaseKey + "\\PrintFilesForm")),
        QString("[HKEY_CURRENT_USER\\Software\\BRASTA\\GUI\\Lumora\\PrintFilesForm]\n"
                "\"Height\"=\"600\"\n"
                "\"Left\"=\"100\"\n"
                "\"Top\"=\"50\"\n"
                "\"Width\"=\"800\"\n"));
    QVERIFY2(!KeyExists("PrintFilesForm\\PropertySaver"), "the saver's own properties are not listed");

    TFormPtr<TQueueForm> again = CreateForm<TQueueForm>();
    QCOMPARE(again->GeometryAtOwnCreate.topLeft(), QPoint(0, 0)); // the window's own code ran first
    QCOMPARE(again->geometry(), QRect(100, 50, 800, 600));
}

// Loading keeps the stored size and moves the window until it lies on the screen. For example left
// 1500 and width 800 on a 1920-wide screen give 1920 − 800 = 1120. A window wider than the screen
// keeps its right edge, so the left becomes 1920 − 2000 = −80.
void PropertySaverTest::loadedWindowIsMovedOntoTheScreen()
{
    struct TCase
    {
        const char *Why;
        QRect Stored;
        QSize Screen;
        QPoint Expected;
    };
    const TCase cases[] = {
        {"negative left becomes 0", {-40, 50, 800, 600}, {1920, 1080}, {0, 50}},
        {"negative top becomes 0", {30, -5, 800, 600}, {1920, 1080}, {30, 0}},
        {"right edge pulled back", {1500, 50, 800, 600}, {1920, 1080}, {1120, 50}},
        {"bottom edge pulled up", {0, 700, 800, 600}, {1920, 1080}, {0, 480}},
        {"touching the right edge stays", {1120, 480, 800, 600}, {1920, 1080}, {1120, 480}},
        {"wider than the screen keeps the right edge", {0, 0, 2000, 600}, {1920, 1080}, {-80, 0}},
        {"a wider desktop keeps a window that fits", {3000, 0, 800, 600}, {3840, 1080}, {3000, 0}},
    };
    for (const TCase &test : cases) {
        WriteStored("PrintFilesForm", "Left", std::to_string(test.Stored.x()));
        WriteStored("PrintFilesForm", "Top", std::to_string(test.Stored.y()));
        WriteStored("PrintFilesForm", "Width", std::to_string(test.Stored.width()));
        WriteStored("PrintFilesForm", "Height", std::to_string(test.Stored.height()));
        // With no automatic load or store, only the explicit Load acts, and destroying the window
        // writes nothing, so each case finds only the values it wrote itself.
        auto form
            = std::make_unique<TQueueForm>(test.Screen, TcsPropertySaver::alNone, TcsPropertySaver::asNone);
        form->Saver->Load();
        QVERIFY2(form->pos() == test.Expected, test.Why);
        QVERIFY2(form->size() == test.Stored.size(), test.Why);
    }
}

// An entry selects a property by its name alone, in any case, or with a prefix. The prefix may be
// a class name, including a base class such as TForm, or the component's own object name. The
// owning window's name selects only the window's own properties.
void PropertySaverTest::listEntriesSelectByPropertyClassNameOrForm()
{
    TQueueForm form;
    auto *label = new TLabel(&form);
    label->setObjectName("lbJobName");
    struct TCase
    {
        const char *Entry;
        const QObject *Component;
        const char *Property;
        bool Listed;
    };
    const TCase cases[] = {
        {"Caption", label, "Caption", true}, {"CAPTION", label, "caption", true},
        {"TLabel.Caption", label, "Caption", true}, {"lbJobName.Caption", label, "Caption", true},
        {"lbOther.Caption", label, "Caption", false}, {"TQueueForm.Left", &form, "Left", true},
        {"TForm.Left", &form, "Left", true},
        {"TForm.Caption", label, "Caption", false}, // a label is no window
        {"PrintFilesForm.Caption", label, "Caption", false}, // the owner's entry is not the label's
    };
    for (const TCase &test : cases) {
        form.Saver->SetItemList({test.Entry});
        QVERIFY2(form.Saver->IsListed(*test.Component, test.Property) == test.Listed, test.Entry);
    }
}

// One lower-case "caption" entry selects the caption of every label. Each label is stored in a
// subkey named after the label and placed directly under the dialog's key, even when the label
// sits inside another widget.
void PropertySaverTest::lowerCaseCaptionSelectsEveryCaption()
{
    auto dialog = std::make_unique<TDialogForm>();
    dialog->setObjectName("JobProperties");
    auto *saver = new TcsPropertySaver(dialog.get());
    ConfigureLumora(*saver);
    saver->SetAutoLoad(TcsPropertySaver::alNone);
    saver->SetAutoStore(TcsPropertySaver::asNone);
    saver->SetItemList({"caption"});
    auto *path = new TLabel(dialog.get());
    path->setObjectName("FormLibraryPath");
    path->SetCaption("/srv/forms");
    auto *frame = new QWidget(dialog.get()); // a component inside another is still the dialog's
    auto *hint = new TLabel(frame);
    hint->setObjectName("lbHint");
    hint->SetCaption("hint");
    saver->Store();

    QCOMPARE(Q(KeyBlock(BaseKey + "\\JobProperties\\FormLibraryPath")),
        QString("[HKEY_CURRENT_USER\\Software\\BRASTA\\GUI\\Lumora\\JobProperties\\FormLibraryPath]\n"
                "\"Caption\"=\"/srv/forms\"\n"));
    QCOMPARE(Q(KeyBlock(BaseKey + "\\JobProperties\\lbHint")),
        QString("[HKEY_CURRENT_USER\\Software\\BRASTA\\GUI\\Lumora\\JobProperties\\lbHint]\n"
                "\"Caption\"=\"hint\"\n"));

    // Only the path's stored value is changed, so after the load the hint must still show the text
    // it already had.
    WriteStored("JobProperties\\FormLibraryPath", "Caption", "/home/forms");
    saver->Load();
    QCOMPARE(path->Caption(), QString("/home/forms"));
    QCOMPARE(hint->Caption(), QString("hint"));
}

// LoadObject loads every published property of the object, even those the item list leaves out,
// such as Count. A "true" that is not "TRUE" leaves the flag unchanged, and so does an empty
// string for a text.
void PropertySaverTest::storedTextsThatChangeNothing()
{
    WriteStored("Options", "Flag", "true");
    WriteStored("Options", "Text", "");
    WriteStored("Options", "Count", "12");
    TKinds object;
    object.Flag = false;
    object.Text = "set by the program";
    TQueueForm form(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asNone);
    form.Saver->LoadObject(object, "Options");
    QCOMPARE(object.Flag, false);
    QCOMPARE(object.Text, QString("set by the program"));
    QCOMPARE(object.Count, 12);

    WriteStored("Options", "Flag", "TRUE");
    form.Saver->LoadObject(object, "Options");
    QCOMPARE(object.Flag, true);
}

// Properties load in name order, so Height is set before Left fails and the exception reaches the
// caller; Top is never read and OnLoaded is not emitted. The Store afterwards writes the current
// Top of 6, which shows the storage can be used again.
void PropertySaverTest::invalidIntegerStopsTheLoad()
{
    WriteStored("PrintFilesForm", "Height", "500");
    WriteStored("PrintFilesForm", "Left", "abc");
    WriteStored("PrintFilesForm", "Top", "70");
    TQueueForm form(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asNone);
    form.setGeometry(5, 6, 300, 200);
    QSignalSpy loaded(form.Saver, &TcsPropertySaver::OnLoaded);
    try {
        form.Saver->Load();
        QFAIL("the load went on past the bad value");
    } catch (const EConvertError &error) {
        QCOMPARE(QString(error.what()), QString("'abc' is not a valid integer value"));
    }
    QCOMPARE(form.geometry(), QRect(5, 6, 300, 500)); // Height before Left in name order; Top not reached
    QCOMPARE(loaded.count(), 0);
    // The storage was closed: the next operation opens it afresh and works.
    form.Saver->Store();
    QVERIFY(StoreText().find("\"Top\"=\"6\"") != std::string::npos);
}

// The automatic load at creation catches the conversion error and reports it through the services.
// The width stays at the 770 set by the window's own code, and storing on destruction then
// replaces "wide".
void PropertySaverTest::failingAutomaticLoadIsReportedAndStoreStillRuns()
{
    TRecordingServices services;
    SetAppServices(&services);
    WriteStored("PrintFilesForm", "Width", "wide");
    {
        TFormPtr<TQueueForm> form = CreateForm<TQueueForm>();
        QCOMPARE(services.Errors, std::vector<std::string>({"'wide' is not a valid integer value"}));
        QCOMPARE(form->Width(), 770);
    }
    QVERIFY(StoreText().find("\"Width\"=\"770\"") != std::string::npos);
}

// Each block checks when the automatic load and store happen: the Left value that comes out shows
// whether loading ran before or after the window's own code, and whether it ran at all.
void PropertySaverTest::autoLoadAndAutoStorePoints()
{
    WriteStored("PrintFilesForm", "Left", "300");
    {
        // alOnLoaded: before the window's own creation code, which therefore wins.
        TFormPtr<TQueueForm> form = CreateForm<TQueueForm>(
            QSize(1920, 1080), TcsPropertySaver::alOnLoaded, TcsPropertySaver::asNone);
        QCOMPARE(form->GeometryAtOwnCreate.left(), 300);
        QCOMPARE(form->Left(), 10);
    }
    {
        // alOnShow: at the first showing only; asOnClose: at every closing, then the window's own code.
        TFormPtr<TQueueForm> form = CreateForm<TQueueForm>(
            QSize(1920, 1080), TcsPropertySaver::alOnShow, TcsPropertySaver::asOnClose);
        QCOMPARE(form->Left(), 10);
        form->show();
        QCOMPARE(form->Left(), 300);
        form->move(250, 20);
        QVERIFY(form->close());
        QCOMPARE(form->OwnCloses, 1);
        QCOMPARE(Q(KeyBlock(BaseKey + "\\PrintFilesForm")).contains("\"Left\"=\"250\""), true);
        WriteStored("PrintFilesForm", "Left", "400");
        form->show();
        // Loading on show happens at the first show only, so the 400 written meanwhile is not
        // loaded and the window stays at 250.
        QCOMPARE(form->Left(), 250);
        form->move(260, 20);
        QVERIFY(form->close());
        QCOMPARE(form->OwnCloses, 2);
        QCOMPARE(Q(KeyBlock(BaseKey + "\\PrintFilesForm")).contains("\"Left\"=\"260\""), true);
        form->move(270, 20);
    }
    QVERIFY2(
        StoreText().find("\"Left\"=\"270\"") == std::string::npos, "asOnClose stores nothing at destruction");
    {
        // alNone / asNone: nothing happens by itself.
        TFormPtr<TQueueForm> form
            = CreateForm<TQueueForm>(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asNone);
        form->show();
        QCOMPARE(form->Left(), 10);
        form->move(280, 20);
        form->close();
    }
    QVERIFY(StoreText().find("\"Left\"=\"280\"") == std::string::npos);
    {
        // A window deleted without the creation helper's deleter still stores from the base destructor.
        TQueueForm form(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asOnDestroy);
        form.move(290, 20);
    }
    QVERIFY(StoreText().find("\"Left\"=\"290\"") != std::string::npos);
}

void PropertySaverTest::onStoreRunsBeforeWritingAndOnLoadedAfterReading()
{
    TQueueForm form(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asNone);
    form.setGeometry(1, 2, 300, 400);
    bool storedWhenNotified = true;
    // The key does not exist yet when OnStore fires, which shows that the notification comes
    // before anything is written; init has removed the store, so the key cannot be left over from
    // another test.
    connect(form.Saver, &TcsPropertySaver::OnStore, this, [&](QObject *sender) {
        QCOMPARE(sender, form.Saver);
        storedWhenNotified = KeyExists("PrintFilesForm");
    });
    int leftWhenLoaded = -1;
    // When OnLoaded fires, Left is already the stored 77.
    connect(form.Saver, &TcsPropertySaver::OnLoaded, this, [&](QObject *) { leftWhenLoaded = form.Left(); });
    form.Saver->Store();
    QCOMPARE(storedWhenNotified, false);
    WriteStored("PrintFilesForm", "Left", "77");
    form.Saver->Load();
    QCOMPARE(leftWhenLoaded, 77);
}

void PropertySaverTest::subkeyThatCannotBeCreatedFailsTheStore()
{
    TQueueForm form(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asNone);
    auto *label = new TLabel(&form);
    const std::string longName(300, 'x'); // longer than a key name may be
    label->setObjectName(Q(longName));
    form.Saver->SetItemList({"Caption"});
    try {
        form.Saver->Store();
        QFAIL("no error");
    } catch (const ERegistryException &error) {
        // The message names the key relative to BaseKey.
        QCOMPARE(QString(error.what()), Q("Failed to create key PrintFilesForm\\" + longName));
    }
}

// With AutoExec on, loading a property runs the component's handler by emitting clicked or
// triggered, once, or twice with ExecTwice. Each case builds a new window and writes both values
// again; with no automatic store, nothing left by the previous case changes them.
void PropertySaverTest::handlersRunAfterEachLoadedProperty()
{
    struct TCase
    {
        const char *Why;
        bool AutoExec;
        bool ExecTwice;
        int Runs;
    };
    const TCase cases[] = {
        {"once per loaded property, twice with ExecTwice", true, true, 2},
        {"once without ExecTwice", true, false, 1},
        {"never without AutoExec", false, true, 0},
    };
    for (const TCase &test : cases) {
        WriteStored("PrintFilesForm\\cbOption", "Checked", "TRUE");
        WriteStored("PrintFilesForm\\acWrap", "Checked", "TRUE");
        TQueueForm form(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asNone);
        auto *box = new TOptionBox(&form);
        box->setObjectName("cbOption");
        auto *action = new TToggleAction(&form);
        action->setObjectName("acWrap");
        action->setCheckable(true);
        QSignalSpy clicks(box, &QAbstractButton::clicked);
        QSignalSpy triggers(action, &QAction::triggered);
        form.Saver->SetItemList({"Checked"});
        form.Saver->SetAutoExec(test.AutoExec);
        form.Saver->SetExecTwice(test.ExecTwice);
        form.Saver->Load();
        QVERIFY2(clicks.count() == test.Runs, test.Why);
        QVERIFY2(triggers.count() == test.Runs, test.Why);
        // Running the handler must not toggle what was just loaded.
        QVERIFY2(box->isChecked() && action->isChecked(), test.Why);
        if (test.Runs > 0)
            QVERIFY2(clicks.first().first().toBool() && triggers.first().first().toBool(), test.Why);
    }
}

// runs is 2 without setting AutoExec or ExecTwice, so both are on when a saver is created. The
// handler's exception goes no further than the saver: the load still sets Width and the box stays
// checked.
void PropertySaverTest::failingHandlerIsSwallowed()
{
    WriteStored("PrintFilesForm\\cbOption", "Checked", "TRUE");
    WriteStored("PrintFilesForm", "Width", "640");
    TQueueForm form(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asNone);
    auto *box = new TOptionBox(&form);
    box->setObjectName("cbOption");
    int runs = 0;
    connect(box, &QAbstractButton::clicked, this, [&runs] {
        ++runs;
        throw std::runtime_error("handler failed");
    });
    form.Saver->SetItemList({"Checked", "PrintFilesForm.Width"});
    form.Saver->Load();
    QCOMPARE(runs, 2); // the second run happens although the first failed
    QCOMPARE(form.Width(), 640);
    QVERIFY(box->isChecked());
}

void PropertySaverTest::objectSections()
{
    TQueueForm form(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asNone);
    TSampleSettings settings;
    settings.PrinterName = "lp1";
    settings.FontName = "Courier";
    // Every published property is written, the unset AutoPrint included, as FALSE.
    form.Saver->StoreObject(settings, "UserProperties");
    QCOMPARE(Q(KeyBlock(BaseKey + "\\UserProperties")),
        QString("[HKEY_CURRENT_USER\\Software\\BRASTA\\GUI\\Lumora\\UserProperties]\n"
                "\"AutoPrint\"=\"FALSE\"\n"
                "\"FontName\"=\"Courier\"\n"
                "\"PrinterName\"=\"lp1\"\n"));

    struct TCase
    {
        const char *Why;
        const char *Name;
        bool WithOwnerPrefix;
        const char *Section;
    };
    // A name that is empty or all spaces falls back to the class name, but a name that has text is
    // used with its spaces kept. With the owner prefix, the section sits under the window's name.
    const TCase cases[] = {
        {"the name as given", "UserProperties", false, "UserProperties"},
        {"blank name: the class name", "  ", false, "TSampleSettings"},
        {"empty name: the class name", "", false, "TSampleSettings"},
        {"owner prefix", "UserProperties", true, "PrintFilesForm\\UserProperties"},
        {"a name is used untrimmed", " Padded ", false, " Padded "},
    };
    for (const TCase &test : cases) {
        WriteStored(test.Section, "FontName", std::string("from ") + test.Section);
        TSampleSettings loaded;
        form.Saver->LoadObject(loaded, test.Name, test.WithOwnerPrefix);
        QVERIFY2(loaded.FontName == QString("from ") + test.Section, test.Why);
    }
}

void PropertySaverTest::deleteObject()
{
    TQueueForm form(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asNone);
    TSampleSettings object;
    WriteStored("FAKTURA-QPRINT-STD", "AutoPrint", "TRUE");
    WriteStored("FAKTURA-QPRINT-STD\\lp1", "UseOCRFont", "TRUE");

    // The third argument adds the owner prefix. When the last argument is true, a key is deleted
    // only if it has no subkeys; when it is false, the key goes with everything below it.
    form.Saver->DeleteObject(object, "FAKTURA-QPRINT-STD", false, true);
    QVERIFY2(KeyExists("FAKTURA-QPRINT-STD\\lp1"), "a key with a subkey is kept");
    form.Saver->DeleteObject(object, "FAKTURA-QPRINT-STD", false, false);
    QVERIFY2(!KeyExists("FAKTURA-QPRINT-STD"), "without the condition the whole tree goes");

    WriteStored("PrintFilesForm\\Lonely", "AutoPrint", "TRUE");
    form.Saver->DeleteObject(object, "Lonely", true, true);
    QVERIFY2(!KeyExists("PrintFilesForm\\Lonely"), "a key without subkeys goes also with the condition");
    QVERIFY(KeyExists("PrintFilesForm"));
    // A key that does not exist is not an error.
    form.Saver->DeleteObject(object, "Missing", false, false); // nothing to do, no error
}

void PropertySaverTest::objectStoredAndKeyNames()
{
    TQueueForm form(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asNone);
    TSampleSettings object;
    WriteStored("Profile", "fontname", "Courier");
    WriteStored("Foreign", "Something", "1");
    WriteStored("Profile\\lp1", "X", "1");
    WriteStored("Profile\\@@srv@lp2", "X", "1");

    // A key counts as holding the object only if one of its value names is one of the object's
    // published property names, compared without regard to case.
    QVERIFY2(form.Saver->ObjectStored(object, "Profile"), "a property's value, named without regard to case");
    QVERIFY2(!form.Saver->ObjectStored(object, "Foreign"), "values of other names do not count");
    QVERIFY2(!form.Saver->ObjectStored(object, "Missing"), "missing key");

    TStringList list;
    list.Add("old");
    // For a missing key the list keeps its old entries. For an existing key it is replaced by the
    // names of the key's subkeys, so "old" is gone afterwards.
    form.Saver->GetObjectKeyNames(object, "Missing", false, list);
    QCOMPARE(Q(list.CommaText()), QString("old"));
    form.Saver->GetObjectKeyNames(object, "Profile", false, list);
    QCOMPARE(Q(list.CommaText()), QString("lp1,@@srv@lp2"));
}

// The process id in the name keeps this test's file apart from others in the program's directory.
void PropertySaverTest::iniStorageMakesAppNameAFileName()
{
    TQueueForm form(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asNone);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    form.Saver->SetAppName("Lu/mo:ra*" + pid);
    QCOMPARE(form.Saver->AppName(), "Lu/mo:ra*" + pid); // the registry takes any name
    // Switching to INI storage changes the name already set, and every name set afterwards, by
    // replacing each character a file name may not hold with '_'.
    form.Saver->SetStorage(TcsPropertySaver::stIniFile);
    QCOMPARE(form.Saver->AppName(), "Lu_mo_ra_" + pid);
    form.Saver->SetAppName("a\"b<c>d?e\\f|g");
    QCOMPARE(form.Saver->AppName(), QString("a_b_c_d_e_f_g"));
    form.Saver->SetAppName("Lu/mora" + pid);

    const QString fileName = QCoreApplication::applicationDirPath() + "/Lu_mora" + pid + ".ini";
    QCOMPARE(Q(form.Saver->IniFileName()), fileName);
    // Removes the INI file however the test ends, including when a QCOMPARE returns early.
    struct TRemove
    {
        QString Name;
        ~TRemove() { QFile::remove(Name); }
    } remove {fileName};
    form.setGeometry(100, 50, 800, 600);
    form.Saver->Store();
    // The INI file has a section for each window and one line per property in name order, and each
    // line ends in CR LF.
    QCOMPARE(Q(ReadFileText(fileName)),
        QString("[PrintFilesForm]\r\nHeight=600\r\nLeft=100\r\nTop=50\r\nWidth=800\r\n"));
    QVERIFY2(!QFile::exists(Q(TSettingsStore::DefaultFileName())), "nothing goes to the settings store");

    form.setGeometry(0, 0, 300, 200);
    form.Saver->Load();
    QCOMPARE(form.geometry(), QRect(100, 50, 800, 600));

    // The store-only operations do nothing on an INI file.
    TSampleSettings object;
    form.Saver->StoreObject(object, "Profile");
    form.Saver->DeleteObject(object, "Profile", false, false);
    // The section StoreObject wrote is still there after DeleteObject, and ObjectStored and
    // GetObjectKeyNames do not see it.
    QVERIFY(ReadFileText(fileName).find("[Profile]") != std::string::npos);
    QVERIFY(!form.Saver->ObjectStored(object, "Profile"));
    TStringList list;
    list.Add("old");
    form.Saver->GetObjectKeyNames(object, "Profile", false, list);
    QCOMPARE(Q(list.CommaText()), QString("old"));
}

void PropertySaverTest::iniStorageInTheSettingsFolder()
{
    TQueueForm form(QSize(1920, 1080), TcsPropertySaver::alNone, TcsPropertySaver::asNone);
    form.Saver->SetStorage(TcsPropertySaver::stIniFile);
    // UseWinPath places the INI file in a subfolder of the configuration folder instead of beside
    // the program.
    form.Saver->SetUseWinPath(true);
    form.Saver->SetAppName("   ");
    form.setGeometry(1, 2, 300, 400);
    form.Saver->Store();
    // A blank name becomes the program's name.
    QCOMPARE(form.Saver->AppName(), QString("cspropertysaver_test"));
    const QString fileName = FConfig.path() + "/BRASTA/cspropertysaver_test.ini";
    QCOMPARE(Q(form.Saver->IniFileName()), fileName);
    QCOMPARE(Q(ReadFileText(fileName)),
        QString("[PrintFilesForm]\r\nHeight=400\r\nLeft=1\r\nTop=2\r\nWidth=300\r\n"));
}

// Creates the application object the widgets need and runs each private slot as a test, with init
// before it and cleanup after it.
QTEST_MAIN(PropertySaverTest)
#include "cspropertysaver_test.moc"
