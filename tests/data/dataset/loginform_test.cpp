// The login dialog driven with real key events, through the library's login question.
#include "data/dataset/csDatabase.h"
#include "data/dataset/csLoginForm.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

using namespace lumora;

// Each test slot runs with this object's FHook passed to SetLoginHook by init and cleared again by
// cleanup, so no hook outlives the test that installed it.
class LoginFormTest : public QObject
{
    Q_OBJECT

private:
    // Runs `answer` on the modal dialog as soon as it is shown.
    template<typename F> static void WhenShown(F answer)
    {
        // A zero-delay timer fires on a later event-loop pass. The test relies on that pass being
        // the one the modal dialog runs while ShowLogin blocks, so activeModalWidget is then the
        // login form.
        QTimer::singleShot(0, [answer] {
            auto *form = qobject_cast<TcsLoginForm *>(QApplication::activeModalWidget());
            // On failure QVERIFY returns only from this lambda, so answer is never called with a
            // null form.
            QVERIFY(form);
            answer(form);
        });
    }

private slots:
    void init() { SetLoginHook(&FHook); }
    void cleanup() { SetLoginHook(nullptr); }

    void showsTheFourLabelledBoxes()
    {
        // The form is built on its own, without a database, to check the static layout and the
        // object names the other tests search for.
        TcsLoginForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Login"));
        QCOMPARE(form.findChild<QGroupBox *>()->title(), QStringLiteral("Database login"));
        for (const char *name : {"edServer", "edDatabase", "edUser", "edPassword"})
            QVERIFY2(form.findChild<QLineEdit *>(QString::fromLatin1(name)), name);
        auto *password = form.findChild<QLineEdit *>(QStringLiteral("edPassword"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // The style's password-character hint is compared as an int, so the boxes must mask with
        // '*'.
        QCOMPARE(
            password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password), int('*'));
    }

    // Enter presses the default button: the boxes go back into Params, archive code page included.
    void okWritesTheBoxesBackIntoParams()
    {
        TcsDatabase database;
        database.Params().SetValue("Server", "10.0.0.1");
        database.Params().SetValue("DBQ", "LUMORA");
        database.Params().SetValue("UID", "ANNA");
        WhenShown([](TcsLoginForm *form) {
            auto *user = form->findChild<QLineEdit *>(QStringLiteral("edUser"));
            QCOMPARE(user->text(), QStringLiteral("ANNA"));
            user->setText(QStringLiteral("BJÖRN"));
            auto *password = form->findChild<QLineEdit *>(QStringLiteral("edPassword"));
            password->setFocus();
            QTest::keyClicks(password, QStringLiteral("hemligt"));
            // Return on the password box triggers the dialog's default button, which accepts it.
            QTest::keyClick(password, Qt::Key_Return);
        });
        // ShowLogin returns true only when the dialog was accepted.
        QVERIFY(ShowLogin(database));
        // The Ö typed into the box comes back as the single byte 0xD6, not as the two bytes of
        // UTF-8.
        QCOMPARE(database.Params().Values("UID"), std::string("BJ\xd6RN"));
        QCOMPARE(database.Params().Values("PWD"), std::string("hemligt"));
        QCOMPARE(database.Params().Values("Server"), std::string("10.0.0.1"));
    }

    void cancelChangesNothing()
    {
        TcsDatabase database;
        database.Params().SetValue("UID", "ANNA");
        WhenShown([](TcsLoginForm *form) {
            form->findChild<QLineEdit *>(QStringLiteral("edUser"))->setText(QStringLiteral("X"));
            // Escape rejects the dialog. The edited user name is then discarded and PWD is never
            // written, so it reads as an empty string.
            QTest::keyClick(form, Qt::Key_Escape);
        });
        QVERIFY(!ShowLogin(database));
        QCOMPARE(database.Params().Values("UID"), std::string("ANNA"));
        QCOMPARE(database.Params().Values("PWD"), std::string());
    }

private:
    // Its address is what init hands to SetLoginHook. It lives as long as the test object.
    TcsLoginFormHook FHook;
};

QTEST_MAIN(LoginFormTest)
#include "loginform_test.moc"
