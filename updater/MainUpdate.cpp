// Downloads are blocking calls; the progress handler keeps the window painted between chunks.
#include "updater/MainUpdate.h"

#include "updater/Error.h"
#include "updater/RenovoPlatform.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

namespace {

// The bar counts in tenths of a percent, so it moves for any size of download.
constexpr int ProgressSteps = 1000;

void CentreOn(QWidget *window, const QRect &area)
{
    window->move(area.center() - window->rect().center());
}

QRect ScreenArea(const QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

// FLog is built from FStart.LogPath(), so FStart must stay declared before FLog in the class. The
// child widgets get this window as their parent, and Qt deletes them with it.
TMain::TMain(renovo::TRenovoStart start)
    : Statuslabel(new QLabel(QStringLiteral("Kontrollerar uppdateringar..."), this))
    , PercentLabel(new QLabel(QStringLiteral("0 %"), this))
    , ProgressBar(new QProgressBar(this))
    , Timer1(new QTimer(this))
    , ErrorForm(new TErrorForm(this))
    , FStart(std::move(start))
    , FLog(FStart.LogPath(), [this] { LogDenied(); })
{
    setObjectName(QStringLiteral("Main"));
    setWindowFlags(Qt::Tool);
    setWindowTitle(FStart.Options.SetupMode ? QStringLiteral("Installerar BRASTASYSTEMEN...")
                                            : QStringLiteral("Uppdaterar BRASTASYSTEMEN... vänta!"));
    setFixedSize(323, 54);
    Statuslabel->setObjectName(QStringLiteral("Statuslabel"));
    Statuslabel->setGeometry(8, 6, 307, 16);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(8, 28, 262, 16);
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, ProgressSteps);
    ProgressBar->setValue(0);
    PercentLabel->setObjectName(QStringLiteral("PercentLabel"));
    PercentLabel->setGeometry(276, 28, 40, 16);
    PercentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The timer repeats, but Timer1Timer stops it before doing anything else, so each start()
    // leads to a single run.
    Timer1->setInterval(1000);
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, &TMain::Timer1Timer);
    CentreOn(this, ScreenArea(this));
}

TMain::~TMain() = default;

// Returns 0 when the start check or CheckForUpdates says there is nothing to do. Otherwise the
// window shows unless the run is silent, and FLoop runs until the timer's handler has installed
// and quits it. An exception cannot leave through the event loop, so it is carried in FRunFailure
// and rethrown here to reach the same catch.
int TMain::Execute()
{
    if (renovo::DecideStart(FStart.Options, FStart.Ini, FStart.ProgramFolder) != renovo::TStartDecision::Run)
        return 0;
    try {
        renovo::TUpdaterEvents events;
        events.OnStatus = [this](const std::string &text) {
            Statuslabel->setText(QString::fromStdString(text));
        };
        events.OnProgress = [this](int64_t received, int64_t total) {
            HTTPWork(received, total);
        };
        events.OnFailure = [this](const std::string &line) {
            AddErrorLine(QString::fromStdString(line));
        };
        FUpdater = std::make_unique<renovo::TUpdater>(FStart.UpdaterSettings(), FLog, std::move(events));
        if (!FUpdater->CheckForUpdates())
            return 0;
        if (!FStart.Options.Silent)
            show();
        Timer1->start();
        FLoop.exec();
        if (FRunFailure)
            std::rethrow_exception(FRunFailure);
    } catch (const std::exception &failure) {
        renovo::ReportRunFailure(failure);
        return FStart.Options.Unattended ? 1 : 0;
    }
    // An unattended run exits with 1 when any file was left uninstalled. Every other completed run
    // exits with 0.
    return FStart.Options.Unattended && FUpdater->FilesNotInstalled() > 0 ? 1 : 0;
}

void TMain::Timer1Timer()
{
    // The timer is stopped before the blocking install, because processEvents in HTTPWork could
    // otherwise deliver another timeout and start a second run.
    Timer1->stop();
    try {
        RunUpdate();
    } catch (...) {
        FRunFailure = std::current_exception();
    }
    // The loop is quit on success and on failure alike, so Execute always resumes.
    FLoop.quit();
}

void TMain::RunUpdate()
{
    Timer1->stop();
    FUpdater->InstallUpdates();
    // The error window opens only when lines were collected and someone may be present to read it.
    // It is centred on the screen when the main window is not shown, and over the main window's
    // frame otherwise.
    if (ErrorForm->HasLines() && !FStart.Options.Unattended) {
        if (FStart.Options.Silent || !isVisible())
            CentreOn(ErrorForm, ScreenArea(ErrorForm));
        else
            CentreOn(ErrorForm, frameGeometry());
        ErrorForm->exec();
    }
    // If InstallUpdates throws, these two steps are skipped and the update time is not logged.
    close();
    FUpdater->LogUpdateTime();
}

void TMain::HTTPWork(int64_t received, int64_t total)
{
    // A negative total means the size is unknown, so the bar stays where it is. A total of zero
    // shows a full bar.
    if (total < 0)
        return;
    // With received 1234567 and total 5000000, the position is 1234567000 / 5000000 = 246 and the
    // label shows 24%. Receiving more than the total is clamped to the full bar.
    const int position = total > 0
        ? static_cast<int>(std::min<int64_t>(received * ProgressSteps / total, ProgressSteps))
        : ProgressSteps;
    // Repainting and processing events only when the step changes keeps the cost per chunk low.
    if (position == ProgressBar->value())
        return;
    ProgressBar->setValue(position);
    PercentLabel->setText(QStringLiteral("%1%").arg(position * 100 / ProgressSteps));
    QCoreApplication::processEvents();
}

void TMain::AddErrorLine(const QString &line)
{
    ErrorForm->AddLine(line);
}

void TMain::LogDenied()
{
    // A log that cannot be written fails at every line; the window says so once.
    const QString line = QStringLiteral("Ej behörig att installera uppdateringar i målkatalogen");
    // The memo is split into lines and compared line by line, so the line is added only when it is
    // not already present.
    if (!ErrorForm->ErrorMemo->toPlainText().split(QLatin1Char('\n')).contains(line))
        AddErrorLine(line);
}
