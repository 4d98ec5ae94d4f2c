// The progress dialog and the functions that drive the one instance of it.
#include "common/controls/ProgressForm.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProgressBar>

#include <functional>

namespace lumora {

namespace {

// The one dialog; QPointer so that an owner window that takes it down with itself leaves no dangling
// pointer behind.
QPointer<TLumoraProgressForm> GProgressForm;

// Long operations run on the UI thread; letting pending events run after each change is what keeps the
// dialog painted and the windows responsive.
void LetEventsRun()
{
    QCoreApplication::processEvents();
}

void CentreOver(QWidget &dialog, const QWidget &owner)
{
    const QRect area = owner.window()->frameGeometry();
    dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
}

} // namespace

TLumoraProgressForm::TLumoraProgressForm(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QString::fromUtf8(" Utskrift pågår ..."));
    setModal(false);
    setFixedSize(332, 28);
    setCursor(Qt::WaitCursor);

    FProgressBar = new QProgressBar(this);
    FProgressBar->setGeometry(16, 8, 300, 12);
    FProgressBar->setTextVisible(false);
    FProgressBar->setCursor(Qt::WaitCursor);
}

TLumoraProgressForm::~TLumoraProgressForm() = default;

int TLumoraProgressForm::Position() const
{
    return FProgressBar->value();
}

int TLumoraProgressForm::Minimum() const
{
    return FProgressBar->minimum();
}

int TLumoraProgressForm::Maximum() const
{
    return FProgressBar->maximum();
}

void ShowProgress(QWidget *owner, const QString &message, int minimum, int maximum)
{
    if (maximum < minimum)
        return;
    if (!GProgressForm)
        GProgressForm = new TLumoraProgressForm(owner ? owner->window() : nullptr);
    if (owner)
        CentreOver(*GProgressForm, *owner);

    // The events let run between the steps may hide the dialog, so each step looks for it again. The
    // bar's own setters keep its range consistent whatever range it had before.
    const std::function<void(TLumoraProgressForm &)> steps[] = {
        [&](TLumoraProgressForm &form) { form.setWindowTitle(QStringLiteral("  ") + message.trimmed()); },
        [&](TLumoraProgressForm &form) { form.ProgressBar()->setMaximum(maximum); },
        [&](TLumoraProgressForm &form) { form.ProgressBar()->setMinimum(minimum); },
        [&](TLumoraProgressForm &form) {
            form.ProgressBar()->setValue(minimum);
            form.show();
        },
    };
    for (const auto &step : steps) {
        if (!GProgressForm)
            return;
        step(*GProgressForm);
        LetEventsRun();
    }
}

void StepProgress()
{
    if (TLumoraProgressForm *form = GProgressForm) {
        const int next = form->Position() + 1;
        if (next >= form->Minimum() && next <= form->Maximum())
            form->ProgressBar()->setValue(next);
    }
    LetEventsRun();
}

void HideProgress()
{
    if (TLumoraProgressForm *form = GProgressForm) {
        form->hide();
        delete form;
    }
}

TLumoraProgressForm *CurrentProgressForm()
{
    return GProgressForm;
}

} // namespace lumora
