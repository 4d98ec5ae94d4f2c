// TcsPropertySaver: keeps chosen properties of a window and of the components inside it, and whole
// objects, in the settings store or an INI file as text, and reads them back.
#pragma once

#include "platform/core/StringList.h"
#include "platform/qt/FormBase.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QMetaProperty;

namespace lumora {

// The properties a class publishes: the Q_PROPERTYs declared by the object's own classes, readable and
// writable, sorted by name without regard to case. The properties of Qt's classes (those whose class
// name is "Q" and a capital letter) are not ours to persist: QWidget alone declares "width" next to a
// form's "Width", which a case-insensitive list could not tell apart.
std::vector<QMetaProperty> PublishedProperties(const QObject &object);
// The class name without its namespaces, as the property lists and default sections name it.
std::string ClassNameOf(const QObject &object);

// The stored text of a property:
//   int and the other integer types up to 32 bits, enumerations (their value)   decimal
//   bool                                  "TRUE" / "FALSE"
//   double, float                         general format, 15 digits, the user's decimal separator
//   QString                               the text (UTF-8)
//   char                                  the character
//   QColor                                a colour identifier ("clRed"; "clNone" for no colour),
//                                         else the decimal of 0x00BBGGRR
//   QCursor                               a cursor identifier ("crDefault"), else a decimal number
//   anything else (64-bit integers, flags, lists, objects ...)   empty text
std::string PropertyToString(const QObject &object, const QMetaProperty &property);
// Applies a stored text: empty text and unsupported kinds change nothing; a boolean changes only for
// exactly "TRUE" or "FALSE". A text that is not a number of the property's range raises EConvertError
// "'%s' is not a valid integer value" (integers, enumerations, colours, cursors) or "'%s' is not a
// valid floating point value".
void StringToProperty(QObject &object, const QMetaProperty &property, std::string_view text);

// Placed on a window as a child QObject (its parent is the owner), the saver stores the owner's listed
// properties (Items) and those of every component below it in the store layout
//   Software\<AppCompany>\<AppFamily>\<AppName>\<owner name>[\<component name>]  value = property name
// in the settings store, or in "<AppName>.ini" with those sections. On a TForm or TDialogForm owner it
// loads and stores by itself at the life-cycle points AutoLoad and AutoStore name.
//
// Components are QObjects named by objectName; a component without a name has nothing stored (its
// section could not be told apart), but the components below it do. An owner without a name stores
// nothing. The INI file goes into the program's folder, or with UseWinPath into the folder of the
// user's settings store ($XDG_CONFIG_HOME/BRASTA/), which stands in for the system folder there.
//
// Used on the user-interface thread only.
class TcsPropertySaver : public QObject, private IFormHook
{
    Q_OBJECT
    Q_PROPERTY(QString AppCompany READ AppCompany WRITE SetAppCompany)
    Q_PROPERTY(QString AppFamily READ AppFamily WRITE SetAppFamily)
    Q_PROPERTY(QString AppName READ AppName WRITE SetAppName)
    Q_PROPERTY(bool AutoExec READ AutoExec WRITE SetAutoExec)
    Q_PROPERTY(TcsAutoLoad AutoLoad READ AutoLoad WRITE SetAutoLoad)
    Q_PROPERTY(TcsAutoSave AutoStore READ AutoStore WRITE SetAutoStore)
    Q_PROPERTY(bool ExecTwice READ ExecTwice WRITE SetExecTwice)
    Q_PROPERTY(QStringList Items READ ItemList WRITE SetItemList)
    Q_PROPERTY(TcsRootKeyType RootKey READ RootKey WRITE SetRootKey)
    Q_PROPERTY(TcsStorage Storage READ Storage WRITE SetStorage)
    Q_PROPERTY(bool UseWinPath READ UseWinPath WRITE SetUseWinPath)

public:
    enum TcsAutoLoad { alNone, alOnCreate, alOnShow, alOnLoaded };
    Q_ENUM(TcsAutoLoad)
    enum TcsAutoSave { asNone, asOnDestroy, asOnClose };
    Q_ENUM(TcsAutoSave)
    enum TcsRootKeyType { THKEY_CURRENT_USER, THKEY_LOCAL_MACHINE };
    Q_ENUM(TcsRootKeyType)
    enum TcsStorage { stRegistry, stIniFile };
    Q_ENUM(TcsStorage)

    // The size of the screen a loaded window is kept on.
    using TScreenSizeSource = std::function<QSize()>;

    explicit TcsPropertySaver(QObject *owner);
    ~TcsPropertySaver() override;

