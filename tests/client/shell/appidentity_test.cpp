// Lumora on the desktop: its names and icon, the about dialog owned by the queue window, the action
// images in light and dark palettes and under an icon theme, and the desktop entry's start.
#include "client/shell/AboutDialog.h"
#include "client/shell/AppIdentity.h"
#include "client/shell/LumoraMain.h"
#include "common/controls/RowTint.h"
#include "client/shell/ShellImages.h"
#include "client/shell/StartRoutine.h"
#include "data/services/dbServices.h"
#include "platform/core/StrUtils.h"
#include "platform/qt/QtAppServices.h"
#include "tests/support/EnvironmentScope.h"
#include "tests/support/RecordingTray.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <map>
#include <pwd.h>
#include <unistd.h>

namespace lumora {

using test::TEnvironmentScope;
using test::TRecordingTray;

namespace {

// Nine indexes that ShellImage is expected to draw. Index 6 is left out on purpose:
// actionImagesAreOurOwn expects it to give a null icon, the same as -1 and 10.
const std::vector<int> ImageIndexes {0, 1, 2, 3, 4, 5, 7, 8, 9};

// Renders the icon at size × size and converts it to ARGB32. Every picture then has one pixel
// layout, so qAlpha, pixelColor and the image-to-image comparisons read like with like.
QImage ImageAt(const QIcon &icon, int size)
{
    return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts the pixels with any coverage at all (alpha above 0). A 24 × 24 picture needs more than 24
// such pixels, a single row's worth, to count as drawn. The window icon needs more than half its
// square, for example over 128 of 256 at 16 × 16.
int OpaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

// Uses the nine-brush QPalette constructor: window text, button, light, dark, mid, text, bright
// text, base, window. That makes the Window colour, which the palette test measures contrast
// against, the dark grey (49, 54, 59), with light grey text.
QPalette DarkPalette()
{
    QPalette palette(QColor(239, 240, 241), QColor(49, 54, 59), QColor(70, 76, 82), QColor(30, 33, 36),
        QColor(40, 44, 48), QColor(239, 240, 241), QColor(239, 240, 241), QColor(35, 38, 41),
        QColor(49, 54, 59));
    return palette;
}

// An icon theme in a scratch folder with a red picture for each of `names`, made the desktop's theme for
// the scope's lifetime.
class TIconThemeScope
{
public:
    // The former search paths and theme name are taken in the initialiser list, before the body
    // changes them, so the destructor can restore them. With an empty list of names, the theme
    // exists but holds no picture.
    explicit TIconThemeScope(const QStringList &names)
        : FFormerPaths(QIcon::themeSearchPaths())
        , FFormerName(QIcon::themeName())
    {
        const QString theme = FFolder.path() + QStringLiteral("/scratch-theme");
        QDir().mkpath(theme + QStringLiteral("/24x24/actions"));
        QFile index(theme + QStringLiteral("/index.theme"));
        if (index.open(QIODevice::WriteOnly))
            index.write("[Icon Theme]\nName=Scratch\nDirectories=24x24/actions\n\n"
                        "[24x24/actions]\nSize=24\nType=Fixed\n");
        index.close();
        QImage red(24, 24, QImage::Format_ARGB32);
        red.fill(Qt::red);
        for (const QString &name : names)
            red.save(theme + QStringLiteral("/24x24/actions/%1.png").arg(name));
        // The search path is the temporary folder itself, not the theme folder. The theme name
        // must then match the subfolder's name, scratch-theme, for Qt to find index.theme.
        QIcon::setThemeSearchPaths({FFolder.path()});
        QIcon::setThemeName(QStringLiteral("scratch-theme"));
    }
    // The body restores the desktop's theme first. The temporary folder is removed afterwards,
    // when its member is destroyed, so the theme never points at a deleted folder while it is
    // still current.
    ~TIconThemeScope()
    {
        QIcon::setThemeSearchPaths(FFormerPaths);
        QIcon::setThemeName(FFormerName);
    }
    TIconThemeScope(const TIconThemeScope &) = delete;
    TIconThemeScope &operator=(const TIconThemeScope &) = delete;

private:
    QTemporaryDir FFolder;
    QStringList FFormerPaths;
    QString FFormerName;
};

// Nine theme names, as many as ImageIndexes has entries. The data function drops one of them to
// build a set that is one short.
const QStringList WholeThemeSet {"window-close", "document-print-preview", "view-refresh", "edit-delete",
    "document-print", "edit-copy", "document-save", "view-sort-descending", "view-sort-ascending"};

// Application services that record errors: a window whose refresh finds no server must not stop the
// test with a modal box.
class TQuietServices : public TQtAppServices
{
public:
    // Keeps the message instead of opening a box, so a window that fails to refresh leaves the
    // test running.
    void ShowError(const std::string &message) override { Errors.push_back(message); }
    std::vector<std::string> Errors;
};

} // namespace

// QtTest runs initTestCase once, then every slot in declared order, calling cleanup after each
// one.
class AppIdentityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void identityNamesTheProgram();
    void aboutDialogBelongsToTheQueueWindow();
    void actionImagesAreOurOwn();
    void actionImagesFollowThePalette();
    void iconThemeDrawsOnlyAWholeSet_data();
    void iconThemeDrawsOnlyAWholeSet();
    void desktopStartFindsTheProfile_data();
    void desktopStartFindsTheProfile();

private:
    // Holds the configuration folder for the whole run; the folder is deleted with the test
    // object.
    QTemporaryDir FScratch;
};

void AppIdentityTest::initTestCase()
{
    // The queue window stores its geometry at destruction, and reads the configuration: both stay here.
    QVERIFY(FScratch.isValid());
    // XDG_CONFIG_HOME points into the scratch folder, so the window's stored geometry lands there.
    // LUMORA_CONFIG names a file that this test never writes.
    qputenv("XDG_CONFIG_HOME", FScratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("LUMORA_CONFIG", FScratch.filePath(QStringLiteral("none.ini")).toLocal8Bit());
}

void AppIdentityTest::cleanup()
{
    // Shut down first, then reset, so that every slot starts with a new database manager, whatever
    // the slot before it did.
    ShutDownDatabaseManager();
    ResetDatabaseManager();
}

void AppIdentityTest::identityNamesTheProgram()
{
    ApplyLumoraIdentity();
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Lumora"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("BRASTA"));
    QCOMPARE(QCoreApplication::applicationVersion(), LumoraVersion());
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("lumora"));

    // Every window shows the icon, at the sizes of task bars up to the task switcher's.
    const QIcon icon = QGuiApplication::windowIcon();
    // actualSize returns at most the requested size. Equality therefore means the icon can be
    // drawn at full size, from a 16-pixel task bar entry up to 256 pixels.
    for (const int size : {16, 32, 48, 256}) {
        QCOMPARE(icon.actualSize(QSize(size, size)), QSize(size, size));
        QVERIFY2(OpaquePixels(ImageAt(icon, size)) > size * size / 2, "the mark fills its square");
    }
    QWidget window;
    // A new QWidget takes the application's window icon. An equal cacheKey shows it is the same
    // icon, not a copy that only looks alike.
    QCOMPARE(window.windowIcon().cacheKey(), icon.cacheKey());

    // The error box is titled with the program's name, and the captions of windows stay the program's own.
    QString title;
    // Queued before ShowError. If the box runs its own event loop, this zero timer fires inside
    // it, reads the active modal widget's title and clicks OK so that ShowError can return. If no
    // box is active, the title stays empty and the comparison below fails.
    QTimer::singleShot(0, [&title] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        }
    });
    TQtAppServices services;
    services.ShowError("Databasserver svarar inte");
    QCOMPARE(title, QStringLiteral("Lumora"));
    // Qt falls back to the application name when no display name has been set, so this checks that
    // nothing set a different one.
    QVERIFY2(QGuiApplication::applicationDisplayName() == QStringLiteral("Lumora"), "taken from the name");
}

