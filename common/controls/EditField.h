// The terminal-style single-line entry field: numeric input with the sign after the digits, advance on a
// full field, arrow keys that move by position on the form, and the field-exit keys.
#pragma once

#include <QLineEdit>
#include <QString>

#include <optional>
#include <vector>

class QKeyEvent;

namespace lumora {

enum class TFieldAlignment { taLeftJustify, taRightJustify, taCenter };

// The terminal's three field-exit keys. PC keyboards have none of them, so each is bound to a key of
// the keypad, as 5250 terminal emulators do.
enum class TFieldExitKind { FieldExit, FieldPlus, FieldMinus };

struct TFieldExitKey
{
    int Key;
    Qt::KeyboardModifiers Modifiers; // compared with Shift, Ctrl, Alt, Meta and Keypad only
    TFieldExitKind Kind;
};

// Keypad Enter, keypad + and keypad −.
std::vector<TFieldExitKey> DefaultFieldExitKeys();
// The binding every field uses; a user setting may replace it.
const std::vector<TFieldExitKey> &FieldExitKeys();
void SetFieldExitKeys(std::vector<TFieldExitKey> keys);
// Which field-exit key the event is under the current binding, if any.
std::optional<TFieldExitKind> FieldExitKindOf(const QKeyEvent &event);

// Walks the tab order of the container's descendants from current (from the end going forwards, from
// the start going backwards, when current is not among them), wrapping round, and returns the first
// widget that can take the focus, is a tab stop when checkTabStop and is a direct child of the
// container when checkParent. The walk ends after coming back to its start, which is checked last, so
// current itself may be the answer; nullptr when nothing qualifies.
QWidget *FindNextControl(
    QWidget *container, QWidget *current, bool goForward, bool checkTabStop, bool checkParent);

// The edit control with the focus moves of a terminal field.
class TCustomField : public QLineEdit
{
    Q_OBJECT

public:
    explicit TCustomField(QWidget *parent = nullptr);

    // The next or previous tab stop on the form that is a field of this family or a check box.
    QWidget *NextField();
    QWidget *PreviousField();
    // The field to go to with the down or up arrow, chosen by position among the tab stops of the same
    // parent; this field itself when the focus should stay.
    QWidget *FieldBelow();
    QWidget *FieldAbove();

protected:
    // Focus moves are queued so that the key that caused them is handled here first.
    void PostFocus(QWidget *target, bool forward);
    void PostFocusNextControl(bool forward);

private:
    QWidget *FieldByTabOrder(bool forward);
    QWidget *FieldByPosition(bool below);
};

// The field's behaviour; TEditField publishes it.
class TCustomEditField : public TCustomField
{
    Q_OBJECT

public:
    explicit TCustomEditField(QWidget *parent = nullptr);
    ~TCustomEditField() override;

    TFieldAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TFieldAlignment alignment);
    bool Numeric() const { return FNumeric; }
    // Switching numeric input off also switches hexadecimal input off.
    void SetNumeric(bool numeric);
    bool Hex() const { return FHex; }
    // Only takes effect on a numeric field.
    void SetHex(bool hex);
    bool SignAfter() const { return FSignAfter; }
    void SetSignAfter(bool signAfter) { FSignAfter = signAfter; }
    bool AutoTab() const { return FAutoTab; }
    void SetAutoTab(bool autoTab) { FAutoTab = autoTab; }
    int CaretWidth() const { return FCaretWidth; }
    // 0 leaves the caret to the edit control.
    void SetCaretWidth(int width);
    bool FieldExitClears() const { return FFieldExitClears; }
    void SetFieldExitClears(bool clears) { FFieldExitClears = clears; }
    bool NumericFieldExit() const { return FNumericFieldExit; }
    void SetNumericFieldExit(bool value) { FNumericFieldExit = value; }

    // The value in field form: a numeric field gives "0" when empty and its minus at the end, a text
    // field a single blank when empty.
    QString Data() const;
    // A numeric value with its minus last is shown with the minus after or before the digits by
    // SignAfter; "-" alone empties the field; anything else is shown as it is.
    void SetData(const QString &value);

    // Where the own caret is drawn; empty while the edit control's caret is used or without focus.
    QRect CaretRect() const;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Returns true when the key was consumed and must not reach the edit control.
    bool HandleNavigationKey(const QKeyEvent &event);
    bool HandleFieldExitKey(TFieldExitKind kind);
    bool AcceptsCharacter(QChar ch);
    void CutAtCaret();
    // Hides the edit control's caret while the field draws its own.
    void ApplyCaretStyle();
    QString WithSign(const QString &digits) const;

    TFieldAlignment FAlignment = TFieldAlignment::taLeftJustify;
    bool FNumeric = false;
    bool FHex = false;
    bool FSignAfter = true;
    bool FAutoTab = true;
    int FCaretWidth = 3;
    bool FFieldExitClears = true;
    bool FNumericFieldExit = true;
    bool FFieldExited = false;
    QStyle *FHiddenCaretStyle = nullptr;
};

class TEditField : public TCustomEditField
{
    Q_OBJECT
    Q_PROPERTY(lumora::TFieldAlignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(bool Numeric READ Numeric WRITE SetNumeric)
    Q_PROPERTY(bool Hex READ Hex WRITE SetHex)
    Q_PROPERTY(bool SignAfter READ SignAfter WRITE SetSignAfter)
    Q_PROPERTY(bool AutoTab READ AutoTab WRITE SetAutoTab)
    Q_PROPERTY(int CaretWidth READ CaretWidth WRITE SetCaretWidth)
    Q_PROPERTY(bool FieldExitClears READ FieldExitClears WRITE SetFieldExitClears)
    Q_PROPERTY(bool NumericFieldExit READ NumericFieldExit WRITE SetNumericFieldExit)
    Q_PROPERTY(QString Data READ Data WRITE SetData)

public:
    explicit TEditField(QWidget *parent = nullptr)
        : TCustomEditField(parent)
    { }
};

} // namespace lumora