    // At most 255 characters, longer texts are cut.
    QString AppCompany() const { return FAppCompany; }
    void SetAppCompany(const QString &value);
    QString AppFamily() const { return FAppFamily; }
    void SetAppFamily(const QString &value);
    // With INI storage the characters " * / : < > ? \ | become "_" (the name is a file name).
    QString AppName() const { return FAppName; }
    void SetAppName(const QString &value);
    bool AutoExec() const { return FAutoExec; }
    void SetAutoExec(bool value) { FAutoExec = value; }
    TcsAutoLoad AutoLoad() const { return FAutoLoad; }
    void SetAutoLoad(TcsAutoLoad value) { FAutoLoad = value; }
    TcsAutoSave AutoStore() const { return FAutoStore; }
    void SetAutoStore(TcsAutoSave value) { FAutoStore = value; }
    bool ExecTwice() const { return FExecTwice; }
    void SetExecTwice(bool value) { FExecTwice = value; }
    // Sorted, compared without regard to case, each entry once.
    TStringList &Items() { return FItems; }
    const TStringList &Items() const { return FItems; }
    QStringList ItemList() const;
    void SetItemList(const QStringList &value);
    TcsRootKeyType RootKey() const { return FRootKey; }
    void SetRootKey(TcsRootKeyType value) { FRootKey = value; }
    TcsStorage Storage() const { return FStorage; }
    // Applies the AppName rule of the new storage to the current name.
    void SetStorage(TcsStorage value);
    bool UseWinPath() const { return FUseWinPath; }
    void SetUseWinPath(bool value) { FUseWinPath = value; }

    // The owner's primary screen, or the whole virtual desktop when there are several screens.
    void SetScreenSizeSource(TScreenSizeSource source) { FScreenSize = std::move(source); }

    // True when Items holds the property name alone, "<class>.<property>", "<name>.<property>" or, for
    // a window, "TForm.<property>".
    bool IsListed(const QObject &component, std::string_view propertyName) const;

    // Reads the listed properties of the owner and of every component below it, keeps windows on the
    // screen, runs AutoExec handlers, then emits OnLoaded. A conversion error stops the load.
    void Load();
    // Emits OnStore, then writes the listed properties of the owner and every component below it.
    void Store();

    // Every published property of `object` from or to its section: `name`, or the object's class name
    // when `name` is blank, with "<owner name>\" in front when withOwnerPrefix is set.
    void LoadObject(QObject &object, std::string_view name = {}, bool withOwnerPrefix = false);
    void StoreObject(QObject &object, std::string_view name = {}, bool withOwnerPrefix = false);
    // Settings store only (INI storage does nothing / answers false / leaves the list alone).
    void DeleteObject(QObject &object, std::string_view name, bool withOwnerPrefix, bool onlyWhenNoSubkeys);
    [[nodiscard]] bool ObjectStored(
        QObject &object, std::string_view name = {}, bool withOwnerPrefix = false);
    void GetObjectKeyNames(QObject &object, std::string_view name, bool withOwnerPrefix, TStringList &list);

    // The INI file the current settings lead to (worked out by every operation, also for the store).
    std::string IniFileName() const;

signals:
    // After each Load.
    void OnLoaded(QObject *sender);
    // At the start of each Store.
    void OnStore(QObject *sender);

private:
    class TStorage;
    class TRegistryStorage;
    class TIniStorage;
    class TOpenStorage;

    void FormLoaded() override;
    void FormCreated() override;
    void FormShowing() override;
    void FormClosing() override;
    void FormDestroying() override;
    void FormDetached() override { FHookedForm = nullptr; }

    std::string OwnerName() const;
    std::string ObjectSection(const QObject &object, std::string_view name, bool withOwnerPrefix) const;
    void LoadComponent(QObject &component, const std::string &section);
    void StoreComponent(QObject &component, const std::string &section);
    void FireComponentHandler(QObject &component) const;
    void KeepOnScreen(QWidget &window) const;
    QSize ScreenSize() const;

    QString FAppCompany = QStringLiteral("Company Name");
    QString FAppFamily = QStringLiteral("Product Family");
    QString FAppName = QStringLiteral("Product Name");
    bool FAutoExec = true;
    TcsAutoLoad FAutoLoad = alOnShow;
    TcsAutoSave FAutoStore = asOnClose;
    bool FExecTwice = true;
    TStringList FItems;
    TcsRootKeyType FRootKey = THKEY_CURRENT_USER;
    TcsStorage FStorage = stRegistry;
    bool FUseWinPath = false;
    TScreenSizeSource FScreenSize;
    TFormLifecycle *FHookedForm = nullptr;
    bool FShowLoaded = false;
    // The open registry or INI file, only while an operation runs.
    std::unique_ptr<TStorage> FOpenStorage;
};

} // namespace lumora
