// The filters dialog of the table view.
#include "client/preview/FiltersForm.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

// The Ok and Avbryt strip keeps this height and the memo takes the rest: with zero margins and
// spacing, a 246-pixel dialog leaves the memo 216 pixels.
constexpr int ButtonStripHeight = 30;

} // namespace

TFiltersForm::TFiltersForm(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("FiltersForm"));
    setWindowTitle(QStringLiteral(" Filters"));
    // A fixed dialog border: no resizing, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(FiltersFormWidth, FiltersFormHeight);

    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("Memo"));
    // No wrapping, so each filter shows on the one line Lines() returns it as.
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("pnlButtons"));
    strip->setFixedHeight(ButtonStripHeight);
    FOk = new QPushButton(QStringLiteral("&Ok"), strip);
    FOk->setObjectName(QStringLiteral("btnOk"));
    FCancel = new QPushButton(QStringLiteral("&Avbryt"), strip);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter belongs to the memo (a new line); only Esc has a meaning of its own, cancel.
    FOk->setAutoDefault(false);
    FCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout(strip);
    buttons->setContentsMargins(4, 2, 4, 2);
    buttons->addStretch(1);
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FMemo, 1);
    layout->addWidget(strip);

    // Ok accepts and Avbryt rejects the dialog; neither changes the memo.
    connect(FOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFiltersForm::SetLines(const QStringList &lines)
{
    // Joined with line breaks, so an empty list gives an empty memo and the last line gets no
    // break after it.
    FMemo->setPlainText(lines.join(QLatin1Char('\n')));
}

QStringList TFiltersForm::Lines() const
{
    const QString text = FMemo->toPlainText();
    // An empty memo gives no lines, where splitting would give one empty string.
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    // Only one trailing break is dropped: "a\nb\n" gives "a" and "b", but "a\n\n" keeps an empty
    // second line.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace lumora
