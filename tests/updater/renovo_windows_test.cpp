// The updater's two windows, offscreen: texts and captions, progress, and the error window at the end.
#include "updater/Error.h"
#include "updater/MainUpdate.h"
#include "updater/RenovoNames.h"
#include "updater/RenovoPlatform.h"

#include "tests/updater/UpdateTestSupport.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

using namespace renovo;
using namespace renovo::test;

namespace {

// Records what the error window showed the first time the watcher found it visible; if the window
// never appears, shown stays false and the other fields keep their defaults.
struct TShownErrorWindow
{
    bool shown = false;
    QString memo;
    // Centre of the error window's frame, compared either with the screen's centre or with
    // mainCentre.
    QPoint centre;
    // Whether the main window was visible when the error window appeared; a "/silent" run expects
    // false here.
    bool mainVisible = false;
    QPoint mainCentre;
};

} // namespace

class RenovoWindowsTest : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase, so every test in the case signs and checks with the same
    // publisher key pair.
    std::unique_ptr<TTempFolder> FKeys;
    TKeyPair FPublisher;
    std::unique_ptr<TTempFolder> FSource, FPublished, FProgram;
    std::unique_ptr<TUpdateServer> FServer;
    // Each (source, text) pair handed to the error event sink during one test, in order; init
    // clears it.
    std::vector<std::pair<std::string, std::string>> FEvents;

    // Reads the start settings for the updater file in the program folder, which init has filled
    // with a host ini, together with switches such as "/setup" or "/silent".
    std::unique_ptr<TMain> MakeMain(const std::vector<std::string> &args)
    {
        return std::make_unique<TMain>(TRenovoStart::Read(FProgram->Path() + UpdaterFileName, args));
    }

    // Runs the updater; when its error window appears, notes what it shows, saves both windows as
    // pictures and closes it with its button.
    int ExecuteAndCloseErrorWindow(TMain &main, TShownErrorWindow &seen, const QString &shotName)
    {
        // The timer fires inside the event loop that main.Execute runs, so the checks happen while
        // the run is still going.
        QTimer watcher;
        // Once two minutes have passed, every tick closes the error window instead of inspecting
        // it, so a run whose window is never clicked still ends.
        const QDeadlineTimer limit(std::chrono::minutes(2));
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (limit.hasExpired()) {
                main.ErrorForm->close();
                return;
            }
            // Only the first sighting is recorded and clicked; later ticks return here, so seen
            // keeps the state from the moment the window appeared.
            if (!main.ErrorForm->isVisible() || seen.shown)
                return;
            seen.shown = true;
            seen.memo = main.ErrorForm->ErrorMemo->toPlainText();
            seen.centre = main.ErrorForm->frameGeometry().center();
            seen.mainVisible = main.isVisible();
            seen.mainCentre = main.frameGeometry().center();
            // The picture names are shotName plus "-error" or "-main", saved in the folder
            // initTestCase creates.
            main.ErrorForm->grab().save(QStringLiteral(RENOVO_SHOTS) + "/" + shotName + "-error.png");
            if (main.isVisible())
                main.grab().save(QStringLiteral(RENOVO_SHOTS) + "/" + shotName + "-main.png");
            // Clicking the close button ends the error window, so that Execute can return.
            QTest::mouseClick(main.ErrorForm->Button1, Qt::LeftButton);
        });
        watcher.start(20);
        // The tests expect exit code 0 even when a file failed or the run ended on an error.
        return main.Execute();
    }

