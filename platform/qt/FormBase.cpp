// The window life cycle and the window base classes.
#include "platform/qt/FormBase.h"

#include "platform/core/AppServices.h"
#include "platform/core/Exceptions.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QShowEvent>

#include <algorithm>
#include <cmath>
#include <exception>

namespace lumora {

namespace {

// What the platform does with an error that escapes a window's event handler: shows it, unless it is
// the silent abort.
template<class TAction> bool ReportErrors(TAction action) noexcept
{
    try {
        action();
        return true;
    } catch (const EAbort &) {
    } catch (const std::exception &error) {
        AppServices().ShowError(error.what());
    } catch (...) {
        AppServices().ShowError("Unknown error");
    }
    return false;
}

} // namespace

TDesignScale::TDesignScale(const QFont &font)
{
    const QFontMetrics metrics(font);
    FX = std::max(1.0, double(metrics.averageCharWidth()) / ReferenceCharWidth);
    FY = std::max(1.0, double(metrics.height()) / ReferenceLineHeight);
}

int TDesignScale::X(int designPixels) const
{
    return int(std::lround(designPixels * FX));
}

int TDesignScale::Y(int designPixels) const
{
    return int(std::lround(designPixels * FY));
}

TFormLifecycle::~TFormLifecycle()
{
    DetachHooks();
}

void TFormLifecycle::AddHook(IFormHook &hook)
{
    if (std::find(FHooks.begin(), FHooks.end(), &hook) == FHooks.end())
        FHooks.push_back(&hook);
}

void TFormLifecycle::RemoveHook(IFormHook &hook)
{
    FHooks.erase(std::remove(FHooks.begin(), FHooks.end(), &hook), FHooks.end());
}

template<class TStep> void TFormLifecycle::Notify(TStep step)
{
    // A hook may remove itself (or another) while the hooks run; each one still registered is called.
    const std::vector<IFormHook *> hooks = FHooks;
    for (IFormHook *hook : hooks) {
        if (std::find(FHooks.begin(), FHooks.end(), hook) != FHooks.end())
            step(*hook);
    }
}

void TFormLifecycle::DetachHooks() noexcept
{
    std::vector<IFormHook *> hooks;
    hooks.swap(FHooks);
    for (IFormHook *hook : hooks)
        hook->FormDetached();
}

void TFormLifecycle::DoCreate()
{
    if (FCreated)
        return;
    FCreated = true;
    ReportErrors([this] {
        Notify([](IFormHook &hook) { hook.FormLoaded(); });
        DoOnFormCreate();
        Notify([](IFormHook &hook) { hook.FormCreated(); });
    });
}

void TFormLifecycle::DoDestroy() noexcept
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    // A hook that fails here (the property saver on a damaged settings file) must not cost the window
    // its own destruction steps, which free what it owns and finish the program's work: they run
    // first, and the hook's error is shown after them.
    std::exception_ptr hookError;
    try {
        Notify([](IFormHook &hook) { hook.FormDestroying(); });
    } catch (...) {
        hookError = std::current_exception();
    }
    ReportErrors([this] { DoOnFormDestroy(); });
    if (hookError)
        ReportErrors([&hookError] { std::rethrow_exception(hookError); });
}

void TFormLifecycle::RunShow(const QShowEvent &event)
{
    if (event.spontaneous())
        return;
    ReportErrors([this] {
        Notify([](IFormHook &hook) { hook.FormShowing(); });
        DoOnFormShow();
    });
}

TCloseAction TFormLifecycle::RunClose(TCloseAction preset)
{
    TCloseAction action = preset;
    const bool done = ReportErrors([this, &action] {
        Notify([](IFormHook &hook) { hook.FormClosing(); });
        DoOnFormClose(action);
    });
    return done ? action : TCloseAction::caNone;
}

void TFormLifecycle::ReleaseLater() noexcept
{
    DoDestroy();
    FormWidget().deleteLater();
}

void TFormLifecycle::RunBaseDestruction() noexcept
{
    // The derived window is gone already, so only the hooks' part of the destruction can still run.
    if (!FDestroyed) {
        FDestroyed = true;
        ReportErrors([this] { Notify([](IFormHook &hook) { hook.FormDestroying(); }); });
    }
    DetachHooks();
}

namespace {

// Applies the action the close handlers chose; `closeAsBase` is what the Qt base class does.
template<class TCloseAsBase>
void ApplyCloseAction(TFormLifecycle &form, TCloseAction action, QCloseEvent &event, TCloseAsBase closeAsBase)
{
    switch (action) {
    case TCloseAction::caNone:
        event.ignore();
        break;
    case TCloseAction::caHide:
        closeAsBase();
        break;
    case TCloseAction::caFree:
        closeAsBase();
        if (event.isAccepted())
            form.ReleaseLater();
        break;
    case TCloseAction::caMinimize:
        event.ignore();
        form.FormWidget().showMinimized();
        break;
    }
}

} // namespace

TForm::TForm(QWidget *parent)
    : QMainWindow(parent)
{ }

TForm::~TForm()
{
    RunBaseDestruction();
}

void TForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    RunShow(*event);
}

void TForm::closeEvent(QCloseEvent *event)
{
    ApplyCloseAction(
        *this, RunClose(TCloseAction::caHide), *event, [this, event] { QMainWindow::closeEvent(event); });
}

TDialogForm::TDialogForm(QWidget *parent)
    : QDialog(parent)
{ }

TDialogForm::~TDialogForm()
{
    RunBaseDestruction();
}

void TDialogForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    RunShow(*event);
}

void TDialogForm::closeEvent(QCloseEvent *event)
{
    ApplyCloseAction(
        *this, RunClose(TCloseAction::caHide), *event, [this, event] { QDialog::closeEvent(event); });
}

} // namespace lumora
