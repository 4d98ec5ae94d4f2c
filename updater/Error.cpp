// The memo grows with the window; the labels keep their height.
#include "updater/Error.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The labels, memo and button get the dialog as parent, so Qt deletes them together with it.
TErrorForm::TErrorForm(QWidget *owner)
    : QDialog(owner)
    , Label1(new QLabel(
          QStringLiteral("BRASTASYSTEMEN kunde inte uppdateras komplett, det innebär att du har en "
                         "installation som kan skapa problem i ekonomisystemet."),
          this))
    , Label2(new QLabel(
          QStringLiteral("Kontakta din lokala IT-avdelning för hjälp med att lösa detta problem."), this))
    , ErrorMemo(new QPlainTextEdit(this))
    , Button1(new QPushButton(QStringLiteral("Stäng"), this))
{
    setObjectName(QStringLiteral("ErrorForm"));
    setWindowTitle(QStringLiteral("BRASTASYSTEMEN Uppdateringsproblem"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    // Label2 is drawn a quarter larger and in blue, setting it apart from Label1.
    QFont larger = Label2->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.25);
    Label2->setFont(larger);
    QPalette blue = Label2->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label2->setPalette(blue);
    ErrorMemo->setObjectName(QStringLiteral("ErrorMemo"));
    ErrorMemo->setReadOnly(true);
    // With no wrapping and both scroll bars always shown, a long line stays on one row and is
    // reached by scrolling.
    ErrorMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    ErrorMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ErrorMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Button1->setObjectName(QStringLiteral("Button1"));
    // As the default button, it is clicked by Enter anywhere in the dialog.
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TErrorForm::Button1Click);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Label2);
    // Stretch factor 1 gives the memo all height the window gains; the labels and the button row
    // keep theirs.
    layout->addWidget(ErrorMemo, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    // This is only the starting size; later resizes go through the layout.
    resize(495, 309);
}

void TErrorForm::AddLine(const QString &line)
{
    // Each call starts a new paragraph after what is already there.
    ErrorMemo->appendPlainText(line);
}

bool TErrorForm::HasLines() const
{
    // This reads the memo's document, so text put into ErrorMemo by any route counts.
    return !ErrorMemo->document()->isEmpty();
}

void TErrorForm::Button1Click()
{
    close();
}
