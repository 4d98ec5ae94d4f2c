// The SQL debug log: a window that shows every statement a watched database runs, pretty-printed and
// timed, and notes each disconnection.
#pragma once

#include "data/dataset/csDB.h"

#include <QWidget>

#include <string>

class QCloseEvent;
class QPlainTextEdit;

namespace lumora {

class TSqlHighlighter;

class TdbLoggForm : public QWidget
{
    Q_OBJECT

public:
    explicit TdbLoggForm(QWidget *parent = nullptr);
    ~TdbLoggForm() override;

    // `trace` is the driver's trace text: elapsed milliseconds, " ms |", a tab, the statement.
    void LogStatement(const std::string &label, const std::string &trace);
    // After `database` has disconnected. Never raises.
    void LogDisconnect(const TcsCustomDatabase &database);

    // Set once the user has closed the window; disconnections are no longer written from then on.
    bool ClosedByUser() const noexcept { return FClosedByUser; }
    QPlainTextEdit &Memo() const noexcept { return *FMemo; }
    // The memo's lines joined by "\n".
    QString MemoText() const;

    // The statement as the log shows it: blanks collapsed, a line break ("\r\n") before the main SQL
    // words, the elapsed-time prefix removed. `elapsed` receives the text before the first blank.
    static std::string FormatStatement(const std::string &trace, std::string &elapsed);
    // The closing line's time: at least four digits, empty for 0 (and for a text that is no number).
    static std::string FormatElapsed(const std::string &elapsed);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void ShowEmptiedWhenHidden();
    void AppendLines(const std::string &text);

    QPlainTextEdit *FMemo;
    TSqlHighlighter *FHighlighter;
    bool FClosedByUser = false;
    bool FMemoHasLines = false;
};

// The label the log writes for a database kind (Tag): "dbIBM", "dbSQL", "dbOpen"; empty for others.
std::string SqlLogLabel(int tag);

// Creates the program's log window when there is none (at the screen's top left, memo empty), shows it
// and hooks `database`: its disconnections always, its statements when its Tag is 0, 1 or 2.
void AttachSqlLog(TcsCustomDatabase &database);
// The program's log window, or nullptr before the first AttachSqlLog.
TdbLoggForm *SqlLogForm();
// Destroys the program's log window; hooks left on databases then do nothing.
void DestroySqlLog();
// Lets the Qt-free database manager's RequestSqlLog reach AttachSqlLog.
void InstallSqlLog();

} // namespace lumora