void AppIdentityTest::aboutDialogBelongsToTheQueueWindow()
{
    // The quiet services stay installed for as long as the installer lives, which covers the
    // window and the dialog.
    TQuietServices services;
    const TAppServicesInstaller installer(services);
    auto window
        = CreateForm<TPrintFilesForm>(std::vector<std::string> {}, std::make_unique<TRecordingTray>());
    services.SetMainWindow(window.get());
    auto about = CreateAboutDialog(*window);
    QCOMPARE(about->parentWidget(), window.get());
    window->show();
    about->show();
    // The native window handle exists only once the dialog has been shown, so the test waits for
    // it to be exposed before checking transientParent.
    QVERIFY(QTest::qWaitForWindowExposed(about.get()));
    // A dialog transient for the main window gets no task bar entry of its own.
    QVERIFY(about->windowHandle() != nullptr);
    QCOMPARE(about->windowHandle()->transientParent(), window->windowHandle());
    QCOMPARE(about->VersionLabel().text(), QStringLiteral("Version ") + LumoraVersion());
    about->hide();
    // The services drop the pointer to the window before the window is destroyed.
    services.SetMainWindow(nullptr);
    // As at the program's end: the dialog goes before the window that owns it.
    about.reset();
    window.reset();
}

void AppIdentityTest::actionImagesAreOurOwn()
{
    std::map<int, QImage> images;
    for (const int index : ImageIndexes) {
        const QIcon icon = ShellImage(index);
        QVERIFY2(!icon.isNull(), qPrintable(QString::number(index)));
        // For each index, all three sizes must be available unscaled.
        for (const int size : {16, 24, 48})
            QCOMPARE(icon.actualSize(QSize(size, size)), QSize(size, size));
        images[index] = ImageAt(icon, 24);
        QVERIFY2(
            OpaquePixels(images[index]) > 24, qPrintable(QStringLiteral("image %1 is drawn").arg(index)));
    }
    // Every ordered pair is compared, so each pair is checked twice; an image is only skipped
    // against itself. QImage equality compares pixels, so two indexes that draw the same picture
    // fail here.
    for (const auto &[index, image] : images)
        for (const auto &[other, otherImage] : images)
            QVERIFY2(index == other || image != otherImage,
                qPrintable(QStringLiteral("images %1 and %2 differ").arg(index).arg(other)));
    // Index 6, which lies inside the range, must give a null icon just like the indexes outside
    // it.
    for (const int none : {-1, 6, 10})
        QVERIFY2(ShellImage(none).isNull(), qPrintable(QString::number(none)));
}

