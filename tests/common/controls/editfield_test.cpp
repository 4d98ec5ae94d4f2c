/*
 * These tests cover the edit field control: its property defaults, how typed keys are filtered
 * under the numeric and hex modes and the decimal separator, and how Data and SetData move a minus
 * sign. They also cover how focus moves between fields through auto-tab, arrow keys, Tab and the
 * configurable field-exit keys, and ending with the field's own drawn caret. Type sends each key
 * with explicit text, so keys outside ASCII and keypad keys behave as they would from a keyboard.
 * TForm places fields at known positions for the position-based moves. init and cleanup save and
 * restore the global format settings and field-exit key binding, because several tests change
 * them.
 */
#include "common/controls/EditField.h"

#include "platform/core/FormatSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <map>
#include <memory>

using namespace lumora;

namespace {

// Presses and releases a key with the text it types, so that keys outside ASCII and keypad keys carry
// exactly the character a real keyboard gives.
void Type(QWidget *widget, Qt::Key key, const QString &text, Qt::KeyboardModifiers modifiers = {})
{
    // Press and release are sent separately with the same text, so the field sees a complete key
    // stroke and not just a click without text.
    QTest::sendKeyEvent(QTest::Press, widget, key, text, modifiers);
    QTest::sendKeyEvent(QTest::Release, widget, key, text, modifiers);
}

// The keypad modifier is what marks Enter, plus and minus as field-exit keys; the same keys
// without it type normally, as returnKeyIsNoFieldExit shows.
void TypeKeypad(QWidget *widget, Qt::Key key, const QString &text)
{
    Type(widget, key, text, Qt::KeypadModifier);
}

// Runs the queued focus moves, so that "the focus did not move" is a checked outcome, not a timing.
void SettleFocusMoves()
{
    // One pass of the event loop is enough to run the moves the field has queued.
    QCoreApplication::processEvents();
}

// A form of fields placed by hand, in creation (and so tab) order.
class TForm
{
public:
    // At 400 by 200 the window holds every field the tests place, the rightmost starting at 220
    // and 80 wide.
    TForm() { FWindow.resize(400, 200); }

    TEditField *AddField(const QString &name, int left, int top)
    {
        // The window is the parent and deletes the field with itself, so the map only holds
        // non-owning pointers.
        auto *field = new TEditField(&FWindow);
        field->setObjectName(name);
        field->setGeometry(left, top, 80, 24);
        // Adding a name a second time replaces the earlier entry in the map, while the earlier
        // widget stays in the window.
        FByName[name] = field;
        return field;
    }

    template<typename T> T *Add(const QString &name, int left, int top)
    {
        // T must take a text and a parent, as QPushButton and QCheckBox do; the name also becomes
        // the widget's label.
        auto *widget = new T(name, &FWindow);
        widget->setObjectName(name);
        widget->setGeometry(left, top, 80, 24);
        FByName[name] = widget;
        return widget;
    }

    // at throws for a name that was never added, so a typo in a test fails at once instead of
    // returning null.
    QWidget *Widget(const QString &name) const { return FByName.at(name); }
    // qobject_cast returns null for a button or check box, so Field is only for names added with
    // AddField.
    TEditField *Field(const QString &name) const { return qobject_cast<TEditField *>(Widget(name)); }

    bool Show()
    {
        FWindow.show();
        FWindow.activateWindow();
        // Focus can only land in an active window, so the tests that move focus depend on this
        // wait succeeding.
        return QTest::qWaitForWindowActive(&FWindow);
    }

    // Gives the named widget the focus and waits until it has it.
    bool Focus(const QString &name)
    {
        QWidget *widget = Widget(name);
        widget->setFocus(Qt::OtherFocusReason);
        // qWaitFor keeps the event loop running until the focus change arrives, or gives up after
        // its default timeout.
        return QTest::qWaitFor([widget] { return widget->hasFocus(); });
    }

private:
    QWidget FWindow;
    std::map<QString, QWidget *> FByName;
};

QString FocusName()
{
    QWidget *focus = QApplication::focusWidget();
    // A fixed placeholder keeps the comparisons meaningful when no widget has the focus.
    return focus ? focus->objectName() : QStringLiteral("(none)");
}

} // namespace

class TEditFieldTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The comma separator set here is the one most rows of the typed-key test assume; cleanup
        // puts back the saved settings.
        FSavedSettings = FormatSettings;
        FormatSettings.DecimalSeparator = ",";
        // Binding the default keys here undoes any binding a test makes, such as the one in
        // fieldExitKeysFollowTheBinding.
        SetFieldExitKeys(DefaultFieldExitKeys());
    }
    void cleanup()
    {
        FormatSettings = FSavedSettings;
        SetFieldExitKeys(DefaultFieldExitKeys());
    }

    void publishedPropertiesHaveTheirDefaults()
    {
        TEditField field;
        // Data reads " " while the field is text and empty; switching to numeric changes the empty
        // reading to "0", as checked just after.
        const std::map<const char *, QVariant> defaults {{"Numeric", false}, {"Hex", false},
            {"SignAfter", true}, {"AutoTab", true}, {"CaretWidth", 3}, {"FieldExitClears", true},
            {"NumericFieldExit", true}, {"Data", QStringLiteral(" ")}};
        for (const auto &[name, value] : defaults)
            QCOMPARE(field.property(name), value);
        QVERIFY(field.setProperty("Numeric", true));
        QCOMPARE(field.Data(), QStringLiteral("0"));
        // The alignment property goes through QVariant as a TFieldAlignment, so the enum must be
        // usable as a property type.
        QCOMPARE(field.property("Alignment").value<TFieldAlignment>(), TFieldAlignment::taLeftJustify);
        QVERIFY(field.setProperty("Alignment", QVariant::fromValue(TFieldAlignment::taRightJustify)));
        QCOMPARE(field.Alignment(), TFieldAlignment::taRightJustify);
    }

    void alignmentSetsTheTextAlignmentAndKeepsTheSelection()
    {
        TEditField field;
        field.setText(QStringLiteral("12345"));
        // The selection "23" starts at index 1 and is 2 long; it must survive the change of
        // alignment.
        field.setSelection(1, 2);
        field.SetAlignment(TFieldAlignment::taRightJustify);
        QVERIFY(field.alignment() & Qt::AlignRight);
        QCOMPARE(field.selectedText(), QStringLiteral("23"));
        field.SetAlignment(TFieldAlignment::taCenter);
        QVERIFY(field.alignment() & Qt::AlignHCenter);
    }

    void hexOnlyWithNumeric()
    {
        TEditField field;
        // Hex cannot be set while the field is not numeric. Leaving numeric mode clears it, and
        // turning numeric back on does not bring it back.
        field.SetHex(true);
        QVERIFY(!field.Hex());
        field.SetNumeric(true);
        field.SetHex(true);
        QVERIFY(field.Hex());
        field.SetNumeric(false);
        QVERIFY(!field.Hex());
        field.SetNumeric(true);
        QVERIFY(!field.Hex());
    }

    void typedCharacterIsFiltered_data()
    {
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QString>("decimalSeparator");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");

        // With the comma as separator, a numeric field accepts digits, both signs, the comma and a
        // point. Hex refuses the sign, the comma and letters past F. A text field accepts any
        // letter.
        QTest::newRow("letter refused by a numeric field") << true << false << "," << int(Qt::Key_A) << "A"
                                                           << "";
        QTest::newRow("the decimal comma accepted") << true << false << "," << int(Qt::Key_Comma) << ","
                                                    << ",";
        QTest::newRow("a comma refused where the separator is a point")
            << true << false << "." << int(Qt::Key_Comma) << ","
            << "";
        QTest::newRow("point always accepted") << true << false << "," << int(Qt::Key_Period) << "."
                                               << ".";
        QTest::newRow("digit accepted") << true << false << "," << int(Qt::Key_7) << "7"
                                        << "7";
        QTest::newRow("minus accepted") << true << false << "," << int(Qt::Key_Minus) << "-"
                                        << "-";
        QTest::newRow("plus accepted") << true << false << "," << int(Qt::Key_Plus) << "+"
                                       << "+";
        QTest::newRow("letter outside ASCII refused by a numeric field")
            << true << false << "," << int(Qt::Key_Odiaeresis) << "ö"
            << "";
        QTest::newRow("hex digit letter accepted") << true << true << "," << int(Qt::Key_B) << "b"
                                                   << "b";
        QTest::newRow("hex refuses letters past F") << true << true << "," << int(Qt::Key_G) << "G"
                                                    << "";
        QTest::newRow("hex refuses the sign") << true << true << "," << int(Qt::Key_Minus) << "-"
                                              << "";
        QTest::newRow("hex refuses the decimal comma") << true << true << "," << int(Qt::Key_Comma) << ","
                                                       << "";
        QTest::newRow("text field takes letters") << false << false << "," << int(Qt::Key_A) << "A"
                                                  << "A";
        QTest::newRow("text field takes letters outside ASCII")
            << false << false << "," << int(Qt::Key_Odiaeresis) << "ö"
            << "ö";
    }

    void typedCharacterIsFiltered()
    {
        QFETCH(bool, numeric);
        QFETCH(bool, hex);
        QFETCH(QString, decimalSeparator);
        QFETCH(int, key);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        // Set after init, so the separator row can override init's comma with a point.
        FormatSettings.DecimalSeparator = decimalSeparator.toStdString();

        TEditField field;
        field.SetNumeric(numeric);
        field.SetHex(hex);
        Type(&field, Qt::Key(key), typed);
        QCOMPARE(field.text(), expected);
    }

    void dataRead_data()
    {
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        // A numeric field reads with its blanks trimmed and every leading minus replaced by one
        // trailing minus, so "--5" reads "5-". An empty or blank field reads "0". Text holding the
        // field separator, and any text field, reads exactly as it stands.
        QTest::newRow("sign after the digits kept") << true << "12-"
                                                    << "12-";
        QTest::newRow("minus alone") << true << "-"
                                     << "-";
        QTest::newRow("minus between digits kept") << true << "1-2"
                                                   << "1-2";
        QTest::newRow("leading minus moves to the end") << true << "-12"
                                                        << "12-";
        QTest::newRow("every leading minus goes, one comes back") << true << "--5"
                                                                  << "5-";
        QTest::newRow("blanks trimmed") << true << "  7 "
                                        << "7";
        QTest::newRow("empty numeric field") << true << ""
                                             << "0";
        QTest::newRow("blank numeric field") << true << "   "
                                             << "0";
        QTest::newRow("field separator keeps the text as typed")
            << true << QStringLiteral("\x1c 12 ") << QStringLiteral("\x1c 12 ");
        QTest::newRow("empty text field") << false << ""
                                          << " ";
        QTest::newRow("text field keeps a leading minus") << false << "-12"
                                                          << "-12";
        QTest::newRow("text field keeps its blanks") << false << " a "
                                                     << " a ";
    }

    void dataRead()
    {
        QFETCH(bool, numeric);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        TEditField field;
        field.SetNumeric(numeric);
        field.setText(text);
        QCOMPARE(field.Data(), expected);
    }

    void dataWrite_data()
    {
        QTest::addColumn<bool>("numeric");
        QTest::addColumn<bool>("signAfter");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        // SetData drops the trailing blanks first. With the sign before, " 12 -  " becomes "12-"
        // and then "-12". A minus alone empties the field. A minus that is not last, and any text
        // field, is left where it is.
        QTest::newRow("sign after") << true << true << "12-"
                                    << "12-";
        QTest::newRow("sign before") << true << false << "12-"
                                     << "-12";
        QTest::newRow("trailing blanks ignored") << true << false << " 12 -  "
                                                 << "-12";
        QTest::newRow("minus alone empties the field") << true << true << "-"
                                                       << "";
        QTest::newRow("minus between digits unchanged") << true << false << "1-2"
                                                        << "1-2";
        QTest::newRow("leading minus unchanged") << true << true << "-12"
                                                 << "-12";
        QTest::newRow("positive number") << true << true << "42"
                                         << "42";
        QTest::newRow("text field keeps the minus where it is") << false << false << "12-"
                                                                << "12-";
    }

    void dataWrite()
    {
        QFETCH(bool, numeric);
        QFETCH(bool, signAfter);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        TEditField field;
        field.SetNumeric(numeric);
        field.SetSignAfter(signAfter);
        field.SetData(value);
        QCOMPARE(field.text(), expected);
    }

    void fullFieldAdvancesAfterTheCharacterLands()
    {
        TForm form;
        TEditField *first = form.AddField("first", 10, 10);
        TEditField *second = form.AddField("second", 100, 10);
        // With a maximum of 5 and "123", the fourth character leaves the field one short and the
        // fifth fills it; only the filling character moves the focus.
        first->setMaxLength(5);
        first->setText(QStringLiteral("123"));
        QVERIFY(form.Show());
        QVERIFY(form.Focus("first"));
        // The caret is put at the end, so the typed digits append instead of being inserted before
        // the text.
        first->end(false);

        Type(first, Qt::Key_4, QStringLiteral("4"));
        SettleFocusMoves();
        QCOMPARE(FocusName(), QStringLiteral("first"));

        Type(first, Qt::Key_5, QStringLiteral("5"));
        // QTRY is used because the move is queued, and the full text shows the move came after the
        // character was stored.
        QTRY_COMPARE(FocusName(), QStringLiteral("second"));
        QCOMPARE(first->text(), QStringLiteral("12345"));
        QCOMPARE(second->text(), QString());
    }

    void fullFieldStaysWithoutAutoTab()
    {
        TForm form;
        TEditField *first = form.AddField("first", 10, 10);
        form.AddField("second", 100, 10);
        // One digit more fills the field, but with auto-tab off the focus stays.
        first->setMaxLength(2);
        first->setText(QStringLiteral("1"));
        first->SetAutoTab(false);
        QVERIFY(form.Show());
        QVERIFY(form.Focus("first"));
        first->end(false);
        Type(first, Qt::Key_2, QStringLiteral("2"));
        SettleFocusMoves();
        QCOMPARE(FocusName(), QStringLiteral("first"));
        QCOMPARE(first->text(), QStringLiteral("12"));
    }

    // Three rows whose fields do not line up, so that each move must pick the nearest left edge:
    //   a(10)  b(200)
    //   c(10)  d(120)  e(220)
    //   f(10)  g(190)
    void arrowKeysMoveByPosition_data()
    {
        // Left edges are a 10, b 200, c 10, d 120, e 220, f 10 and g 190. From b at 200, e at 220
        // is nearer than d at 120, so down goes to e. From d at 120, g at 190 (70 away) beats f at
        // 10 (110 away). Right and Left at the text's edge follow creation order, so from c Left
        // goes back to b.
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("down to the nearest left edge") << "b" << int(Qt::Key_Down) << "e";
        QTest::newRow("down from the left column") << "a" << int(Qt::Key_Down) << "c";
        QTest::newRow("down from the middle row") << "e" << int(Qt::Key_Down) << "g";
        QTest::newRow("down from the middle of the row") << "d" << int(Qt::Key_Down) << "g";
        QTest::newRow("up to the nearest left edge") << "g" << int(Qt::Key_Up) << "e";
        QTest::newRow("up from the middle row") << "d" << int(Qt::Key_Up) << "b";
        QTest::newRow("up from the left column") << "c" << int(Qt::Key_Up) << "a";
        QTest::newRow("down from the bottom row stays") << "g" << int(Qt::Key_Down) << "g";
        QTest::newRow("up from the top row stays") << "a" << int(Qt::Key_Up) << "a";
        QTest::newRow("right at the end goes to the next field") << "a" << int(Qt::Key_Right) << "b";
        QTest::newRow("left at the start goes to the previous field") << "c" << int(Qt::Key_Left) << "b";
    }

    void arrowKeysMoveByPosition()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, expected);

        TForm form;
        form.AddField("a", 10, 10);
        form.AddField("b", 200, 10);
        form.AddField("c", 10, 50);
        form.AddField("d", 120, 50);
        form.AddField("e", 220, 50);
        form.AddField("f", 10, 90);
        form.AddField("g", 190, 90);
        QVERIFY(form.Show());
        QVERIFY(form.Focus(from));
        TEditField *field = form.Field(from);
        // Two characters with the caret at 0 for Left and at 2 otherwise put the caret at the
        // text's edge, so the arrow leaves the field instead of moving the caret.
        field->setText(QStringLiteral("99"));
        field->setCursorPosition(key == Qt::Key_Left ? 0 : 2);

        QTest::keyClick(field, Qt::Key(key));
        // A move that must not happen is checked only after the event loop has run, so staying put
        // is a result and not a matter of timing.
        if (expected == from) {
            SettleFocusMoves();
            QCOMPARE(FocusName(), from);
        } else {
            QTRY_COMPARE(FocusName(), expected);
        }
    }

    void arrowsInsideTheTextMoveTheCaret()
    {
        TForm form;
        TEditField *a = form.AddField("a", 10, 10);
        form.AddField("b", 200, 10);
        QVERIFY(form.Show());
        QVERIFY(form.Focus("a"));
        a->setText(QStringLiteral("123"));
        // From 1, Right goes to 2 and two Lefts come back to 0; none reaches the edge in its
        // direction, so the focus stays.
        a->setCursorPosition(1);
        QTest::keyClick(a, Qt::Key_Right);
        QTest::keyClick(a, Qt::Key_Left);
        QTest::keyClick(a, Qt::Key_Left);
        SettleFocusMoves();
        QCOMPARE(FocusName(), QStringLiteral("a"));
        QCOMPARE(a->cursorPosition(), 0);
    }

    void nextFieldSkipsWhatIsNotAFieldOrCheckBox()
    {
        TForm form;
        TEditField *first = form.AddField("first", 10, 10);
        form.Add<QPushButton>("button", 10, 50);
        form.Add<QCheckBox>("check", 10, 90);
        form.AddField("last", 10, 130);
        QVERIFY(form.Show());
        // The button is passed over, and PreviousField from the first field wraps round to the
        // last. Disabling the check box makes NextField skip it too, so Right from the empty
        // field's end lands on "last".
        QCOMPARE(first->NextField(), form.Widget("check"));
        QCOMPARE(first->PreviousField(), form.Widget("last"));
        form.Widget("check")->setEnabled(false);
        QCOMPARE(first->NextField(), form.Widget("last"));

        QVERIFY(form.Focus("first"));
        QTest::keyClick(first, Qt::Key_Right);
        QTRY_COMPARE(FocusName(), QStringLiteral("last"));
    }

    void positionSearchEndsForAFieldThatIsNoTabStop()
    {
        TForm form;
        TEditField *a = form.AddField("a", 10, 10);
        form.AddField("b", 100, 10);
        // Field a takes focus only by click, and b, the only other field, is what the search
        // returns both downwards and upwards.
        a->setFocusPolicy(Qt::ClickFocus);
        QVERIFY(form.Show());
        QCOMPARE(a->FieldBelow(), form.Widget("b"));
        QCOMPARE(a->FieldAbove(), form.Widget("b"));
    }

    void tabAndShiftTab()
    {
        TForm form;
        form.Add<QPushButton>("before", 10, 10);
        TEditField *field = form.AddField("field", 10, 50);
        form.Add<QPushButton>("after", 10, 90);
        QVERIFY(form.Show());

        QVERIFY(form.Focus("field"));
        field->setText(QStringLiteral("abc"));
        field->setCursorPosition(2);
        // With the caret at 2, the first Shift+Tab only moves the caret to the start; a second
        // Shift+Tab from the start leaves the field.
        QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
        SettleFocusMoves();
        QCOMPARE(FocusName(), QStringLiteral("field"));
        QCOMPARE(field->cursorPosition(), 0);
        QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_COMPARE(FocusName(), QStringLiteral("before"));

        QVERIFY(form.Focus("field"));
        field->setCursorPosition(2);
        // Tab leaves the field from the middle of the text and does not change the text.
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_COMPARE(FocusName(), QStringLiteral("after"));
        QCOMPARE(field->text(), QStringLiteral("abc"));
    }

    void fieldExitCutsAtTheCaretAndMovesOn_data()
    {
        QTest::addColumn<bool>("clears");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("modified");
        // Keypad Enter with the caret at 2 in "12345" cuts to "12" and marks the field modified.
        // When FieldExitClears is off, the text and modified flag stay as they were; in both rows
        // the focus moves on.
        QTest::newRow("cuts right of the caret") << true << "12" << true;
        QTest::newRow("keeps the text when told") << false << "12345" << false;
    }

    void fieldExitCutsAtTheCaretAndMovesOn()
    {
        QFETCH(bool, clears);
        QFETCH(QString, expected);
        QFETCH(bool, modified);
        TForm form;
        TEditField *field = form.AddField("field", 10, 10);
        form.AddField("next", 10, 50);
        field->SetFieldExitClears(clears);
        QVERIFY(form.Show());
        QVERIFY(form.Focus("field"));
        field->setText(QStringLiteral("12345"));
        field->setCursorPosition(2);

        TypeKeypad(field, Qt::Key_Enter, QStringLiteral("\r"));
        QTRY_COMPARE(FocusName(), QStringLiteral("next"));
        QCOMPARE(field->text(), expected);
        QCOMPARE(field->isModified(), modified);
    }

    void returnKeyIsNoFieldExit()
    {
        TForm form;
        TEditField *field = form.AddField("field", 10, 10);
        form.AddField("next", 10, 50);
        QVERIFY(form.Show());
        QVERIFY(form.Focus("field"));
        field->setText(QStringLiteral("12345"));
        field->setCursorPosition(2);
        // Return from the main keyboard carries the same text as keypad Enter but has no keypad
        // modifier, so it is not a field exit.
        Type(field, Qt::Key_Return, QStringLiteral("\r"));
        SettleFocusMoves();
        QCOMPARE(FocusName(), QStringLiteral("field"));
        QCOMPARE(field->text(), QStringLiteral("12345"));
    }

    void fieldMinusMakesTheNumberNegative_data()
    {
        QTest::addColumn<bool>("signAfter");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("expected");
        // Field minus strips every sign already in the text and writes one minus, after the digits
        // or before them. " - " keeps no digits and so ends up empty.
        QTest::newRow("sign after") << true << "12"
                                    << "12-";
        QTest::newRow("sign before") << false << "12"
                                     << "-12";
        QTest::newRow("old signs replaced") << true << "+1-2"
                                            << "12-";
        QTest::newRow("nothing left") << true << " - "
                                      << "";
    }

    void fieldMinusMakesTheNumberNegative()
    {
        QFETCH(bool, signAfter);
        QFETCH(QString, before);
        QFETCH(QString, expected);
        TForm form;
        TEditField *field = form.AddField("field", 10, 10);
        form.AddField("next", 10, 50);
        field->SetNumeric(true);
        field->SetSignAfter(signAfter);
        QVERIFY(form.Show());
        QVERIFY(form.Focus("field"));
        field->setText(before);

        // Field minus also marks the field modified and moves to the next field.
        TypeKeypad(field, Qt::Key_Minus, QStringLiteral("-"));
        QTRY_COMPARE(FocusName(), QStringLiteral("next"));
        QCOMPARE(field->text(), expected);
        QVERIFY(field->isModified());
    }

    void signsAfterAFieldExitAreDropped()
    {
        TForm form;
        TEditField *field = form.AddField("field", 10, 10);
        form.AddField("next", 10, 50);
        field->SetNumeric(true);
        QVERIFY(form.Show());
        QVERIFY(form.Focus("field"));
        field->setText(QStringLiteral("12"));
        TypeKeypad(field, Qt::Key_Minus, QStringLiteral("-"));
        QTRY_COMPARE(FocusName(), QStringLiteral("next"));

        field->end(false);
        // After a numeric field exit, the minus and plus typed at the end are dropped and the
        // digit is kept, so "12-" becomes "12-3".
        Type(field, Qt::Key_Minus, QStringLiteral("-"));
        Type(field, Qt::Key_Plus, QStringLiteral("+"));
        Type(field, Qt::Key_3, QStringLiteral("3"));
        QCOMPARE(field->text(), QStringLiteral("12-3"));
    }

    void signsAfterAFieldExitAreKeptWhenTold()
    {
        TEditField field;
        field.SetNumeric(true);
        // With numeric field exit off, keypad plus is typed as an ordinary character.
        field.SetNumericFieldExit(false);
        field.setText(QStringLiteral("12"));
        field.end(false);
        TypeKeypad(&field, Qt::Key_Plus, QStringLiteral("+"));
        QCOMPARE(field.text(), QStringLiteral("12+"));
    }

    void fieldPlusKeepsTheNumberAndDropsItsCharacter()
    {
        TForm form;
        TEditField *field = form.AddField("field", 10, 10);
        form.AddField("next", 10, 50);
        field->SetNumeric(true);
        QVERIFY(form.Show());
        QVERIFY(form.Focus("field"));
        field->setText(QStringLiteral("123"));
        // Modified is cleared first, so the check at the end shows field plus changed nothing.
        field->setModified(false);
        TypeKeypad(field, Qt::Key_Plus, QStringLiteral("+"));
        QTRY_COMPARE(FocusName(), QStringLiteral("next"));
        QCOMPARE(field->text(), QStringLiteral("123"));
        QVERIFY(!field->isModified());
    }

    void textFieldDropsOneCharacterAfterFieldPlus()
    {
        TEditField field;
        field.setText(QStringLiteral("ab"));
        field.end(false);
        // Keypad plus in a text field is a field exit that types nothing, and the next character
        // "c" goes in normally.
        TypeKeypad(&field, Qt::Key_Plus, QStringLiteral("+"));
        Type(&field, Qt::Key_C, QStringLiteral("c"));
        QCOMPARE(field.text(), QStringLiteral("abc"));
        // Field minus is no field-exit key outside numbers: it types its sign.
        TypeKeypad(&field, Qt::Key_Minus, QStringLiteral("-"));
        QCOMPARE(field.text(), QStringLiteral("abc-"));
    }

    void fieldExitKeysFollowTheBinding()
    {
        // This binding replaces the defaults, so F12 becomes field minus and keypad plus no longer
        // has a field-exit meaning.
        SetFieldExitKeys({{Qt::Key_F12, Qt::NoModifier, TFieldExitKind::FieldMinus}});
        TEditField field;
        field.SetNumeric(true);
        field.setText(QStringLiteral("7"));
        field.end(false);
        QTest::keyClick(&field, Qt::Key_F12);
        QCOMPARE(field.text(), QStringLiteral("7-"));

        TEditField unbound;
        unbound.SetNumeric(true);
        TypeKeypad(&unbound, Qt::Key_Plus, QStringLiteral("+"));
        QCOMPARE(unbound.text(), QStringLiteral("+"));
    }

    void ownCaretIsDrawnWhileFocused()
    {
        TForm form;
        TEditField *field = form.AddField("field", 10, 10);
        // The geometry is widened to 200 by 30 after AddField, to leave room for an 8-wide caret.
        field->setGeometry(10, 10, 200, 30);
        field->SetCaretWidth(8);
        QVERIFY(form.Show());
        QVERIFY(form.Focus("field"));
        field->setText(QStringLiteral("12"));

        const QRect caret = field->CaretRect();
        // The caret's width follows SetCaretWidth, while its height of 15 comes from the field
        // itself.
        QCOMPARE(caret.size(), QSize(8, 15));
        // A column the edit control's own thin caret never covers.
        const QPoint probe(caret.left() + 5, caret.center().y());
        const QColor base = field->palette().color(QPalette::Base);
        // The caret is checked as the exact inverse of the base colour, so a pixel equal to ink
        // can only come from the caret block.
        const QColor ink(255 - base.red(), 255 - base.green(), 255 - base.blue());
        const QImage drawn = field->grab().toImage();
        QCOMPARE(drawn.pixelColor(probe), ink);
        // The edit control's caret would show as a light line inside the inverted block.
        for (int column = caret.left(); column <= caret.right(); ++column)
            QCOMPARE(drawn.pixelColor(column, caret.center().y() + 3), ink);

        // A width of 0 gives an empty caret rectangle, and the probed pixel no longer shows the
        // inverted colour.
        field->SetCaretWidth(0);
        QVERIFY(field->CaretRect().isEmpty());
        QVERIFY(field->grab().toImage().pixelColor(probe) != ink);
    }

private:
    // Holds the global format settings from before each test, so cleanup can restore what init and
    // the tests change.
    TFormatSettings FSavedSettings;
};

QTEST_MAIN(TEditFieldTest)
#include "editfield_test.moc"
