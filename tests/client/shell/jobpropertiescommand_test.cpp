// The queue window's properties command against the real gateway server, with the printers of a
// private CUPS daemon; a process of its own, so that no other test shares that daemon.
#include "client/settings/JobProfile.h"
#include "client/settings/JobProperties.h"
#include "client/shell/LumoraMain.h"
#include "common/controls/GridView.h"
#include "data/services/dbServices.h"
#include "tests/client/shell/ShellTestSupport.h"
#include "tests/platform/print/CupsDaemon.h"
#include "tests/support/RecordingTray.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace lumora {

namespace {

constexpr int WaitMsecs = 30000;

// What the modal dialog showed before it was cancelled.
struct TSeenDialog
{
    int Count = 0;
    QString Job;
    QString Document;
    QString Form;
    QString ProfileName;
};

// Watches for the modal dialog from inside its event loop, notes what it shows and cancels it.
class TDialogWatcher
{
public:
    TDialogWatcher()
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<TJobProperties *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            ++Seen.Count;
            Seen.Job = dialog->findChild<QLabel *>(QStringLiteral("lbJobName"))->text();
            Seen.Document = dialog->findChild<QLabel *>(QStringLiteral("lbDocumentName"))->text();
            Seen.Form = dialog->findChild<QLabel *>(QStringLiteral("lbPrintFormName"))->text();
            Seen.ProfileName = dialog->JobProfile().ProfileName();
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
        });
        FTimer.start();
    }

    TSeenDialog Seen;

private:
    QTimer FTimer;
};

} // namespace

class JobPropertiesCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        FEnv = std::make_unique<test::TShellEnvironment>();
        FCups = std::make_unique<test::TCupsDaemon>();
        FCups->Admin({"-p", "Lumora_Plain", "-v", "file:///dev/null", "-E"});
        FEnv->StartServer(ODBCSERVER_EXECUTABLE);
        FEnv->AddDocument({"ANNA", "LÖNEBESKED", 20240110, 80000, false, "LON01   ", "QPRINT"});
        FEnv->AddDocument({"ANNA", "FAKTURA MARS", 20240320, 93000, false, "FAKT01", "QSYSPRT"});
    }

    void cleanupTestCase()
    {
        ShutDownDatabaseManager();
        ResetDatabaseManager();
        FEnv.reset();
        FCups.reset();
    }

    // The archive's texts arrive converted from its code page; the profile's name is trimmed.
    void opensTheCurrentRowsDocument()
    {
        auto tray = std::make_unique<test::TRecordingTray>();
        auto window = CreateForm<TPrintFilesForm>(std::vector<std::string> {"anna"}, std::move(tray));
        QSignalSpy refreshes(window.get(), &TPrintFilesForm::QueueRefreshed);
        QTRY_VERIFY_WITH_TIMEOUT(refreshes.count() >= 1, WaitMsecs);
        auto *property = window->findChild<QAction *>(QStringLiteral("acProperty"));

        window->DocumentGrid().SetCurrentRow(-1);
        {
            TDialogWatcher watcher;
            property->trigger();
            QCOMPARE(watcher.Seen.Count, 0);
        }

        // The newest first: row 1 is the older document.
        window->DocumentGrid().SetCurrentRow(1);
        TDialogWatcher watcher;
        property->trigger();
        QCOMPARE(watcher.Seen.Count, 1);
        QCOMPARE(watcher.Seen.Job, QStringLiteral("LÖNEBESKED"));
        QCOMPARE(watcher.Seen.Document, QStringLiteral("QPRINT"));
        QCOMPARE(watcher.Seen.Form.trimmed(), QStringLiteral("LON01"));
        QCOMPARE(watcher.Seen.ProfileName, QStringLiteral("LÖNEBESKED-QPRINT-LON01"));
    }

private:
    std::unique_ptr<test::TShellEnvironment> FEnv;
    std::unique_ptr<test::TCupsDaemon> FCups;
};

} // namespace lumora

QTEST_MAIN(lumora::JobPropertiesCommandTest)
#include "jobpropertiescommand_test.moc"
