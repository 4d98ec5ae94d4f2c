/*
 * Tests the progress dialog behind the free functions ShowProgress, StepProgress, HideProgress and
 * CurrentProgressForm, and the TProgressGuard that hides it at scope exit. The functions keep one
 * current dialog that every test shares. The cleanup slot hides it after each test, so no test
 * starts with a dialog left by the one before. ProgressDialogCount looks at every widget the
 * application still has, so it catches a second dialog or one that was only hidden, not freed. The
 * tests check the dialog's look, range and position rules, owner handling, centring, event
 * processing and the guard.
 */
#include "common/controls/ProgressForm.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace lumora;

namespace {

// Counts every live TLumoraProgressForm among all application widgets, hidden ones included, so a
// leaked or duplicate dialog shows even when CurrentProgressForm reports one or none.
int ProgressDialogCount()
{
    int count = 0;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (qobject_cast<TLumoraProgressForm *>(widget))
            ++count;
    }
    return count;
}

// Range and position together, so one QCOMPARE checks all three and prints them through the
// toString specialisation below.
struct TState
{
    int Minimum;
    int Maximum;
    int Position;
};

bool operator==(const TState &a, const TState &b)
{
    return a.Minimum == b.Minimum && a.Maximum == b.Maximum && a.Position == b.Position;
}

TState StateOf(const TLumoraProgressForm &form)
{
    return {form.Minimum(), form.Maximum(), form.Position()};
}

} // namespace

namespace QTest {
// QTest prints a failing TState with this; the text is built with qstrdup because QTest frees it
// with delete[].
template<> char *toString(const TState &state)
{
    return qstrdup(QByteArray("min ") + QByteArray::number(state.Minimum) + " max "
        + QByteArray::number(state.Maximum) + " pos " + QByteArray::number(state.Position));
}
} // namespace QTest

class TProgressFormTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and every data row; without it a dialog left shown would
    // change what the next test's first ShowProgress does.
    void cleanup() { HideProgress(); }

    void dialogLook();
    void showAndStepThroughTheRange();
    void newRangeReplacesAnyOldRange_data();
    void newRangeReplacesAnyOldRange();
    void maximumBelowMinimumIsIgnored();
    void oneDialogAtATime();
    void centredOverTheOwnerWindow();
    void pendingEventsRunDuringShowAndStep();
    void guardHidesOnException();
    void screenshot();
};

// Builds the form directly, without ShowProgress, so only the constructor's settings are checked.
void TProgressFormTest::dialogLook()
{
    TLumoraProgressForm form;
    QCOMPARE(form.windowTitle(), QString::fromUtf8(" Utskrift pågår ..."));
    QCOMPARE(form.size(), QSize(332, 28));
    QCOMPARE(form.minimumSize(), form.maximumSize()); // not resizable
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    // Window types are bit combinations rather than single flags, so the masked type is compared
    // as a whole instead of with testFlag.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinMaxButtonsHint));
    QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
    QCOMPARE(form.ProgressBar()->geometry(), QRect(16, 8, 300, 12));
    QVERIFY(!form.isModal());
}

void TProgressFormTest::showAndStepThroughTheRange()
{
    QCOMPARE(CurrentProgressForm(), nullptr);
    ShowProgress(nullptr, QStringLiteral("  Borttag ...  "), 0, 3);
    TLumoraProgressForm *form = CurrentProgressForm();
    QVERIFY(form);
    QVERIFY(form->isVisible());
    // Two blanks, then the message without its own surrounding blanks.
    QCOMPARE(form->windowTitle(), QStringLiteral("  Borttag ..."));
    // A new dialog starts at its minimum.
    QCOMPARE(StateOf(*form), (TState {0, 3, 0}));

    // Steps stop at the maximum instead of running past it.
    const int expected[] = {1, 2, 3, 3, 3};
    // Five steps on the range 0 to 3 give 1, 2, 3 and then stay at 3 twice.
    for (int position : expected) {
        StepProgress();
        QCOMPARE(form->Position(), position);
    }

    // A QPointer becomes null when its object is destroyed, which tells deletion apart from
    // hiding.
    QPointer<TLumoraProgressForm> watched(form);
    HideProgress();
    QCOMPARE(CurrentProgressForm(), nullptr);
    QVERIFY(watched.isNull()); // freed, not only hidden
    HideProgress(); // nothing left to hide
    StepProgress(); // and nothing to step
    QCOMPARE(ProgressDialogCount(), 0);
}