void AppIdentityTest::actionImagesFollowThePalette()
{
    // The lines of a drawing (its darkest pixels as drawn for a light bar) must stand out from the bar
    // in either palette; WCAG asks 3:1 of graphics that carry meaning.
    const QPalette light = QApplication::palette();
    const QPalette dark = DarkPalette();
    for (const int index : ImageIndexes) {
        // The palette-taking overload of ShellImage draws the same picture for a given palette.
        // Both images are taken at 48 pixels so that their pixels line up one to one.
        const QImage onLight = ImageAt(ShellImage(index, light), 48);
        const QImage onDark = ImageAt(ShellImage(index, dark), 48);
        int lines = 0;
        int readable[2] = {0, 0};
        for (int y = 0; y < onLight.height(); ++y)
            for (int x = 0; x < onLight.width(); ++x) {
                const QColor drawn = onLight.pixelColor(x, y);
                // A line pixel is fully opaque and has a lightness of at most 0.45 in the light
                // rendering. The same (x, y) positions are then read in the dark rendering, so the
                // two renderings must share one drawing and differ only in colour.
                if (drawn.alpha() < 255 || drawn.lightnessF() > 0.45)
                    continue;
                ++lines;
                readable[0] += ContrastRatio(drawn, light.color(QPalette::Window)) >= 3 ? 1 : 0;
                readable[1]
                    += ContrastRatio(onDark.pixelColor(x, y), dark.color(QPalette::Window)) >= 3 ? 1 : 0;
            }
        // At least 49 line pixels out of 2304 are required. Then 90 % of them must reach 3:1 in
        // each palette, with integer division: 100 lines need 90 readable pixels, and 55 lines
        // need 49.
        QVERIFY2(lines > 48, qPrintable(QStringLiteral("image %1 has lines").arg(index)));
        for (const int count : readable)
            QVERIFY2(count >= lines * 9 / 10,
                qPrintable(
                    QStringLiteral("image %1: %2 of %3 line pixels read").arg(index).arg(count).arg(lines)));
    }
}