private slots:
    void initTestCase()
    {
        // Created once for the whole case, before any test saves a picture there.
        QDir().mkpath(QStringLiteral(RENOVO_SHOTS));
        FKeys = std::make_unique<TTempFolder>();
        FPublisher = MakeKeyPair(FKeys->Path(), "publisher");
    }

    // Each test gets new source, published and program folders, and two 300000-byte files
    // published and served by a new server. The host ini points the updater at that server and at
    // the publisher's public key.
    void init()
    {
        FSource = std::make_unique<TTempFolder>();
        FPublished = std::make_unique<TTempFolder>();
        FProgram = std::make_unique<TTempFolder>();
        WriteWholeFile(FSource->Path() + "vindra.dll", std::string(300000, 'v'));
        WriteWholeFile(FSource->Path() + "bin/lib.so", std::string(300000, 'l'));
        Publish(FPublisher, FSource->Path(), FPublished->Path());
        FServer = std::make_unique<TUpdateServer>(FPublished->Path());
        // The ini uses CRLF line ends, with BaseURL and PublicKeyFile in the [Renovo] section.
        WriteWholeFile(FProgram->Path() + HostIniFileName,
            "[Renovo]\r\nBaseURL=" + FServer->BaseURL() + "\r\nPublicKeyFile=" + FPublisher.PublicFile
                + "\r\n");
        FEvents.clear();
        // Collects what would go to the event log, so that tests can check which failures reach it
        // and under which source.
        SetErrorEventSink([this](const std::string &source, const std::string &text) {
            FEvents.emplace_back(source, text);
        });
    }

    // Removes the sink, which captures this test object, and stops the server; the next init
    // installs new ones.
    void cleanup()
    {
        SetErrorEventSink(nullptr);
        FServer.reset();
    }

    // A plain update and a "/setup" run; only the main window's caption differs between them.
    void windowsShowTheirTextsAtStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("caption");
        QTest::newRow("update") << QStringList {} << QStringLiteral("Uppdaterar BRASTASYSTEMEN... vänta!");
        QTest::newRow("setup") << QStringList {QStringLiteral("/setup")}
                               << QStringLiteral("Installerar BRASTASYSTEMEN...");
    }

    // Checks the windows right after construction, before Execute. For the main window: status
    // texts, the fixed 323x54 size, the tool-window flag, and centring on the screen's available
    // area. For the error window, which already exists as the main window's child: its texts,
    // colours, default button, scroll bars and size.
    void windowsShowTheirTextsAtStart()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, caption);
        std::vector<std::string> arguments;
        for (const QString &arg : args)
            arguments.push_back(arg.toStdString());
        const auto main = MakeMain(arguments);
        QCOMPARE(main->windowTitle(), caption);
        QCOMPARE(main->Statuslabel->text(), QStringLiteral("Kontrollerar uppdateringar..."));
        QCOMPARE(main->PercentLabel->text(), QStringLiteral("0 %"));
        QCOMPARE(main->size(), QSize(323, 54));
        QVERIFY(main->windowFlags().testFlag(Qt::Tool));
        QCOMPARE(main->frameGeometry().center(), main->screen()->availableGeometry().center());

        const TErrorForm &error = *main->ErrorForm;
        QCOMPARE(error.windowTitle(), QStringLiteral("BRASTASYSTEMEN Uppdateringsproblem"));
        QCOMPARE(error.Label1->text(),
            QStringLiteral("BRASTASYSTEMEN kunde inte uppdateras komplett, det innebär att du har "
                           "en installation som kan skapa problem i ekonomisystemet."));
        QVERIFY(error.Label1->wordWrap());
        QCOMPARE(error.Label2->text(),
            QStringLiteral("Kontakta din lokala IT-avdelning för hjälp med att lösa detta problem."));
        QCOMPARE(error.Label2->palette().color(QPalette::WindowText), QColor(Qt::blue));
        // The second line must be set in a larger font than the first.
        QVERIFY(error.Label2->font().pointSizeF() > error.Label1->font().pointSizeF());
        QCOMPARE(error.Button1->text(), QStringLiteral("Stäng"));
        QVERIFY(error.Button1->isDefault());
        QCOMPARE(error.ErrorMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(error.ErrorMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(error.size(), QSize(495, 309));
        QCOMPARE(error.parentWidget(), main.get());
    }

    void aFailedFileIsListedInTheErrorWindow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("silent");
        QTest::newRow("with_main_window") << QStringList {} << false;
        QTest::newRow("silent") << QStringList {QStringLiteral("/silent")} << true;
    }

    // The server flips a byte of bin/lib.so, so its signature fails. The memo names only the file,
    // while the status label shows the longer message with the relative path.
    void aFailedFileIsListedInTheErrorWindow()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, silent);
        FServer->SetCue("bin/lib.so", TUpdateServer::TCue::FlipByte);
        std::vector<std::string> arguments;
        for (const QString &arg : args)
            arguments.push_back(arg.toStdString());
        const auto main = MakeMain(arguments);
        // Away from the screen's centre, so that the two ways of centring differ.
        main->move(10, 10);
        TShownErrorWindow seen;
        // The data tag doubles as the picture name, giving with_main_window-error.png and
        // silent-error.png.
        QCOMPARE(ExecuteAndCloseErrorWindow(*main, seen, QString::fromLatin1(QTest::currentDataTag())), 0);
        QVERIFY2(seen.shown, "the error window was shown");
        QCOMPARE(seen.memo, QStringLiteral("Filen \"lib.so\" kunde inte installeras."));
        QCOMPARE(seen.mainVisible, !silent);
        // When silent, the error window centres on the screen. Otherwise it centres on the main
        // window's centre, as the watcher caught it at that moment.
        const QPoint expectedCentre
            = silent ? main->ErrorForm->screen()->availableGeometry().center() : seen.mainCentre;
        // Within the few pixels of the window frame.
        QVERIFY2((seen.centre - expectedCentre).manhattanLength() <= 4,
            "centred on the screen when silent, else on the main window");
        QCOMPARE(
            main->Statuslabel->text(), QStringLiteral("The signature of the file bin/lib.so is not valid"));
        // At the end the label reads "100%" with no space, unlike the "0 %" it shows at the start.
        QCOMPARE(main->PercentLabel->text(), QStringLiteral("100%"));
        QCOMPARE(main->ProgressBar->value(), main->ProgressBar->maximum());
        QVERIFY2(!main->isVisible(), "the main window closes at the end");
        // The other file still installs even though lib.so failed.
        QCOMPARE(ReadWholeFile(FProgram->Path() + "vindra.dll"), std::string(300000, 'v'));
        // A single failed file does not reach the event log.
        QVERIFY(FEvents.empty());
    }

    // With "/setup /silent" and no cue, every file installs and no error window appears. The
    // status label keeps the last file name, with the setup prefix "Installerar:".
    void aRunWithoutFailuresShowsNoErrorWindow()
    {
        const auto main = MakeMain({"/setup", "/silent"});
        TShownErrorWindow seen;
        QCOMPARE(ExecuteAndCloseErrorWindow(*main, seen, QStringLiteral("setup")), 0);
        QVERIFY(!seen.shown);
        QCOMPARE(main->Statuslabel->text(), QStringLiteral("Installerar:  lib.so"));
        QCOMPARE(ReadWholeFile(FProgram->Path() + "bin/lib.so"), std::string(300000, 'l'));
    }

    // The manifest's only line has "x" as its stamp field. The check throws, the run ends without
    // an error window, and the error reaches the event log exactly once under RunEventSource.
    void aFailureThatEndsTheRunGoesToTheEventLog()
    {
        WriteWholeFile(FPublished->Path() + "dirlist.txt", "[root]\r\nvindra.dll;x;1\r\n");
        const auto main = MakeMain({});
        TShownErrorWindow seen;
        QCOMPARE(ExecuteAndCloseErrorWindow(*main, seen, QStringLiteral("ended")), 0);
        QVERIFY(!seen.shown);
        QVERIFY(!main->isVisible());
        QCOMPARE(FEvents.size(), size_t {1});
        QCOMPARE(FEvents[0].first, std::string(RunEventSource));
        QCOMPARE(FEvents[0].second,
            std::string("Application error: EConvertError:'x' is not a valid integer value"));
    }

    // A folder takes the log file's place, so every write to Renovo.log fails. The memo shows only
    // the permission text, and at least three failed writes are each reported under LogEventSource
    // as EInOutError, while the files still install.
    void aLogThatCannotBeWrittenIsListedOnce()
    {
        QVERIFY(QDir().mkpath(QString::fromStdString(FProgram->Path() + "Renovo.log")));
        const auto main = MakeMain({"/silent"});
        TShownErrorWindow seen;
        QCOMPARE(ExecuteAndCloseErrorWindow(*main, seen, QStringLiteral("denied")), 0);
        QVERIFY(seen.shown);
        QCOMPARE(seen.memo, QStringLiteral("Ej behörig att installera uppdateringar i målkatalogen"));
        QVERIFY(FEvents.size() >= 3);
        for (const auto &[source, text] : FEvents) {
            QCOMPARE(source, std::string(LogEventSource));
            // rfind with start position 0 matches only at the beginning, so this is a prefix test.
            QVERIFY2(text.rfind("Application error: EInOutError:", 0) == 0, text.c_str());
        }
        QCOMPARE(ReadWholeFile(FProgram->Path() + "bin/lib.so"), std::string(300000, 'l'));
    }
};

QTEST_MAIN(RenovoWindowsTest)
#include "renovo_windows_test.moc"