void TProgressFormTest::newRangeReplacesAnyOldRange_data()
{
    QTest::addColumn<int>("oldMinimum");
    QTest::addColumn<int>("oldMaximum");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");

    // The position starts again at the new minimum, also when the old position lies inside the new range.
    QTest::newRow("new range above the old") << 0 << 10 << 200 << 300;
    QTest::newRow("new range below the old") << 200 << 300 << 0 << 10;
    QTest::newRow("one page, from 1") << 0 << 5 << 1 << 1;
    QTest::newRow("negative range") << 0 << 5 << -7 << -2;
    QTest::newRow("overlapping range") << 0 << 10 << 0 << 20;
}

void TProgressFormTest::newRangeReplacesAnyOldRange()
{
    QFETCH(int, oldMinimum);
    QFETCH(int, oldMaximum);
    QFETCH(int, minimum);
    QFETCH(int, maximum);

    // One step moves the position off the old minimum, so the check below shows that the second
    // call resets it.
    ShowProgress(nullptr, QStringLiteral("Första"), oldMinimum, oldMaximum);
    StepProgress();
    ShowProgress(nullptr, QStringLiteral("Andra"), minimum, maximum);
    TLumoraProgressForm *form = CurrentProgressForm();
    QVERIFY(form);
    // In the overlapping row, the old range 0 to 10 after one step holds position 1, which is
    // inside 0 to 20, yet the expected state is {0, 20, 0}.
    QCOMPARE(StateOf(*form), (TState {minimum, maximum, minimum}));
    QCOMPARE(form->windowTitle(), QStringLiteral("  Andra"));
}

void TProgressFormTest::maximumBelowMinimumIsIgnored()
{
    // No dialog is created for an empty range ...
    ShowProgress(nullptr, QStringLiteral("Tom"), 1, 0);
    QCOMPARE(CurrentProgressForm(), nullptr);

    // ... and a shown dialog keeps its caption, range and position.
    ShowProgress(nullptr, QStringLiteral("Giltig"), 0, 4);
    StepProgress();
    // Range 5 to 4 is empty, so this call must leave the shown dialog at {0, 4, 1} with its old
    // caption.
    ShowProgress(nullptr, QStringLiteral("Tom"), 5, 4);
    QVERIFY(CurrentProgressForm());
    QCOMPARE(StateOf(*CurrentProgressForm()), (TState {0, 4, 1}));
    QCOMPARE(CurrentProgressForm()->windowTitle(), QStringLiteral("  Giltig"));
}

void TProgressFormTest::oneDialogAtATime()
{
    QMainWindow owner;
    owner.show();
    ShowProgress(&owner, QStringLiteral("Ett"), 0, 2);
    TLumoraProgressForm *first = CurrentProgressForm();
    // A second show while a dialog exists reuses it, even with another owner.
    ShowProgress(nullptr, QStringLiteral("Två"), 0, 9);
    QCOMPARE(CurrentProgressForm(), first);
    QCOMPARE(ProgressDialogCount(), 1);

    HideProgress();
    // The count stays 1, so the dialog that HideProgress removed was freed, not kept hidden.
    ShowProgress(&owner, QStringLiteral("Tre"), 0, 1);
    QCOMPARE(ProgressDialogCount(), 1);

    // An owner window that goes away takes the dialog with it; the functions then see none.
    QMainWindow *shortLived = new QMainWindow;
    HideProgress();
    ShowProgress(shortLived, QStringLiteral("Fyra"), 0, 1);
    // The dialog dies with its owner. CurrentProgressForm must then report none, and the step and
    // hide calls after it must cope with that.
    delete shortLived;
    QCOMPARE(CurrentProgressForm(), nullptr);
    StepProgress();
    HideProgress();
    QCOMPARE(ProgressDialogCount(), 0);
}

