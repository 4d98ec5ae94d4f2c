// The login dialog: four labelled boxes in a group, OK as the default button, Cancel to decline.
#include "data/dataset/csLoginForm.h"

#include "platform/core/CodePage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Archive values are code-page bytes, while Qt holds Unicode, so each value passes through UTF-8
// on its way into a box; ToArchive below runs the same path backwards.
QString FromArchive(const std::string &bytes)
{
    return QString::fromStdString(CodePageToUtf8(bytes));
}

std::string ToArchive(const QLineEdit *box)
{
    return Utf8ToCodePage(box->text().toStdString());
}

// The form row reparents the new box under the group, which then owns and deletes it; the object
// name lets the box be found by name.
QLineEdit *AddBox(QFormLayout *form, const QString &label, const char *name)
{
    auto *box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    form->addRow(label, box);
    return box;
}

// The password is masked with "*" characters whatever the desktop style would draw.
class TAsteriskPasswordStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override
    {
        // Only the password character is replaced; every other hint keeps the proxied style's
        // answer.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TcsLoginForm::TcsLoginForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("csLoginForm"));
    setWindowTitle(QStringLiteral("Login"));
    setModal(true);

    auto *group = new QGroupBox(QStringLiteral("Database login"));
    auto *form = new QFormLayout(group);
    edServer = AddBox(form, QStringLiteral("Server name:"), "edServer");
    edDatabase = AddBox(form, QStringLiteral("Database name:"), "edDatabase");
    edUser = AddBox(form, QStringLiteral("User id:"), "edUser");
    edPassword = AddBox(form, QStringLiteral("Password:"), "edPassword");
    // The echo mode is what makes the box ask its style for a mask character, so the proxy style
    // has an effect only after this call.
    edPassword->setEchoMode(QLineEdit::Password);
    auto *asterisks = new TAsteriskPasswordStyle;
    asterisks->setParent(edPassword); // a widget does not own the style it is given
    edPassword->setStyle(asterisks);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    // The size must be final before centring, because rect() gives the dialog's own size; with no
    // primary screen the dialog keeps its default position.
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TcsLoginForm::SetValues(const TLoginValues &values)
{
    // SetValues must run before exec, since the boxes start empty.
    edServer->setText(FromArchive(values.Server));
    edDatabase->setText(FromArchive(values.Database));
    edUser->setText(FromArchive(values.UserId));
    edPassword->setText(FromArchive(values.Password));
}

TLoginValues TcsLoginForm::Values() const
{
    return {ToArchive(edServer), ToArchive(edDatabase), ToArchive(edUser), ToArchive(edPassword)};
}

// The form lives only for this call, and exec blocks in its own event loop until OK or Cancel.
bool TcsLoginFormHook::AskLogin(TLoginValues &values)
{
    TcsLoginForm form;
    form.SetValues(values);
    // Cancel, Escape and closing the window all end here, leaving `values` untouched.
    if (form.exec() != QDialog::Accepted)
        return false;
    values = form.Values();
    return true;
}

} // namespace lumora
