/*
 * Tests the window base class's life cycle by logging each handler a form overrides into a shared
 * vector, next to the points a registered hook sees, and comparing the whole sequence. Further
 * tests check how each close action ends a window, that an exception in a handler goes to the
 * application services' error display while the window carries on, and that geometry and caption
 * properties map onto the widget. The cleanup slot clears the installed services after every test,
 * so a pointer to one test's local services is never left behind.
 */
#include "platform/qt/FormBase.h"

#include "platform/core/AppServices.h"
#include "platform/core/Exceptions.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using namespace lumora;

namespace {

using TLog = std::vector<std::string>;

class TRecordingServices : public IAppServices
{
public:
    // Collects each message instead of showing it, so a test can count exactly what was reported.
    void ShowError(const std::string &message) override { Errors.push_back(message); }
    std::vector<std::string> Errors;
};

// Writes every life-cycle point it sees into the shared log.
class TRecordingHook : public IFormHook
{
public:
    explicit TRecordingHook(TLog &log)
        : FLog(log)
    { }
    void FormLoaded() override { FLog.push_back("hook loaded"); }
    void FormCreated() override { FLog.push_back("hook created"); }
    void FormShowing() override { FLog.push_back("hook showing"); }
    void FormClosing() override { FLog.push_back("hook closing"); }
    void FormDestroying() override { FLog.push_back("hook destroying"); }
    void FormDetached() override { FLog.push_back("hook detached"); }

private:
    // Refers to a log owned by the test, so the hook must not outlive that log.
    TLog &FLog;
};

} // namespace

// A window whose own handlers log, and whose close handler picks the action a test asks for.
class TLoggingForm : public TForm
{
    Q_OBJECT

public:
    // The close action defaults to caHide; closeActions passes each other action in turn.
    TLoggingForm(TLog &log, TCloseAction closeAction = TCloseAction::caHide)
        : FLog(log)
        , FCloseAction(closeAction)
    { }
    // Runs before the base class destructor, so "deleted" lands ahead of anything the base logs
    // while it is torn down.
    ~TLoggingForm() override { FLog.push_back("deleted"); }

    bool FailOnCreate = false;
    bool AbortOnClose = false;

protected:
    void DoOnFormCreate() override
    {
        FLog.push_back("own create");
        // Throws only after logging, so the log shows the handler ran even when it fails.
        if (FailOnCreate)
            throw EConvertError("create failed");
    }
    void DoOnFormShow() override { FLog.push_back("own show"); }
    void DoOnFormClose(TCloseAction &action) override
    {
        FLog.push_back("own close");
        // Abort leaves before action is assigned; the error test expects close to return false and
        // the window to stay visible.
        if (AbortOnClose)
            Abort();
        action = FCloseAction;
    }
    void DoOnFormDestroy() override { FLog.push_back("own destroy"); }

private:
    TLog &FLog;
    TCloseAction FCloseAction;
};

class FormBaseTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { SetAppServices(nullptr); }
    void ownHandlersRunBetweenTheHookPoints();
    void plainDeleteStillRunsTheHooks();
    void closeActions();
    void errorsInHandlersAreReportedAndTheWindowGoesOn();
    void geometryProperties();
};

void FormBaseTest::ownHandlersRunBetweenTheHookPoints()
{
    TLog log;
    TRecordingHook hook(log);
    {
        auto form = std::make_unique<TLoggingForm>(log);
        form->AddHook(hook);
        // Ownership moves into owned; when it ends with the block, the destroying entries,
        // "deleted" and "hook detached" are logged.
        TFormPtr<TLoggingForm> owned(form.release());
        owned->DoCreate();
        owned->DoCreate(); // creation runs once
        owned->show();
        // Hiding logs nothing; the second show repeats the hook showing and own show pair.
        owned->hide();
        owned->show();
        // With the default caHide, close succeeds and only hides; deletion waits for owned to
        // leave scope.
        QVERIFY(owned->close());
    }
    // Hook points bracket the form's own handlers: hook created follows own create, hook showing,
    // closing and destroying precede theirs, and hook detached comes last, after the destructor.
    QCOMPARE(log,
        TLog({"hook loaded", "own create", "hook created", "hook showing", "own show", "hook showing",
            "own show", "hook closing", "own close", "hook destroying", "own destroy", "deleted",
            "hook detached"}));
}

