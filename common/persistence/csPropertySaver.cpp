// The property saver: storage back ends, text forms of property values, and the load and store walks.
#include "common/persistence/csPropertySaver.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"
#include "platform/core/IniFile.h"
#include "platform/core/SettingsStore.h"
#include "platform/core/StrUtils.h"

#include <QAbstractButton>
#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace lumora {

namespace {

// Upper bound on the length of the application company, family and name; the setters below cut
// longer values to this many characters.
constexpr int MaxShortStringLength = 255;

std::string ToStd(const QString &text)
{
    // Converts through UTF-8, the encoding ToQt decodes, so text survives a round trip between the
    // two string types.
    return text.toUtf8().toStdString();
}

QString ToQt(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt's own classes are named "Q" and a capital letter; ours never are.
bool IsQtClass(const char *className)
{
    // Only the first two characters are tested, so a class of ours named with "Q" and a capital
    // letter would also end the property walk in PublishedProperties.
    return className[0] == 'Q' && className[1] >= 'A' && className[1] <= 'Z';
}

[[noreturn]] void RaiseNotInteger(std::string_view text)
{
    // Every failed integer conversion in this file ends here, so a stored value with the wrong
    // text always surfaces as an EConvertError naming the text.
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

std::int64_t ParseInteger(std::string_view text, std::int64_t lowest, std::int64_t highest)
{
    std::int64_t value = 0;
    // Text that does not parse at all and text that parses but lies outside [lowest, highest] fail
    // alike; for example ParseIntegerOf<unsigned char>("300") throws instead of wrapping to 44.
    if (!TryStrToInt64(text, value) || value < lowest || value > highest)
        RaiseNotInteger(text);
    return value;
}

template<class T> std::int64_t ParseIntegerOf(std::string_view text)
{
    // The range comes from the property's own C++ type, so each integer property rejects values
    // its type cannot hold.
    return ParseInteger(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

// The named colours, as 0x00BBGGRR values.
struct TColorName
{
    // The identifier text used in the store; both directions compare against it.
    const char *Name;
    // The colour with red in the low byte, as ColorToString builds it from a QColor.
    std::int64_t Value;
};

// Stands for "no colour"; StringToColor turns it into an invalid QColor, and ColorToString writes
// an invalid QColor as "clNone".
constexpr std::int64_t clNone = 0x1FFFFFFF;

// Searched front to back, so the first entry with a given value is the name a colour is stored
// under.
constexpr std::array<TColorName, 20> ColorNames = {{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
}};

std::string ColorToString(const QColor &color)
{
    if (!color.isValid())
        return "clNone";
    // Packs the channels red-low, for example QColor(255, 0, 0) gives 0x0000FF, which the table
    // stores as "clRed".
    const std::int64_t value = color.red() | (color.green() << 8) | (color.blue() << 16);
    for (const TColorName &entry : ColorNames) {
        // Alpha is not part of the packed value, so two colours differing only in transparency are
        // stored alike.
        if (entry.Value == value)
            return entry.Name;
    }
    // A colour without a name is stored as its decimal packed value, which StringToColor reads
    // back through the integer branch.
    return IntToStr(value);
}

QColor StringToColor(std::string_view text)
{
    // The name lookup comes first, then "clNone", then a plain 32-bit integer; only the last can
    // throw.
    std::int64_t value = 0;
    const auto named = std::find_if(ColorNames.begin(), ColorNames.end(),
        [text](const TColorName &entry) { return SameText(entry.Name, text); });
    if (named != ColorNames.end())
        value = named->Value;
    else if (SameText(text, "clNone"))
        value = clNone;
    else
        value = ParseIntegerOf<std::int32_t>(text);
    // Only the exact clNone value gives an invalid colour; any other number, negative ones
    // included, is masked to its low three bytes below.
    if (value == clNone)
        return {};
    // System colours and "default" carry a high byte that means nothing to Qt; the low three bytes
    // are taken as the colour.
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
        static_cast<int>((value >> 16) & 0xFF));
}

// The cursor identifiers with their numbers and the Qt shapes that stand for them. Where two
// identifiers share a shape, the first one is what a shape is stored as.
struct TCursorName
{
    // The identifier written to and read from the store.
    const char *Name;
    // The numeric form of the identifier, accepted by StringToCursor when the stored text is a
    // number not positive or not a valid Qt shape.
    int Number;
    // The Qt shape the identifier stands for; several identifiers map to Qt::ArrowCursor,
    // Qt::WaitCursor and Qt::ForbiddenCursor.
    Qt::CursorShape Shape;
};

// Order matters: CursorToString takes the first match, so an arrow is stored as "crDefault" and a
// wait cursor as "crHourGlass", never as "crArrow" or "crSQLWait".
constexpr std::array<TCursorName, 22> CursorNames = {{
    {"crDefault", 0, Qt::ArrowCursor},
    {"crNone", -1, Qt::BlankCursor},
    {"crArrow", -2, Qt::ArrowCursor},
    {"crCross", -3, Qt::CrossCursor},
    {"crIBeam", -4, Qt::IBeamCursor},
    {"crSizeNESW", -6, Qt::SizeBDiagCursor},
    {"crSizeNS", -7, Qt::SizeVerCursor},
    {"crSizeNWSE", -8, Qt::SizeFDiagCursor},
    {"crSizeWE", -9, Qt::SizeHorCursor},
    {"crUpArrow", -10, Qt::UpArrowCursor},
    {"crHourGlass", -11, Qt::WaitCursor},
    {"crDrag", -12, Qt::DragMoveCursor},
    {"crNo", -18, Qt::ForbiddenCursor},
    {"crNoDrop", -13, Qt::ForbiddenCursor},
    {"crHSplit", -14, Qt::SplitHCursor},
    {"crVSplit", -15, Qt::SplitVCursor},
    {"crMultiDrag", -16, Qt::DragCopyCursor},
    {"crSQLWait", -17, Qt::WaitCursor},
    {"crAppStart", -19, Qt::BusyCursor},
    {"crHelp", -20, Qt::WhatsThisCursor},
    {"crHandPoint", -21, Qt::PointingHandCursor},
    {"crSizeAll", -22, Qt::SizeAllCursor},
}};

std::string CursorToString(const QCursor &cursor)
{
    const Qt::CursorShape shape = cursor.shape();
    // A bitmap cursor has no name or number to store; the empty text it gives is skipped by
    // StringToProperty on load.
    if (shape == Qt::BitmapCursor)
        return {};
    for (const TCursorName &entry : CursorNames) {
        if (entry.Shape == shape)
            return entry.Name;
    }
    // Shapes without an identifier are stored as Qt numbers them; they are all above zero.
    return IntToStr(static_cast<int>(shape));
}

QCursor StringToCursor(std::string_view text)
{
    // Identifiers are matched with SameText before any number is tried, so a stored name never
    // reaches the integer parser.
    for (const TCursorName &entry : CursorNames) {
        if (SameText(entry.Name, text))
            return QCursor(entry.Shape);
    }
    // Non-numeric text that is not an identifier throws here, from the integer parser.
    const auto number = static_cast<int>(ParseIntegerOf<std::int32_t>(text));
    // Positive numbers are taken as Qt shape numbers, the form CursorToString writes for unnamed
    // shapes; zero and negatives fall through to the identifier numbers, for example -4 gives the
    // I-beam.
    if (number > 0 && number <= Qt::LastCursor && number != Qt::BitmapCursor)
        return QCursor(static_cast<Qt::CursorShape>(number));
    for (const TCursorName &entry : CursorNames) {
        if (entry.Number == number)
            return QCursor(entry.Shape);
    }
    // An unknown cursor number is the default cursor, as an unregistered cursor is on screen.
    return QCursor(Qt::ArrowCursor);
}

void WriteProperty(QObject &object, const QMetaProperty &property, const QVariant &value)
{
    // The result of the write is not checked, so a value the property rejects leaves it unchanged
    // without an error.
    property.write(&object, value);
}

// Enumerations of any underlying width: the variant holds the enum's own bytes.
std::int64_t EnumValue(const QVariant &value)
{
    // Reads the raw bytes as a signed integer of the variant's size; sizes other than 1, 2 and 8
    // are read as 32 bits.
    switch (value.metaType().sizeOf()) {
    case 1:
        return *static_cast<const std::int8_t *>(value.constData());
    case 2:
        return *static_cast<const std::int16_t *>(value.constData());
    case 8:
        return *static_cast<const std::int64_t *>(value.constData());
    default:
        return *static_cast<const std::int32_t *>(value.constData());
    }
}

void WriteEnum(QObject &object, const QMetaProperty &property, std::string_view text)
{
    // The enum's own meta type is kept, so the variant built below carries the property's exact
    // type rather than a plain integer.
    const QMetaType type = property.metaType();
    std::int64_t value = 0;
    QVariant variant;
    switch (type.sizeOf()) {
    case 1: {
        // The text is range-checked against the width of the enum's storage, so "200" fails for a
        // one-byte enum.
        auto narrow = static_cast<std::int8_t>(value = ParseIntegerOf<std::int8_t>(text));
        variant = QVariant(type, &narrow);
        break;
    }
    case 2: {
        auto narrow = static_cast<std::int16_t>(value = ParseIntegerOf<std::int16_t>(text));
        variant = QVariant(type, &narrow);
        break;
    }
    case 8: {
        // Enumerations are ordinals; they never need the full 64 bits.
        std::int64_t wide = ParseIntegerOf<std::int32_t>(text);
        // The parsed value is stored in all eight bytes, so a negative ordinal keeps its sign.
        variant = QVariant(type, &wide);
        break;
    }
    default: {
        auto narrow = static_cast<std::int32_t>(ParseIntegerOf<std::int32_t>(text));
        variant = QVariant(type, &narrow);
        break;
    }
    }
    WriteProperty(object, property, variant);
}

} // namespace

std::vector<QMetaProperty> PublishedProperties(const QObject &object)
{
    // Properties are gathered from the most derived class upward, which is what lets the shadow
    // test below keep the subclass's declaration.
    std::vector<QMetaProperty> properties;
    // The walk stops at the first Qt class, so properties that Qt's own classes declare are never
    // loaded or stored.
    for (const QMetaObject *meta = object.metaObject(); meta != nullptr && !IsQtClass(meta->className());
         meta = meta->superClass()) {
        // From propertyOffset the loop sees only the properties this class declares itself;
        // inherited ones come from later rounds of the outer loop.
        for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
            const QMetaProperty property = meta->property(index);
            // A property must be both readable and writable, since each one is read for storing
            // and written for loading.
            if (!property.isReadable() || !property.isWritable())
                continue;
            // A property a subclass declares again is the subclass's one.
            const bool shadowed = std::any_of(properties.begin(), properties.end(),
                [&](const QMetaProperty &known) { return std::strcmp(known.name(), property.name()) == 0; });
            if (!shadowed)
                properties.push_back(property);
        }
    }
    // The list comes back ordered by name through CompareText; the stable sort keeps the gathering
    // order for names CompareText calls equal.
    std::stable_sort(properties.begin(), properties.end(),
        [](const QMetaProperty &a, const QMetaProperty &b) { return CompareText(a.name(), b.name()) < 0; });
    return properties;
}

std::string ClassNameOf(const QObject &object)
{
    // The meta object's name may include a namespace; only the part after the last "::" is used,
    // for example "lumora::TMainForm" gives "TMainForm".
    const std::string_view name = object.metaObject()->className();
    const std::size_t separator = name.rfind("::");
    return std::string(separator == std::string_view::npos ? name : name.substr(separator + 2));
}

std::string PropertyToString(const QObject &object, const QMetaProperty &property)
{
    const QVariant value = property.read(&object);
    // A property that reads as invalid is stored as empty text, which StringToProperty skips on
    // load.
    if (!value.isValid())
        return {};
    if (property.isEnumType())
        return property.isFlagType() ? std::string() : IntToStr(EnumValue(value));
    switch (property.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::UShort:
    case QMetaType::UChar:
        // The small signed and unsigned types all fit in an int, so one conversion serves them.
        return IntToStr(value.toInt());
    case QMetaType::UInt:
        // Kept apart so values above the int range are written unchanged.
        return IntToStr(value.toUInt());
    case QMetaType::Char: {
        const char character = value.value<char>();
        // The store cannot hold a NUL; no character is the same as no value.
        return character == '\0' ? std::string() : std::string(1, character);
    }
    case QMetaType::Bool:
        // Stored in capitals; StringToProperty accepts only these two spellings.
        return value.toBool() ? "TRUE" : "FALSE";
    case QMetaType::Double:
        return FloatToStr(value.toDouble());
    case QMetaType::Float:
        return FloatToStr(static_cast<double>(value.toFloat()));
    case QMetaType::QString:
        return ToStd(value.toString());
    case QMetaType::QColor:
        return ColorToString(value.value<QColor>());
    case QMetaType::QCursor:
        return CursorToString(value.value<QCursor>());
    default:
        return {};
    }
}

void StringToProperty(QObject &object, const QMetaProperty &property, std::string_view text)
{
    // Empty text is never written, so an empty stored value, and every empty text PropertyToString
    // gives, leaves the property as it was.
    if (text.empty() || !property.isWritable())
        return;
    if (property.isEnumType()) {
        // Mirrors PropertyToString: flag properties are never written from the store.
        if (!property.isFlagType())
            WriteEnum(object, property, text);
        return;
    }
    switch (property.metaType().id()) {
    case QMetaType::Int:
        WriteProperty(object, property, static_cast<int>(ParseIntegerOf<std::int32_t>(text)));
        break;
    case QMetaType::UInt:
        WriteProperty(object, property, static_cast<unsigned>(ParseIntegerOf<std::uint32_t>(text)));
        break;
    case QMetaType::Short:
        WriteProperty(object, property, QVariant::fromValue(static_cast<short>(ParseIntegerOf<short>(text))));
        break;
    case QMetaType::UShort:
        WriteProperty(object, property,
            QVariant::fromValue(static_cast<unsigned short>(ParseIntegerOf<unsigned short>(text))));
        break;
    case QMetaType::SChar:
        WriteProperty(object, property,
            QVariant::fromValue(static_cast<signed char>(ParseIntegerOf<signed char>(text))));
        break;
    case QMetaType::UChar:
        WriteProperty(object, property,
            QVariant::fromValue(static_cast<unsigned char>(ParseIntegerOf<unsigned char>(text))));
        break;
    case QMetaType::Char:
        // Only the first character is used; any further characters of the text are ignored.
        WriteProperty(object, property, QVariant::fromValue(text.front()));
        break;
    case QMetaType::Bool:
        // Only the exact spellings count; anything else leaves the property as it is.
        if (text == "TRUE")
            WriteProperty(object, property, true);
        else if (text == "FALSE")
            WriteProperty(object, property, false);
        break;
    case QMetaType::Double:
        // Conversion failures are left to StrToFloat.
        WriteProperty(object, property, StrToFloat(text));
        break;
    case QMetaType::Float:
        WriteProperty(object, property, static_cast<float>(StrToFloat(text)));
        break;
    case QMetaType::QString:
        // The stored text is UTF-8, the same encoding ToStd writes.
        WriteProperty(object, property, ToQt(text));
        break;
    case QMetaType::QColor:
        WriteProperty(object, property, StringToColor(text));
        break;
    case QMetaType::QCursor:
        WriteProperty(object, property, StringToCursor(text));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------
// Storage back ends. One exists only while an operation runs.

class TcsPropertySaver::TStorage
{
public:
    // Each back end is destroyed when its TOpenStorage scope ends; the settings store or INI file
    // is released with it.
    virtual ~TStorage() = default;
    // Returns `fallback` when the value is absent; the load walks pass the property's current text
    // as fallback so a missing value changes nothing.
    virtual std::string ReadValue(
        const std::string &section, const std::string &name, const std::string &fallback)
        = 0;
    // Writes one value, creating the section when needed.
    virtual void WriteValue(const std::string &section, const std::string &name, const std::string &text) = 0;
    // The settings store, or nullptr for an INI file.
    virtual TSettingsStore *Registry() { return nullptr; }
};

class TcsPropertySaver::TRegistryStorage : public TStorage
{
public:
    // All sections are keys below the base key, which is opened as the current key here and
    // created if absent.
    TRegistryStorage(TRootKey root, const std::string &baseKey)
    {
        FStore.SetRootKey(root);
        // A base key that cannot be opened or made aborts the whole operation before any property
        // is touched.
        if (!FStore.OpenKey(baseKey, true))
            throw ERegistryException("Failed to create key " + baseKey);
    }

    // Gives the key operations DeleteObject, ObjectStored and GetObjectKeyNames need beyond
    // reading and writing values.
    TSettingsStore *Registry() override { return &FStore; }

    // Runs `action` with the section's key as the current key and returns to the key that was current;
    // false (without running it) when the key is missing or does not open.
    template<class TAction> bool InSection(const std::string &section, TAction action)
    {
        // Checked before opening so a missing key is not created by the read-side callers.
        if (!FStore.KeyExists(section))
            return false;
        // Made before the section is opened so the base key is current again after the action,
        // also when the action throws.
        const TReturnToKey back(FStore);
        if (!FStore.OpenKey(section, false))
            return false;
        // Runs with the section key current, so names the action uses are relative to the section.
        action();
        return true;
    }

    std::string ReadValue(
        const std::string &section, const std::string &name, const std::string &fallback) override
    {
        // Stays the fallback when the section is missing or has no such value.
        std::string text = fallback;
        try {
            InSection(section, [&] {
                if (FStore.ValueExists(name))
                    text = FStore.ReadString(name);
            });
        } catch (const Exception &) {
            // Any store error while reading counts as a missing value, so a damaged key never
            // stops a load.
            return fallback;
        }
        return text;
    }

    // Unlike ReadValue, errors here are not caught and reach the caller.
    void WriteValue(const std::string &section, const std::string &name, const std::string &text) override
    {
        if (!FStore.KeyExists(section))
            FStore.CreateKey(section);
        // A key that exists but does not open is skipped, as the value could not go anywhere else.
        InSection(section, [&] { FStore.WriteString(name, text); });
    }

private:
    // Reopens the key that was current when it was made.
    class TReturnToKey
    {
    public:
        // Copied at construction, with a leading backslash so the reopen below is taken from the
        // root rather than from the section key.
        explicit TReturnToKey(TSettingsStore &store)
            : FStore(store)
            , FPath("\\" + store.CurrentPath())
        { }
        ~TReturnToKey()
        {
            // Both steps may fail on a changed store; nothing is thrown from the destructor.
            try {
                FStore.CloseKey();
                FStore.OpenKey(FPath, false);
            } catch (const Exception &) {
                // A store that became unreadable meanwhile fails the next operation on its own.
            }
        }
        TReturnToKey(const TReturnToKey &) = delete;
        TReturnToKey &operator=(const TReturnToKey &) = delete;

    private:
        TSettingsStore &FStore;
        std::string FPath;
    };

    TSettingsStore FStore;
};

class TcsPropertySaver::TIniStorage : public TStorage
{
public:
    // The file is opened with the name IniFileName built, after TOpenStorage::Open made its
    // folder.
    explicit TIniStorage(const std::string &fileName)
        : FFile(fileName, TIniFile::TWriteMode::DirectWrite)
    { }

    std::string ReadValue(
        const std::string &section, const std::string &name, const std::string &fallback) override
    {
        // Fallback handling is left to TIniFile::ReadString.
        return FFile.ReadString(section, name, fallback);
    }

    void WriteValue(const std::string &section, const std::string &name, const std::string &text) override
    {
        FFile.WriteString(section, name, text);
    }

private:
    TIniFile FFile;
};

// Opens the storage for one operation and closes it at the end, also on an error. An operation run
// from inside another (an OnStore handler storing an object) gets its own storage, and the outer one
// is back when it ends.
class TcsPropertySaver::TOpenStorage
{
public:
    // The outer storage, if any, is moved out first, so an operation started inside another never
    // writes through the outer one.
    explicit TOpenStorage(TcsPropertySaver &saver)
        : FSaver(saver)
        , FOuter(std::move(saver.FOpenStorage))
    {
        try {
            FSaver.FOpenStorage = Open();
        } catch (...) {
            // On a failed open the outer storage is put back, leaving the saver as it was before
            // this operation.
            FSaver.FOpenStorage = std::move(FOuter);
            throw;
        }
    }
    // Putting the outer storage back also destroys this operation's storage, closing its key or
    // file.
    ~TOpenStorage() { FSaver.FOpenStorage = std::move(FOuter); }
    TOpenStorage(const TOpenStorage &) = delete;
    TOpenStorage &operator=(const TOpenStorage &) = delete;

    // Valid only while this object lives; it refers to the storage this operation opened.
    TStorage &Storage() const { return *FSaver.FOpenStorage; }

private:
    std::unique_ptr<TStorage> Open() const
    {
        // A blank application name is filled from the executable's file name, less a ".exe"
        // ending; SetAppName then applies its length cut and INI character rules.
        if (FSaver.FAppName.trimmed().isEmpty()) {
            QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
            if (program.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
                program.chop(4);
            FSaver.SetAppName(program);
        }
        if (FSaver.FAppFamily.trimmed().isEmpty())
            FSaver.FAppFamily = QStringLiteral("Product Family");
        if (FSaver.FAppCompany.trimmed().isEmpty())
            FSaver.FAppCompany = QStringLiteral("Company Name");
        // Built for both back ends, though only the INI branch uses it.
        const std::string iniFileName = FSaver.IniFileName();
        if (FSaver.FStorage == stIniFile) {
            // The folder is made first; a missing folder would otherwise leave the INI file
            // unwritable.
            QDir().mkpath(QFileInfo(ToQt(iniFileName)).absolutePath());
            return std::make_unique<TIniStorage>(iniFileName);
        }
        // For example company "Acme", family "Tools" and name "Viewer" give the base key
        // "Software\\Acme\\Tools\\Viewer".
        const std::string baseKey = "Software\\" + ToStd(FSaver.FAppCompany) + "\\" + ToStd(FSaver.FAppFamily)
            + "\\" + ToStd(FSaver.FAppName);
        // Any root key other than THKEY_LOCAL_MACHINE is taken as the current user's.
        return std::make_unique<TRegistryStorage>(
            FSaver.FRootKey == THKEY_LOCAL_MACHINE ? TRootKey::LocalMachine : TRootKey::CurrentUser, baseKey);
    }

    TcsPropertySaver &FSaver;
    std::unique_ptr<TStorage> FOuter;
};

// ---------------------------------------------------------------------------------------------------

TcsPropertySaver::TcsPropertySaver(QObject *owner)
    : QObject(owner)
{
    // Sorted, so IsListed can look items up with Find; a duplicate item is dropped when added.
    FItems.SetSorted(true);
    FItems.SetDuplicates(TDuplicates::dupIgnore);
    // Only an owner that is a TFormLifecycle gets the hook that calls the Form* methods below.
    if (auto *form = dynamic_cast<TFormLifecycle *>(owner)) {
        FHookedForm = form;
        form->AddHook(*this);
    }
}

TcsPropertySaver::~TcsPropertySaver()
{
    // Unhooks so the form does not call into a destroyed saver.
    if (FHookedForm != nullptr)
        FHookedForm->RemoveHook(*this);
}

void TcsPropertySaver::SetAppCompany(const QString &value)
{
    // Cut to MaxShortStringLength characters, for example a 300-character name keeps its first
    // 255.
    FAppCompany = value.left(MaxShortStringLength);
}

void TcsPropertySaver::SetAppFamily(const QString &value)
{
    FAppFamily = value.left(MaxShortStringLength);
}

void TcsPropertySaver::SetAppName(const QString &value)
{
    QString name = value.left(MaxShortStringLength);
    // Only the INI back end needs the replacement, as the name becomes part of a file name there.
    if (FStorage == stIniFile) {
        // Characters a file name cannot hold on the systems the INI files were made for.
        for (QChar &character : name) {
            // Each of these characters becomes an underscore, for example "A:B" becomes "A_B".
            if (QStringView(u"\"*/:<>?\\|").contains(character))
                character = u'_';
        }
    }
    FAppName = name;
}

QStringList TcsPropertySaver::ItemList() const
{
    QStringList items;
    // Comes back in the list's sorted order, not the order set.
    for (const std::string &item : FItems)
        items.append(ToQt(item));
    return items;
}

void TcsPropertySaver::SetItemList(const QStringList &value)
{
    FItems.Clear();
    // Each item is added through the sorted list, so order is lost and duplicates are dropped.
    for (const QString &item : value)
        FItems.Add(ToStd(item));
}

void TcsPropertySaver::SetStorage(TcsStorage value)
{
    FStorage = value;
    // Re-applies the name rules for the new back end; characters already replaced for an INI file
    // stay replaced after switching back.
    SetAppName(FAppName);
}

std::string TcsPropertySaver::IniFileName() const
{
    QString folder;
    // Either the folder of the settings store's default file or the executable's folder.
    if (FUseWinPath)
        folder = QFileInfo(ToQt(TSettingsStore::DefaultFileName())).absolutePath();
    else
        folder = QCoreApplication::applicationDirPath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    // For example an executable folder "/opt/app" and name "Viewer" give "/opt/app/Viewer.ini".
    return ToStd(folder + FAppName + QStringLiteral(".ini"));
}

bool TcsPropertySaver::IsListed(const QObject &component, std::string_view propertyName) const
{
    int index = 0;
    const std::string property(propertyName);
    // A property is listed in any of four forms, tried in order: its bare name, "Class.property",
    // "objectName.property", and for forms "TForm.property"; the index Find reports is not used.
    return FItems.Find(property, index) || FItems.Find(ClassNameOf(component) + "." + property, index)
        || FItems.Find(ToStd(component.objectName()) + "." + property, index)
        || (dynamic_cast<const TFormLifecycle *>(&component) != nullptr
            && FItems.Find("TForm." + property, index));
}

std::string TcsPropertySaver::OwnerName() const
{
    // Empty when the saver has no owner; Load and Store then skip the walk.
    return parent() != nullptr ? ToStd(parent()->objectName()) : std::string();
}

std::string TcsPropertySaver::ObjectSection(
    const QObject &object, std::string_view name, bool withOwnerPrefix) const
{
    // A blank name, spaces only included, takes the class name, so objects of one class share a
    // section unless named.
    std::string section = Trim(name).empty() ? ClassNameOf(object) : std::string(name);
    // With the prefix, for example owner "MainForm" and name "Grid" give "MainForm\\Grid".
    if (withOwnerPrefix)
        section = OwnerName() + "\\" + section;
    return section;
}

namespace {

// The components directly below `component`, property savers last so that they come after everything
// they might store; guarded, as a handler run during a load may delete components.
std::vector<QPointer<QObject>> OwnedComponents(const QObject &component)
{
    // Guarded pointers, so a component deleted while an earlier sibling is processed shows as null
    // instead of dangling.
    std::vector<QPointer<QObject>> components;
    for (QObject *child : component.children()) {
        // Two passes over the same children keep the other components in their own order and put
        // savers after them.
        if (qobject_cast<TcsPropertySaver *>(child) == nullptr)
            components.emplace_back(child);
    }
    for (QObject *child : component.children()) {
        if (qobject_cast<TcsPropertySaver *>(child) != nullptr)
            components.emplace_back(child);
    }
    return components;
}

} // namespace

void TcsPropertySaver::Load()
{
    {
        // The storage lives only in this block, so it is closed before OnLoaded is emitted and the
        // handlers may open their own.
        const TOpenStorage storage(*this);
        QObject *owner = parent();
        // An unnamed owner gets no section, so nothing is loaded for it or below it.
        if (owner != nullptr && !owner->objectName().isEmpty())
            LoadComponent(*owner, OwnerName());
    }
    emit OnLoaded(this);
}

void TcsPropertySaver::Store()
{
    // Open during OnStore, so a handler's StoreObject runs with its own nested storage and this
    // one is back for the walk.
    const TOpenStorage storage(*this);
    emit OnStore(this);
    QObject *owner = parent();
    // Same condition as Load, so the two walks cover the same components.
    if (owner != nullptr && !owner->objectName().isEmpty())
        StoreComponent(*owner, OwnerName());
}

void TcsPropertySaver::LoadComponent(QObject &component, const std::string &section)
{
    // Property writes and handlers may delete the component; the guard ends the walk over it at
    // once.
    const QPointer<QObject> alive(&component);
    // An unnamed component has none of its own properties loaded, but its children are still
    // visited below.
    if (!component.objectName().isEmpty()) {
        for (const QMetaProperty &property : PublishedProperties(component)) {
            if (alive.isNull())
                return;
            if (!IsListed(component, property.name()))
                continue;
            // The current value is the fallback, so a value missing from the store writes the
            // property back unchanged.
            const std::string text
                = FOpenStorage->ReadValue(section, property.name(), PropertyToString(component, property));
            StringToProperty(component, property, text);
            // The handler fires after each listed property, so a component with several listed
            // properties fires once per property.
            if (FAutoExec)
                FireComponentHandler(component);
        }
    }
    if (alive.isNull())
        return;
    // Forms are moved back onto the screen after their properties, position included, are loaded.
    if (auto *form = dynamic_cast<TFormLifecycle *>(&component))
        KeepOnScreen(form->FormWidget());
    // Every descendant's section is its own name below the owner's, not below its parent's, so
    // descendants with the same name share a section.
    const std::string prefix = OwnerName() + "\\";
    for (const QPointer<QObject> &child : OwnedComponents(component)) {
        if (!child.isNull())
            LoadComponent(*child, prefix + ToStd(child->objectName()));
    }
}

void TcsPropertySaver::StoreComponent(QObject &component, const std::string &section)
{
    // Mirrors LoadComponent: only listed properties of named components are written, and children
    // are visited in any case.
    if (!component.objectName().isEmpty()) {
        for (const QMetaProperty &property : PublishedProperties(component)) {
            if (IsListed(component, property.name()))
                FOpenStorage->WriteValue(section, property.name(), PropertyToString(component, property));
        }
    }
    // Builds the same section names LoadComponent reads, so stored values are found again on load.
    const std::string prefix = OwnerName() + "\\";
    for (const QPointer<QObject> &child : OwnedComponents(component)) {
        if (!child.isNull())
            StoreComponent(*child, prefix + ToStd(child->objectName()));
    }
}

void TcsPropertySaver::FireComponentHandler(QObject &component) const
{
    // The handlers are run through the signals they are connected to, with the current check state:
    // trigger() and click() would first flip a checkable action or a check box, undoing the value
    // just loaded.
    const QPointer<QObject> alive(&component);
    // Runs once, or twice with FExecTwice, and stops as soon as a run has deleted the component.
    for (int run = 0; run < (FExecTwice ? 2 : 1) && !alive.isNull(); ++run) {
        try {
            // Only actions and buttons have a handler to fire; any other component returns without
            // a run.
            if (auto *action = qobject_cast<QAction *>(&component))
                emit action->triggered(action->isChecked());
            else if (auto *button = qobject_cast<QAbstractButton *>(&component))
                emit button->clicked(button->isChecked());
            else
                return;
        } catch (...) {
            // A failing handler must not stop the window from loading its other settings.
        }
    }
}

QSize TcsPropertySaver::ScreenSize() const
{
    // A function set in FScreenSize takes the place of the screens' own size.
    if (FScreenSize)
        return FScreenSize();
    QScreen *primary = QGuiApplication::primaryScreen();
    // No primary screen gives an empty size, and KeepOnScreen then leaves the window where it is.
    if (primary == nullptr)
        return {};
    // With more than one screen the whole virtual desktop counts, so a window on a second screen
    // is not pulled to the first.
    return QGuiApplication::screens().size() > 1 ? primary->virtualSize() : primary->size();
}

void TcsPropertySaver::KeepOnScreen(QWidget &window) const
{
    const QSize screen = ScreenSize();
    if (screen.isEmpty())
        return;
    int left = window.x();
    int top = window.y();
    // The left and top edges are pulled in first, then the right and bottom ones, so a window
    // larger than the screen ends with its far edges on screen: width 2000 on a 1920-wide screen
    // gives left = -80.
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    // For example a width of 800 at x 1500 on a 1920-wide screen gives 2300, so left becomes 1120.
    if (left + window.width() > screen.width())
        left = screen.width() - window.width();
    if (top + window.height() > screen.height())
        top = screen.height() - window.height();
    // The window moves only when an edge changed.
    if (left != window.x() || top != window.y())
        window.move(left, top);
}

void TcsPropertySaver::LoadObject(QObject &object, std::string_view name, bool withOwnerPrefix)
{
    // Unlike the walks, every published property is loaded, whether listed or not, and no handler
    // fires.
    const TOpenStorage storage(*this);
    const std::string section = ObjectSection(object, name, withOwnerPrefix);
    for (const QMetaProperty &property : PublishedProperties(object)) {
        const std::string text
            = storage.Storage().ReadValue(section, property.name(), PropertyToString(object, property));
        StringToProperty(object, property, text);
    }
}

void TcsPropertySaver::StoreObject(QObject &object, std::string_view name, bool withOwnerPrefix)
{
    // Every published property is written, whether listed or not.
    const TOpenStorage storage(*this);
    const std::string section = ObjectSection(object, name, withOwnerPrefix);
    for (const QMetaProperty &property : PublishedProperties(object))
        storage.Storage().WriteValue(section, property.name(), PropertyToString(object, property));
}

void TcsPropertySaver::DeleteObject(
    QObject &object, std::string_view name, bool withOwnerPrefix, bool onlyWhenNoSubkeys)
{
    const TOpenStorage storage(*this);
    // Deleting needs key operations, so an INI file leaves the section as it is.
    auto *registry = dynamic_cast<TRegistryStorage *>(&storage.Storage());
    if (registry == nullptr)
        return;
    const std::string section = ObjectSection(object, name, withOwnerPrefix);
    bool hasSubKeys = false;
    // A section that is missing or does not open is left alone.
    if (!registry->InSection(section, [&] { hasSubKeys = registry->Registry()->HasSubKeys(); }))
        return;
    // With onlyWhenNoSubkeys a section holding subkeys survives; the key is deleted relative to
    // the base key, which InSection has made current again.
    if (!onlyWhenNoSubkeys || !hasSubKeys)
        registry->Registry()->DeleteKey(section);
}

bool TcsPropertySaver::ObjectStored(QObject &object, std::string_view name, bool withOwnerPrefix)
{
    const TOpenStorage storage(*this);
    auto *registry = dynamic_cast<TRegistryStorage *>(&storage.Storage());
    // Always false for an INI file, whose values are not looked at.
    if (registry == nullptr)
        return false;
    bool stored = false;
    const std::vector<QMetaProperty> properties = PublishedProperties(object);
    registry->InSection(ObjectSection(object, name, withOwnerPrefix), [&] {
        for (const std::string &valueName : registry->Registry()->GetValueNames()) {
            // True when any value name in the section matches a published property by SameText;
            // other value names do not count.
            stored = stored || std::any_of(properties.begin(), properties.end(), [&](const QMetaProperty &p) {
                return SameText(p.name(), valueName);
            });
        }
    });
    return stored;
}

void TcsPropertySaver::GetObjectKeyNames(
    QObject &object, std::string_view name, bool withOwnerPrefix, TStringList &list)
{
    const TOpenStorage storage(*this);
    auto *registry = dynamic_cast<TRegistryStorage *>(&storage.Storage());
    if (registry == nullptr)
        return;
    // The list is cleared and filled only when the section opens; otherwise it keeps its contents.
    registry->InSection(ObjectSection(object, name, withOwnerPrefix), [&] {
        std::vector<std::string> names = registry->Registry()->GetKeyNames();
        list.Clear();
        for (std::string &keyName : names)
            list.Add(std::move(keyName));
    });
}

// The automatic load and store points of an owning window.

void TcsPropertySaver::FormLoaded()
{
    // Each of these points loads or stores only when the matching AutoLoad or AutoStore setting is
    // chosen.
    if (FAutoLoad == alOnLoaded)
        Load();
}

void TcsPropertySaver::FormCreated()
{
    if (FAutoLoad == alOnCreate)
        Load();
}

void TcsPropertySaver::FormShowing()
{
    // FShowLoaded makes this load happen on the first showing only, not each time the window is
    // shown again.
    if (FAutoLoad == alOnShow && !FShowLoaded) {
        FShowLoaded = true;
        Load();
    }
}

void TcsPropertySaver::FormClosing()
{
    if (FAutoStore == asOnClose)
        Store();
}

void TcsPropertySaver::FormDestroying()
{
    if (FAutoStore == asOnDestroy)
        Store();
}

} // namespace lumora
