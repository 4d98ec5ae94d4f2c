// Window base classes with the life-cycle points a helper component can hook, and their geometry
// published as the properties Left, Top, Width and Height; a label publishing its text as Caption;
// laid-out pixel sizes scaled to the desktop font.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QMainWindow>

#include <memory>
#include <utility>
#include <vector>

class QCloseEvent;
class QFont;
class QShowEvent;

namespace lumora {

// The windows' pixel sizes were laid out for Windows' 8-point interface font: "MS Sans Serif" 8 at
// 96 dpi, whose average character is 5 pixels wide (tmAveCharWidth, the same measure as the font's
// OS/2 xAvgCharWidth that QFontMetrics::averageCharWidth reads) and whose line is 13 pixels high
// (tmHeight, ascent plus descent, as QFontMetrics::height). A desktop font larger than that needs
// the sizes scaled by the same ratio, or texts sized to fit their column or window no longer fit;
// a smaller one keeps the laid-out sizes.
class TDesignScale
{
public:
    static constexpr int ReferenceCharWidth = 5;
    static constexpr int ReferenceLineHeight = 13;

    explicit TDesignScale(const QFont &font);

    // A laid-out width or height in pixels, for the font.
    int X(int designPixels) const;
    int Y(int designPixels) const;

private:
    double FX = 1.0;
    double FY = 1.0;
};

// What closing a window does, as the window's own close handler decides.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// A component that acts at a window's life-cycle points (the property saver). Around each point the
// window's own handler runs either before the hook (creation) or after it (showing, closing,
// destruction), so that stored values override what the window's creation code set, and are stored
// before its destruction code takes anything apart.
class IFormHook
{
public:
    // The window is constructed, its own creation code has not run yet.
    virtual void FormLoaded() { }
    // The window's own creation code has run.
    virtual void FormCreated() { }
    // At every showing, before the window's own show code.
    virtual void FormShowing() { }
    // At every closing, before the window's own close code.
    virtual void FormClosing() { }
    // Before the window's own destruction code.
    virtual void FormDestroying() { }
    // The window is going away; the hook must forget it (and not call RemoveHook).
    virtual void FormDetached() = 0;

protected:
    virtual ~IFormHook() = default;
};

// The life cycle both window bases share. Qt has no creation event that fires after the most derived
// constructor, so creation is a separate step: CreateForm() constructs a window and runs DoCreate(),
// and its deleter runs DoDestroy() while the whole window still exists. A window deleted another way
// still has its hooks run from the base destructor, but its own DoOnFormDestroy can no longer run then.
//
// Errors inside creation, showing and closing are reported through AppServices().ShowError (the
// silent abort is not shown) and the window goes on, as a window does when its event handler fails.
class TFormLifecycle
{
public:
    virtual ~TFormLifecycle();
    TFormLifecycle(const TFormLifecycle &) = delete;
    TFormLifecycle &operator=(const TFormLifecycle &) = delete;

    virtual QWidget &FormWidget() = 0;
    virtual const QWidget &FormWidget() const = 0;

    // The geometry both bases publish as Left, Top, Width and Height.
    int Left() const { return FormWidget().x(); }
    void SetLeft(int value) { FormWidget().move(value, FormWidget().y()); }
    int Top() const { return FormWidget().y(); }
    void SetTop(int value) { FormWidget().move(FormWidget().x(), value); }
    int Width() const { return FormWidget().width(); }
    void SetWidth(int value) { FormWidget().resize(value, FormWidget().height()); }
    int Height() const { return FormWidget().height(); }
    void SetHeight(int value) { FormWidget().resize(FormWidget().width(), value); }

    // Hooks run in the order they were added. The hook must outlive its registration or remove itself.
    void AddHook(IFormHook &hook);
    void RemoveHook(IFormHook &hook);

    // Runs once: the hooks' FormLoaded, the window's DoOnFormCreate, the hooks' FormCreated.
    void DoCreate();
    // Runs once: the hooks' FormDestroying, then the window's DoOnFormDestroy, which runs also when a
    // hook fails (that error is reported after it).
    void DoDestroy() noexcept;
    bool Created() const { return FCreated; }
    bool Destroyed() const { return FDestroyed; }
    // The destruction step now, the deletion once the event loop gets there (the close action caFree).
    void ReleaseLater() noexcept;

protected:
    TFormLifecycle() = default;

    // The window's own handlers.
    virtual void DoOnFormCreate() { }
    virtual void DoOnFormShow() { }
    virtual void DoOnFormClose(TCloseAction &) { }
    virtual void DoOnFormDestroy() { }

    // For the bases' event handlers and destructors.
    // Runs the hooks' FormShowing and DoOnFormShow for a showing the program asked for (not when the
    // window system restores a minimised window).
    void RunShow(const QShowEvent &event);
    // The hooks' FormClosing and DoOnFormClose; the action to take (caNone after an error).
    TCloseAction RunClose(TCloseAction preset);
    // From a base destructor: the hooks still run when DoDestroy has not, then they are detached.
    void RunBaseDestruction() noexcept;

private:
    template<class TStep> void Notify(TStep step);
    void DetachHooks() noexcept;

    std::vector<IFormHook *> FHooks;
    bool FCreated = false;
    bool FDestroyed = false;
};

// Deletes a window after running its destruction step.
struct TFormDeleter
{
    template<class TWindow> void operator()(TWindow *window) const noexcept
    {
        window->DoDestroy();
        delete window;
    }
};

template<class TWindow> using TFormPtr = std::unique_ptr<TWindow, TFormDeleter>;

// Constructs the window and runs its creation step.
template<class TWindow, class... TArgs> TFormPtr<TWindow> CreateForm(TArgs &&...args)
{
    TFormPtr<TWindow> window(new TWindow(std::forward<TArgs>(args)...));
    window->DoCreate();
    return window;
}

// Left and Top are the window's position on the desktop, Width and Height the size of its content.
class TForm : public QMainWindow, public TFormLifecycle
{
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    explicit TForm(QWidget *parent = nullptr);
    ~TForm() override;

    QWidget &FormWidget() override { return *this; }
    const QWidget &FormWidget() const override { return *this; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

class TDialogForm : public QDialog, public TFormLifecycle
{
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE SetLeft)
    Q_PROPERTY(int Top READ Top WRITE SetTop)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)

public:
    explicit TDialogForm(QWidget *parent = nullptr);
    ~TDialogForm() override;

    QWidget &FormWidget() override { return *this; }
    const QWidget &FormWidget() const override { return *this; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

class TLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

public:
    explicit TLabel(QWidget *parent = nullptr)
        : QLabel(parent)
    { }

    QString Caption() const { return text(); }
    void SetCaption(const QString &value) { setText(value); }
};

} // namespace lumora