void FormBaseTest::plainDeleteStillRunsTheHooks()
{
    TLog log;
    TRecordingHook hook(log);
    auto *form = new TLoggingForm(log);
    form->AddHook(hook);
    // DoCreate was never called, yet the hook's destroying and detached points still run.
    delete form;
    // The derived window is gone before the base can run anything: only the hooks' part remains.
    QCOMPARE(log, TLog({"deleted", "hook destroying", "hook detached"}));
}

void FormBaseTest::closeActions()
{
    struct TCase
    {
        const char *Why;
        TCloseAction Action;
        bool Closed;
        bool Visible;
        bool Deleted;
        bool Minimized;
    };
    // Only caHide and caFree make close return true; caNone and caMinimize leave the window
    // visible, and only caMinimize minimises it.
    const TCase cases[] = {
        {"caNone keeps the window open", TCloseAction::caNone, false, true, false, false},
        {"caHide hides it", TCloseAction::caHide, true, false, false, false},
        {"caFree hides and deletes it", TCloseAction::caFree, true, false, true, false},
        {"caMinimize minimises it", TCloseAction::caMinimize, false, true, false, true},
    };
    for (const TCase &test : cases) {
        TLog log;
        auto *form = new TLoggingForm(log, test.Action);
        QPointer<TLoggingForm> alive(form);
        form->DoCreate();
        form->show();
        const bool closed = form->close();
        QVERIFY2(closed == test.Closed, test.Why);
        QVERIFY2(form->isVisible() == test.Visible, test.Why);
        QVERIFY2(form->isMinimized() == test.Minimized, test.Why);
        // caFree marks the form destroyed at once, while the object itself only goes when deferred
        // deletes are processed.
        QVERIFY2(form->Destroyed() == test.Deleted, test.Why);
        // Delivers pending deferred deletes, so a caFree form is really freed and the QPointer
        // turns null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(alive.isNull() == test.Deleted, test.Why);
        if (test.Deleted)
            QVERIFY2(log.back() == "deleted" && log[log.size() - 2] == "own destroy", test.Why);
        // Frees forms that survived; for caFree alive is already null and deleting null does
        // nothing.
        delete alive.data();
    }
}

void FormBaseTest::errorsInHandlersAreReportedAndTheWindowGoesOn()
{
    TRecordingServices services;
    SetAppServices(&services);
    TLog log;
    auto form = std::make_unique<TLoggingForm>(log);
    form->FailOnCreate = true;
    // The EConvertError from DoOnFormCreate does not leave DoCreate: its message is reported once
    // through the services and the form still counts as created.
    form->DoCreate();
    QVERIFY(form->Created());
    QCOMPARE(services.Errors, std::vector<std::string>({"create failed"}));

    form->AbortOnClose = true;
    form->show();
    QVERIFY2(!form->close(), "a failing close handler keeps the window open");
    QVERIFY(form->isVisible());
    QCOMPARE(services.Errors.size(), std::size_t(1)); // the silent abort is not shown
}

void FormBaseTest::geometryProperties()
{
    TLog log;
    TLoggingForm form(log);
    QVERIFY(form.setProperty("Left", 12));
    QVERIFY(form.setProperty("Top", 34));
    QVERIFY(form.setProperty("Width", 560));
    QVERIFY(form.setProperty("Height", 480));
    // The four properties together set the widget's geometry rectangle.
    QCOMPARE(form.geometry(), QRect(12, 34, 560, 480));

    TDialogForm dialog;
    dialog.setGeometry(1, 2, 300, 200);
    // Reading works the other way too: setGeometry shows up in each property.
    QCOMPARE(dialog.property("Left").toInt(), 1);
    QCOMPARE(dialog.property("Top").toInt(), 2);
    QCOMPARE(dialog.property("Width").toInt(), 300);
    QCOMPARE(dialog.property("Height").toInt(), 200);

    TLabel label;
    // On a label, the Caption property sets the displayed text.
    QVERIFY(label.setProperty("Caption", "Form library"));
    QCOMPARE(label.text(), QString("Form library"));
}

QTEST_MAIN(FormBaseTest)
#include "formbase_test.moc"
