// The small progress dialog shown during long operations, at most one at a time, and the free functions
// that show, step and hide it.
#pragma once

#include <QDialog>
#include <QString>

class QProgressBar;

namespace lumora {

// A borderless-button tool window that stays on top with one progress bar; the mouse shows the
// hourglass over it.
class TLumoraProgressForm : public QDialog
{
    Q_OBJECT

public:
    explicit TLumoraProgressForm(QWidget *parent = nullptr);
    ~TLumoraProgressForm() override;

    QProgressBar *ProgressBar() const { return FProgressBar; }
    int Position() const;
    int Minimum() const;
    int Maximum() const;

private:
    QProgressBar *FProgressBar = nullptr;
};

// Shows the dialog (creating it when none exists) with the caption "  " + the trimmed message and the
// range minimum..maximum, the position at minimum, without blocking; centred over the owner's window
// when there is an owner. Does nothing when maximum < minimum. Pending events run after each change.
void ShowProgress(QWidget *owner, const QString &message, int minimum, int maximum);
// Advances the position by one when that stays within the range; pending events run.
void StepProgress();
// Hides and frees the dialog when it exists.
void HideProgress();
// The dialog now shown, nullptr when none.
TLumoraProgressForm *CurrentProgressForm();

// Hides the progress dialog when the scope ends, also on an exception. The second form shows it first.
class TProgressGuard
{
public:
    TProgressGuard() = default;
    TProgressGuard(QWidget *owner, const QString &message, int minimum, int maximum)
    {
        ShowProgress(owner, message, minimum, maximum);
    }
    ~TProgressGuard() { HideProgress(); }
    TProgressGuard(const TProgressGuard &) = delete;
    TProgressGuard &operator=(const TProgressGuard &) = delete;
};

} // namespace lumora
