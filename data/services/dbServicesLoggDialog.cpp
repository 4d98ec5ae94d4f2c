// The SQL debug log window and its hooks on database objects.
#include "data/services/dbServicesLoggDialog.h"

#include "data/services/SqlHighlighter.h"
#include "data/services/dbServices.h"
#include "platform/core/AppServices.h"
#include "platform/core/DateTime.h"
#include "platform/core/Format.h"
#include "platform/core/StrUtils.h"
#include "platform/core/Utilities.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <memory>

namespace lumora {

namespace {

constexpr int FormWidth = 775;
constexpr int FormHeight = 367;
constexpr int FontPoints = 8;

// The program's one log window. A window still there when the program's static objects go (the
// application object already gone, so no widget may be deleted any more) is left to the ending process.
struct TLogFormHolder
{
    std::unique_ptr<TdbLoggForm> Form;
    ~TLogFormHolder()
    {
        if (!QCoreApplication::instance())
            static_cast<void>(Form.release());
    }
    TdbLoggForm *get() const noexcept { return Form.get(); }
    TdbLoggForm *operator->() const noexcept { return Form.get(); }
    explicit operator bool() const noexcept { return bool(Form); }
};
TLogFormHolder gLogForm;

// Courier New when the system has it, else the system's fixed-pitch font, at the same size.
QFont LogFont()
{
    QFont font(QStringLiteral("Courier New"), FontPoints);
    font.setStyleHint(QFont::TypeWriter);
    if (QFontInfo(font).fixedPitch())
        return font;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(FontPoints);
    return fixed;
}

std::string CurrentTime()
{
    return FormatDateTime(FormatSettings.LongTimeFormat, Now());
}

// The line breaks put in front of the main SQL words, in the order they are applied. The search is
// textual and ignores case, so a word inside a longer name is split as well.
struct TLineBreakRule
{
    const char *Word;
    const char *Replacement;
};
constexpr TLineBreakRule LineBreakRules[] = {
    {" select", "\r\n select"},
    {"(select", "\r\n(select"},
    {"from", "\r\nfrom"},
    {"where", "\r\nwhere"},
    {"group by", "\r\ngroup by"},
    {"order by", "\r\norder by"},
    {"union", "\r\nunion"},
};

} // namespace

TdbLoggForm::TdbLoggForm(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , FMemo(new QPlainTextEdit(this))
    , FHighlighter(new TSqlHighlighter(FMemo->document()))
{
    setObjectName(QStringLiteral("dbLoggForm"));
    setWindowTitle(QStringLiteral("SQL Debug"));
    FMemo->setObjectName(QStringLiteral("Memo"));
    FMemo->setFont(LogFont());
    FMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FMemo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FMemo);
    resize(FormWidth, FormHeight);
    move(0, 0);
}

TdbLoggForm::~TdbLoggForm() = default;

QString TdbLoggForm::MemoText() const
{
    return FMemo->toPlainText();
}

void TdbLoggForm::closeEvent(QCloseEvent *event)
{
    FClosedByUser = true;
    QWidget::closeEvent(event);
}

void TdbLoggForm::ShowEmptiedWhenHidden()
{
    if (isVisible())
        return;
    FMemo->clear();
    FMemoHasLines = false;
    show();
}

void TdbLoggForm::AppendLines(const std::string &text)
{
    // The memo breaks lines at "\n"; a "\r" would count as a break of its own.
    const std::string lines = StringReplace(text, "\r\n", "\n");
    const QString added = QString::fromUtf8(lines.data(), qsizetype(lines.size()));
    // An empty document already is one empty line: the first line added goes into it. (The memo's own
    // append cannot tell an empty memo from one holding a single empty line.)
    QTextCursor cursor(FMemo->document());
    cursor.movePosition(QTextCursor::End);
    if (FMemoHasLines)
        cursor.insertBlock();
    cursor.insertText(added);
    FMemoHasLines = true;
    FMemo->verticalScrollBar()->setValue(FMemo->verticalScrollBar()->maximum());
}

std::string TdbLoggForm::FormatStatement(const std::string &trace, std::string &elapsed)
{
    std::string text = CollapseSpaces(trace);
    for (const TLineBreakRule &rule : LineBreakRules)
        text = StringReplace(text, rule.Word, rule.Replacement, true, true);
    const std::size_t blank = text.find(' ');
    elapsed = blank == std::string::npos ? std::string() : text.substr(0, blank);
    // The statement starts after "|" and the tab that follows it; without a "|" only the first
    // character goes.
    const std::size_t bar = text.find('|');
    text.erase(0, bar == std::string::npos ? 1 : bar + 2);
    return text;
}

std::string TdbLoggForm::FormatElapsed(const std::string &elapsed)
{
    std::int64_t milliseconds = 0;
    if (!TryStrToInt64(elapsed, milliseconds) || milliseconds == 0)
        return {};
    return FormatFloat("0000", double(milliseconds));
}

void TdbLoggForm::LogStatement(const std::string &label, const std::string &trace)
{
    ShowEmptiedWhenHidden();
    std::string elapsed;
    const std::string statement = FormatStatement(trace, elapsed);
    AppendLines("");
    AppendLines(statement);
    AppendLines("{" + label + " " + FormatElapsed(elapsed) + " ms - " + CurrentTime() + "}");
    if (!isVisible())
        show();
}

void TdbLoggForm::LogDisconnect(const TcsCustomDatabase &database)
{
    try {
        if (AppServices().Terminating() || QCoreApplication::closingDown())
            return;
        ShowEmptiedWhenHidden();
        if (FClosedByUser)
            return;
        AppendLines("{" + SqlLogLabel(database.Tag) + " - Disconnected - " + CurrentTime() + "}");
        show();
    } catch (...) {
        // A disconnection runs inside the database's own clean-up; the log must not disturb it.
    }
}

std::string SqlLogLabel(int tag)
{
    switch (tag) {
    case 0:
        return "dbIBM";
    case 1:
        return "dbSQL";
    case 2:
        return "dbOpen";
    default:
        return {};
    }
}

TdbLoggForm *SqlLogForm()
{
    return gLogForm.get();
}

void DestroySqlLog()
{
    gLogForm.Form.reset();
}

void AttachSqlLog(TcsCustomDatabase &database)
{
    if (!gLogForm) {
        gLogForm.Form = std::make_unique<TdbLoggForm>();
        // The window must go while the application object still exists, once for each application.
        static QCoreApplication *hookedApplication = nullptr;
        QCoreApplication *application = QCoreApplication::instance();
        if (application && application != hookedApplication) {
            hookedApplication = application;
            QObject::connect(application, &QCoreApplication::aboutToQuit, [] { DestroySqlLog(); });
        }
    }
    gLogForm->show();
    // The hooks look the window up each time, so that they stay harmless once it is destroyed.
    database.AfterDisconnect = [](void *sender) {
        if (gLogForm && sender)
            gLogForm->LogDisconnect(*static_cast<const TcsCustomDatabase *>(sender));
    };
    const std::string label = SqlLogLabel(database.Tag);
    if (!label.empty()) {
        database.OnTraceSQL = [label](const std::string &trace) {
            if (gLogForm)
                gLogForm->LogStatement(label, trace);
        };
    }
}

void InstallSqlLog()
{
    SetSqlLogAttacher([](TcsDatabase &database) { AttachSqlLog(database); });
}

} // namespace lumora