void AppIdentityTest::iconThemeDrawsOnlyAWholeSet_data()
{
    QTest::addColumn<QStringList>("themeNames");
    QTest::addColumn<bool>("themeDraws");
    // Three rows: the complete set, the set without view-sort-ascending, and no picture at all.
    QTest::newRow("whole set") << WholeThemeSet << true;
    QStringList partial = WholeThemeSet;
    partial.removeAll(QStringLiteral("view-sort-ascending"));
    QTest::newRow("one missing") << partial << false;
    QTest::newRow("no theme") << QStringList() << false;
}

void AppIdentityTest::iconThemeDrawsOnlyAWholeSet()
{
    QFETCH(QStringList, themeNames);
    QFETCH(bool, themeDraws);
    // The theme stays current for the whole loop and is undone when the row ends.
    const TIconThemeScope theme(themeNames);
    for (const int index : ImageIndexes) {
        const QImage image = ImageAt(ShellImage(index), 24);
        // The theme's pictures are solid red. Red at the centre and near the corner means a
        // picture came from the theme. When one name is missing, none of the nine images may come
        // from the theme, not only the one whose name is missing.
        QCOMPARE(image.pixelColor(12, 12) == QColor(Qt::red) && image.pixelColor(1, 1) == QColor(Qt::red),
            themeDraws);
    }
}

void AppIdentityTest::desktopStartFindsTheProfile_data()
{
    // The login name comes from the password database and is uppercased. It is the expected
    // profile whenever no profile is configured.
    const passwd *entry = ::getpwuid(::getuid());
    QVERIFY(entry != nullptr);
    const std::string login = UpperCase(entry->pw_name);

    QTest::addColumn<QString>("configured");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    // When --desktop comes first, it is replaced by the profile and the flag 1. The configured
    // value " EVA " is trimmed to EVA. An empty setting falls back to the login. Arguments that do
    // not start with --desktop pass through unchanged.
    QTest::newRow("login name") << QString() << QStringList {"--desktop"}
                                << QStringList {QString::fromStdString(login), "1"};
    QTest::newRow("configured profile")
        << "Profile= EVA " << QStringList {"--desktop"} << QStringList {"EVA", "1"};
    QTest::newRow("empty setting") << "Profile=" << QStringList {"--desktop"}
                                   << QStringList {QString::fromStdString(login), "1"};
    QTest::newRow("suite's start kept")
        << "Profile=EVA" << QStringList {"anna", "x"} << QStringList {"anna", "x"};
    QTest::newRow("switch not first")
        << "Profile=EVA" << QStringList {"anna", "--desktop"} << QStringList {"anna", "--desktop"};
}

void AppIdentityTest::desktopStartFindsTheProfile()
{
    QFETCH(QString, configured);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("lumora.ini"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // With an empty configured line, the file holds only the section header, so the login-name row
    // runs with no Profile key at all.
    file.write(("[Lumora]\n" + configured + "\n").toUtf8());
    file.close();
    const TEnvironmentScope environment("LUMORA_CONFIG", config.toLocal8Bit());
    // Reset after LUMORA_CONFIG points at this row's file and before DesktopStartArguments reads
    // it.
    ResetDatabaseManager();

    std::vector<std::string> given;
    for (const QString &argument : arguments)
        given.push_back(argument.toStdString());
    QStringList result;
    for (const std::string &argument : DesktopStartArguments(given))
        result << QString::fromStdString(argument);
    QCOMPARE(result, expected);
}

} // namespace lumora

// QTEST_MAIN creates a QApplication, which the widgets, palettes and message boxes need.
QTEST_MAIN(lumora::AppIdentityTest)
#include "appidentity_test.moc"