void TProgressFormTest::centredOverTheOwnerWindow()
{
    QMainWindow owner;
    owner.setGeometry(100, 150, 600, 230);
    owner.show();
    // The frame geometry is measured only after the window is exposed, when the window manager has
    // placed it.
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // The owner may be any widget inside the window.
    QWidget *inner = new QWidget(&owner);
    owner.setCentralWidget(inner);

    // The inner widget is passed as owner, yet the centre is compared with the top-level window's
    // frame.
    ShowProgress(inner, QStringLiteral("Mitten"), 0, 1);
    TLumoraProgressForm *form = CurrentProgressForm();
    QVERIFY(form);
    // Up to 2 in Manhattan length allows about a pixel of rounding on each axis.
    const QPoint offset = form->geometry().center() - owner.frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2,
        qPrintable(QStringLiteral("offset %1,%2").arg(offset.x()).arg(offset.y())));
}

void TProgressFormTest::pendingEventsRunDuringShowAndStep()
{
    // The caller's loop never returns to the event loop; the dialog functions must let events run.
    struct TCase
    {
        const char *Name;
        // Captureless lambdas convert to this plain function pointer.
        void (*Call)();
    };
    // The step case relies on the dialog that the show case created.
    const TCase cases[] = {
        {"show",
            [] {
                ShowProgress(nullptr, QStringLiteral("Arbete"), 0, 10);
            }},
        {"step",
            [] {
                StepProgress();
            }},
    };
    for (const TCase &c : cases) {
        bool ran = false;
        // A zero-timeout timer fires only when events are processed; the test never returns to the
        // event loop between the two calls, so ran is true only if Call itself processed pending
        // events.
        QTimer::singleShot(0, [&ran] { ran = true; });
        c.Call();
        QVERIFY2(ran, c.Name);
    }
}

void TProgressFormTest::guardHidesOnException()
{
    QPointer<TLumoraProgressForm> watched;
    try {
        // The guard shows the dialog; its destructor runs during stack unwinding from the throw
        // below.
        TProgressGuard guard(nullptr, QStringLiteral("Export"), 0, 5);
        watched = CurrentProgressForm();
        QVERIFY(watched);
        throw std::runtime_error("avbrutet");
    } catch (const std::runtime_error &) { }
    // A null pointer proves the guard freed the dialog and did not only hide it.
    QVERIFY(watched.isNull());
    QCOMPARE(CurrentProgressForm(), nullptr);

    {
        ShowProgress(nullptr, QStringLiteral("Utan visning"), 0, 1);
        // A default-constructed guard shows nothing, but its destructor still hides the dialog
        // that ShowProgress opened before it.
        const TProgressGuard guard;
    }
    QCOMPARE(CurrentProgressForm(), nullptr);
}

void TProgressFormTest::screenshot()
{
    // Four steps in the range 0 to 10 leave the bar at 4, partly filled.
    ShowProgress(nullptr, QStringLiteral("Borttag ..."), 0, 10);
    for (int i = 0; i < 4; ++i)
        StepProgress();
    TLumoraProgressForm *form = CurrentProgressForm();
    QVERIFY(form);
    // Waiting for exposure lets grab capture the painted dialog.
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // Where LUMORA_SCREENSHOT_DIR says, else into the working directory.
    const QString dir = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR", QDir::currentPath());
    // mkpath creates any missing directories and also succeeds when the directory already exists.
    QDir().mkpath(dir);
    QVERIFY(form->grab().save(dir + QStringLiteral("/progressform.png")));
}

// QTEST_MAIN creates the QApplication that widgets need. The moc include is required because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TProgressFormTest)
#include "progressform_test.moc"
