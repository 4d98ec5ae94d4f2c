// The terminal-style entry field and its focus moves.
#include "common/controls/EditField.h"

#include "platform/core/FormatSettings.h"
#include "platform/core/StrUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>

#include <cstdlib>

namespace lumora {

namespace {

// Height in pixels of the field's own caret. CaretRect centres it vertically on the edit control's
// cursor, so with integer halving its top lies 7 pixels above the cursor's centre.
constexpr int KCaretHeight = 15;
// Only these modifiers count when matching a binding, and they are masked on both the event and
// the binding. The keypad flag is one of them, so keypad Enter and the main Enter key stay
// separate bindings.
constexpr Qt::KeyboardModifiers KBindingModifiers
    = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier;

// Built from the defaults on first use and shared by every field in the program, so
// SetFieldExitKeys changes the keys for all fields at once.
std::vector<TFieldExitKey> &FieldExitBinding()
{
    static std::vector<TFieldExitKey> binding = DefaultFieldExitKeys();
    return binding;
}

// Trims every character up to and including the blank, control characters too.
QString TrimBlanks(const QString &text)
{
    return QString::fromStdString(Trim(text.toStdString()));
}
// Trims the same characters as TrimBlanks, but only at the right end.
QString TrimBlanksRight(const QString &text)
{
    return QString::fromStdString(TrimRight(text.toStdString()));
}

// Hidden widgets, disabled widgets and widgets that refuse focus are passed over by every walk
// below.
bool CanFocus(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

// True for TabFocus and for policies that include it, such as StrongFocus and WheelFocus.
// ClickFocus alone fails.
bool IsTabStop(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// The container's descendants in the window's focus chain order.
QList<QWidget *> TabOrderList(QWidget *container)
{
    QList<QWidget *> list;
    // The walk starts at the window because the focus chain spans the whole window. It stops after
    // one full round or at a null link, and it leaves out the container itself.
    QWidget *start = container->window();
    QWidget *widget = start;
    do {
        if (widget != container && container->isAncestorOf(widget))
            list.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget && widget != start);
    return list;
}

// The application's style without the edit control's caret, for fields that draw their own.
class THiddenCaretStyle : public QProxyStyle
{
public:
    // With a caret width of zero the line edit draws no caret, so only the block that paintEvent
    // draws is seen.
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Keys that neither navigate nor count as typing into the field.
bool IsInertKey(int key)
{
    // Used by the auto-tab rule: a key in this list never counts as the character that fills the
    // field.
    switch (key) {
    case Qt::Key_Cancel:
    case Qt::Key_Backspace:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Clear:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Pause:
    case Qt::Key_CapsLock:
    case Qt::Key_Escape:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Help:
        return true;
    default:
        return false;
    }
}

} // namespace

// Keypad Enter, keypad + and keypad - act as Field Exit, Field+ and Field-. Enter, + and - on the
// main keyboard stay plain keys.
std::vector<TFieldExitKey> DefaultFieldExitKeys()
{
    return {
        {Qt::Key_Enter, Qt::KeypadModifier, TFieldExitKind::FieldExit},
        {Qt::Key_Plus, Qt::KeypadModifier, TFieldExitKind::FieldPlus},
        {Qt::Key_Minus, Qt::KeypadModifier, TFieldExitKind::FieldMinus},
    };
}

const std::vector<TFieldExitKey> &FieldExitKeys()
{
    return FieldExitBinding();
}

void SetFieldExitKeys(std::vector<TFieldExitKey> keys)
{
    FieldExitBinding() = std::move(keys);
}

std::optional<TFieldExitKind> FieldExitKindOf(const QKeyEvent &event)
{
    // The first matching binding in the list wins. For example, keypad Enter pressed with Shift
    // gives Keypad|Shift, which differs from the default binding's Keypad alone, so it is no field
    // exit.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & KBindingModifiers;
    for (const TFieldExitKey &binding : FieldExitBinding()) {
        if (binding.Key == event.key() && (binding.Modifiers & KBindingModifiers) == modifiers)
            return binding.Kind;
    }
    return std::nullopt;
}

QWidget *FindNextControl(
    QWidget *container, QWidget *current, bool goForward, bool checkTabStop, bool checkParent)
{
    if (!container)
        return nullptr;
    const QList<QWidget *> list = TabOrderList(container);
    if (list.isEmpty())
        return nullptr;
    // When current is not in the list, the start is placed so that the first step lands on the
    // first widget going forward, or on the last widget going backward.
    qsizetype index = list.indexOf(current);
    if (index < 0)
        index = goForward ? list.size() - 1 : 0;
    const qsizetype start = index;
    // The walk makes at most one round, and its last step comes back to current itself. So current
    // is returned when it is the only widget that qualifies, and nullptr when none does.
    do {
        if (goForward) {
            if (++index == list.size())
                index = 0;
        } else {
            if (index == 0)
                index = list.size();
            --index;
        }
        QWidget *candidate = list[index];
        if (CanFocus(candidate) && (!checkTabStop || IsTabStop(candidate))
            && (!checkParent || candidate->parentWidget() == container))
            return candidate;
    } while (index != start);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------

TCustomField::TCustomField(QWidget *parent)
    : QLineEdit(parent)
{ }

QWidget *TCustomField::NextField()
{
    return FieldByTabOrder(true);
}

QWidget *TCustomField::PreviousField()
{
    return FieldByTabOrder(false);
}

QWidget *TCustomField::FieldBelow()
{
    return FieldByPosition(true);
}

QWidget *TCustomField::FieldAbove()
{
    return FieldByPosition(false);
}

QWidget *TCustomField::FieldByTabOrder(bool forward)
{
    // The walk covers the whole window. It passes over tab stops that are neither fields nor check
    // boxes, such as buttons.
    QWidget *form = window();
    QWidget *control = this;
    // Bounded by the number of widgets so that a form where this field cannot take the focus either
    // still ends the walk.
    for (qsizetype steps = TabOrderList(form).size(); steps >= 0; --steps) {
        control = FindNextControl(form, control, forward, true, false);
        if (!control || qobject_cast<TCustomField *>(control) || qobject_cast<QCheckBox *>(control))
            return control;
    }
    return nullptr;
}

QWidget *TCustomField::FieldByPosition(bool below)
{
    // Only direct children of the parent are walked, in tab order, so the result depends on that
    // order following the rows of the form.
    QWidget *container = parentWidget();
    QWidget *candidate = FindNextControl(container, this, below, true, true);
    if (!candidate)
        return nullptr;
    const int ownTop = y();
    const int ownLeft = x();
    const auto beyond = [&](const QWidget *widget) {
        return below ? widget->y() > ownTop : widget->y() < ownTop;
    };
    QWidget *control = candidate;
    // The walk normally ends on coming back to this field; one that is no tab stop is never met
    // again, so the walk is also bounded by the number of widgets.
    for (qsizetype steps = TabOrderList(container).size(); steps >= 0; --steps) {
        control = FindNextControl(container, control, below, true, true);
        if (!control)
            return candidate;
        if (control == this) {
            // Round the whole form without finding a row beyond this one: the focus stays unless the
            // only choice sits in this field's column.
            if (candidate->x() != ownLeft && CanFocus(candidate))
                return this;
            return candidate;
        }
        // Controls on this field's own row replace the candidate without any test, so the walk
        // moves past the rest of the row.
        if (control->y() == ownTop) {
            candidate = control;
            continue;
        }
        // Example going down from a field at x 100, y 20, with tab order A(10,20), B(10,40),
        // C(100,40), D(10,60). A is the first candidate. B replaces A because A is not beyond this
        // row. C is closer in column and replaces B. D is farther, so C is returned.
        const bool closer = std::abs(control->x() - ownLeft) < std::abs(candidate->x() - ownLeft);
        if ((closer && CanFocus(control)) || !beyond(candidate)) {
            candidate = control;
            continue;
        }
        return candidate;
    }
    return candidate;
}

// The focus move is queued, so it happens only after the current key event has been fully handled.
// A null target or this field itself leaves the focus where it is. The tab reasons make the target
// take the focus as if it were reached by Tab or Shift+Tab.
void TCustomField::PostFocus(QWidget *target, bool forward)
{
    if (!target || target == this)
        return;
    const Qt::FocusReason reason = forward ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    QMetaObject::invokeMethod(
        target, [target, reason] { target->setFocus(reason); }, Qt::QueuedConnection);
}

// Unlike PostFocus, this follows the window's whole focus chain rather than only fields. It is
// also queued until the key event has ended.
void TCustomField::PostFocusNextControl(bool forward)
{
    QMetaObject::invokeMethod(
        this, [this, forward] { focusNextPrevChild(forward); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------------

TCustomEditField::TCustomEditField(QWidget *parent)
    : TCustomField(parent)
{
    // The own caret is wider than the edit control's repaint of its caret, so repaint whole.
    connect(this, &QLineEdit::cursorPositionChanged, this, qOverload<>(&QWidget::update));
    ApplyCaretStyle();
}

TCustomEditField::~TCustomEditField()
{
    // The caret style is a child and goes before the widget does; let go of it first.
    setStyle(nullptr);
}

// Any alignment other than right-justify or centre gives left. The text is always centred
// vertically.
void TCustomEditField::SetAlignment(TFieldAlignment alignment)
{
    FAlignment = alignment;
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (alignment == TFieldAlignment::taRightJustify)
        horizontal = Qt::AlignRight;
    else if (alignment == TFieldAlignment::taCenter)
        horizontal = Qt::AlignHCenter;
    setAlignment(horizontal | Qt::AlignVCenter);
}

// Turning numeric off also turns hex off, so a field is never hex without being numeric.
void TCustomEditField::SetNumeric(bool numeric)
{
    FNumeric = numeric;
    if (!numeric)
        FHex = false;
}

// Hex is kept only on a numeric field, so SetNumeric(true) must be called before SetHex(true).
void TCustomEditField::SetHex(bool hex)
{
    FHex = hex && FNumeric;
}

// Negative widths count as zero, which restores the application's style and its normal caret.
void TCustomEditField::SetCaretWidth(int width)
{
    FCaretWidth = std::max(0, width);
    ApplyCaretStyle();
    update();
}

void TCustomEditField::ApplyCaretStyle()
{
    // The hidden-caret style is made only once. It is owned by the field as its child and reused
    // on later width changes.
    if (FCaretWidth > 0) {
        if (!FHiddenCaretStyle) {
            FHiddenCaretStyle = new THiddenCaretStyle;
            FHiddenCaretStyle->setParent(this);
        }
        setStyle(FHiddenCaretStyle);
    } else {
        setStyle(nullptr);
    }
}

QString TCustomEditField::Data() const
{
    const QString content = text();
    // An empty text field reads as one blank. Any other text passes as it is, untrimmed.
    if (!FNumeric)
        return content.isEmpty() ? QStringLiteral(" ") : content;
    // A leading field separator character marks a value that is passed on as typed.
    const QString value = content.startsWith(QChar(0x1C)) ? content : TrimBlanks(content);
    // A numeric field holding nothing but blanks reads as 0.
    if (value.isEmpty())
        return QStringLiteral("0");
    // Every leading minus sign is stripped and a single one is put at the end. For example, "-12"
    // gives "12-" and "--5" gives "5-".
    qsizetype digits = 0;
    while (digits < value.size() && value[digits] == u'-')
        ++digits;
    QString result = value.mid(digits);
    if (digits > 0)
        result += u'-';
    return result;
}

// Trailing blanks are removed first. A numeric value whose first minus is its last character is
// shown in the field's sign style: "12-" becomes "-12" or "12-", and "-" alone becomes empty.
// Values such as "1-2-" or "-12" are shown as they are.
void TCustomEditField::SetData(const QString &value)
{
    const QString trimmed = TrimBlanksRight(value);
    const qsizetype minus = trimmed.indexOf(u'-');
    if (FNumeric && minus >= 0 && minus == trimmed.size() - 1) {
        const QString rest = TrimBlanks(trimmed.left(minus));
        setText(rest.isEmpty() ? QString() : WithSign(rest));
        return;
    }
    setText(trimmed);
}

QString TCustomEditField::WithSign(const QString &digits) const
{
    // FSignAfter chooses a trailing or a leading sign, so "12" gives "12-" or "-12".
    return FSignAfter ? digits + u'-' : u'-' + digits;
}

QRect TCustomEditField::CaretRect() const
{
    // With no caret width or no focus the rectangle is empty, and paintEvent then draws nothing.
    if (FCaretWidth <= 0 || !hasFocus())
        return {};
    const QRect cursor = cursorRect();
    // Example: a cursor rectangle centred at (40, 12) with width 8 gives a block at x 40, y 5, 8
    // by 15, starting at the middle of the cursor.
    const int left = cursor.center().x();
    const int top = cursor.center().y() - KCaretHeight / 2;
    return {left, top, FCaretWidth, KCaretHeight};
}

bool TCustomEditField::event(QEvent *event)
{
    // The field handles Tab itself (Shift+Tab first goes to the start of the text), so it must see the
    // key before the widget's own focus chain does.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return TCustomField::event(event);
}

void TCustomEditField::keyPressEvent(QKeyEvent *event)
{
    if (HandleNavigationKey(*event)) {
        event->accept();
        return;
    }
    // The character a key types is filtered after its key-down handling, as the terminal does: a
    // keypad + that acted as Field+ still types its "+", which the filter then drops.
    const QString typed = event->text();
    // Only a single printable character is filtered. Control keys and multi-character input go
    // straight to the edit control.
    if (typed.size() == 1 && typed[0].isPrint() && !AcceptsCharacter(typed[0])) {
        event->accept();
        return;
    }
    TCustomField::keyPressEvent(event);
}

bool TCustomEditField::HandleNavigationKey(const QKeyEvent &event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers
        = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // The auto-tab focus moves here are only posted, so the key still does its normal work
    // afterwards. Holding Ctrl, Alt or Meta with the key switches the rule off.
    if (FAutoTab && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
        if (key == Qt::Key_Left) {
            // Left at the very start with nothing selected goes to the previous field. Right at
            // the very end goes to the next field.
            if (cursorPosition() == 0 && !hasSelectedText())
                PostFocus(PreviousField(), false);
        } else if (key == Qt::Key_Right) {
            if (cursorPosition() == text().size() && !hasSelectedText())
                PostFocus(NextField(), true);
        } else if (key == Qt::Key_Up) {
            PostFocus(FieldAbove(), false);
        } else if (key == Qt::Key_Down) {
            PostFocus(FieldBelow(), true);
        } else if (!IsInertKey(key) && maxLength() > 0 && text().size() == maxLength() - 1
            && !hasSelectedText()) {
            // This key fills the last place. With a maximum of 5 and 4 characters typed, the fifth
            // character is still handled, and then the queued focus move takes effect.
            PostFocus(NextField(), true);
        }
    }

    // Shift+Tab first jumps to the start of the text, and only a second press leaves the field
    // backwards.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier))) {
        if (cursorPosition() != 0)
            setCursorPosition(0);
        else
            PostFocusNextControl(false);
        return true;
    }
    if (key == Qt::Key_Tab) {
        PostFocusNextControl(true);
        return true;
    }
    // For a bound exit key, the handler's result decides whether the key also goes on to be typed.
    if (const std::optional<TFieldExitKind> kind = FieldExitKindOf(event))
        return HandleFieldExitKey(*kind);
    return false;
}

bool TCustomEditField::HandleFieldExitKey(TFieldExitKind kind)
{
    switch (kind) {
    // When FFieldExitClears is set, Field Exit first drops the text right of the caret and marks
    // the field changed, even if nothing was removed.
    case TFieldExitKind::FieldExit:
        if (FFieldExitClears) {
            CutAtCaret();
            setModified(true);
        }
        PostFocus(NextField(), true);
        // The key types nothing.
        return true;
    // Field+ leaves the key unhandled, so its "+" reaches the filter with FFieldExited set. A text
    // field drops that next character once, and a numeric field with FNumericFieldExit drops it as
    // a sign.
    case TFieldExitKind::FieldPlus:
        if (FFieldExitClears)
            CutAtCaret();
        FFieldExited = true;
        PostFocus(NextField(), true);
        return false;
    // On a numeric field, Field- removes every sign and then adds one in the field's sign style:
    // "+12" gives "-12" or "12-", and empty stays empty. On a text field the key is typed as
    // usual.
    case TFieldExitKind::FieldMinus: {
        if (!FNumeric)
            return false;
        QString rest = text();
        rest.remove(u'-');
        rest.remove(u'+');
        rest = TrimBlanks(rest);
        setText(rest.isEmpty() ? rest : WithSign(rest));
        setModified(true);
        FFieldExited = true;
        PostFocus(NextField(), true);
        return false;
    }
    }
    return false;
}

void TCustomEditField::CutAtCaret()
{
    // Everything right of the caret is dropped. The modified flag is set only when text was
    // actually removed.
    const QString kept = text().left(cursorPosition());
    if (kept != text()) {
        setText(kept);
        setModified(true);
    }
}

bool TCustomEditField::AcceptsCharacter(QChar ch)
{
    // Numeric fields accept digits and '.'. Hex adds A to F in either case; otherwise + and - and
    // the decimal separator of the format settings are accepted. Any other character beeps and is
    // dropped.
    if (FNumeric) {
        bool allowed = ch == u'.' || (ch >= u'0' && ch <= u'9');
        if (FHex)
            allowed = allowed || (ch >= u'A' && ch <= u'F') || (ch >= u'a' && ch <= u'f');
        else
            allowed = allowed || ch == u'+' || ch == u'-'
                || QString(ch) == QString::fromStdString(FormatSettings.DecimalSeparator);
        if (!allowed) {
            QApplication::beep();
            return false;
        }
        if (FNumericFieldExit && FFieldExited && (ch == u'+' || ch == u'-'))
            return false;
        return true;
    }
    // A text field drops the one character that follows a Field+ and clears the mark, so the next
    // key types normally again.
    if (FFieldExited) {
        FFieldExited = false;
        return false;
    }
    return true;
}

void TCustomEditField::paintEvent(QPaintEvent *event)
{
    TCustomField::paintEvent(event);
    const QRect caret = CaretRect();
    if (caret.isEmpty())
        return;
    // Inverts what lies under it, as a terminal's block caret does, so the character under it stays
    // readable.
    QPainter painter(this);
    // Difference with white inverts each pixel under the block, so white becomes black and black
    // becomes white.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.fillRect(caret, Qt::white);
}

} // namespace lumora
