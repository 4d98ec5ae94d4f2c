// The about dialog and its painted pictures.
#include "client/shell/AboutDialog.h"

#include "platform/qt/QtAppServices.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#ifndef LUMORA_VERSION
// Without a version from the build, the label reads "Version " followed by nothing.
#define LUMORA_VERSION ""
#endif

namespace lumora {

namespace {

// The logo: the program's name on a blue band with a sheet of paper beside it.
QPixmap LogoPicture()
{
    // The sizes are fixed in pixels. The band's rectangle, 4..256 by 6..66, leaves a white margin,
    // and the text box starting at x 62 clears the sheet, which ends at x 50.
    QPixmap picture(260, 72);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, 260, 0);
    band.setColorAt(0, QColor(31, 78, 145));
    band.setColorAt(1, QColor(91, 150, 214));
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(4, 6, 252, 60), 10, 10);
    painter.fillPath(rounded, band);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(18, 14, 32, 44));
    painter.setPen(QPen(QColor(150, 170, 200), 2));
    // Five ruled lines, at y = 22, 29, 36, 43 and 50, all fall inside the sheet's 14..58 height.
    for (int y = 22; y <= 50; y += 7)
        painter.drawLine(QPointF(23, y), QPointF(45, y));
    QFont font = painter.font();
    // A pixel size rather than a point size keeps the name within the 60-pixel band at any screen
    // resolution.
    font.setPixelSize(34);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(62, 6, 190, 60), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Lumora"));
    return picture;
}

// Below the version: the company's name in a thin frame.
QPixmap CompanyPicture()
{
    QPixmap picture(180, 30);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(31, 78, 145), 1));
    painter.drawRoundedRect(QRectF(1, 1, 178, 28), 6, 6);
    QFont font = painter.font();
    font.setPixelSize(14);
    // Three pixels of absolute spacing between letters widen the name inside its 180-pixel frame.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 180, 30), Qt::AlignCenter, QStringLiteral("BRASTA"));
    return picture;
}

} // namespace

QString LumoraVersion()
{
    // QStringLiteral needs a string literal, so LUMORA_VERSION must expand to one.
    return QStringLiteral(LUMORA_VERSION);
}

TAboutDialog::TAboutDialog(QWidget *parent)
    : TDialogForm(parent)
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("Om Lumora"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(true);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel"));
    // Without autoFillBackground, the palette's white Window colour would not be painted behind
    // the labels.
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(white);

    auto *logo = new QLabel(panel);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setPixmap(LogoPicture());
    logo->setAlignment(Qt::AlignCenter);
    lblVersion = new TLabel(panel);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignCenter);
    QFont bold = lblVersion->font();
    bold.setBold(true);
    lblVersion->setFont(bold);
    auto *company = new QLabel(panel);
    company->setObjectName(QStringLiteral("imgCompany"));
    company->setPixmap(CompanyPicture());
    company->setAlignment(Qt::AlignCenter);
    btOk = new QPushButton(QStringLiteral("&Ok"), panel);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    // accept only hides the dialog without deleting it, so a later exec shows the same object
    // again.
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);

    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(16, 12, 16, 12);
    panelLayout->setSpacing(10);
    panelLayout->addWidget(logo);
    panelLayout->addWidget(lblVersion);
    panelLayout->addWidget(company);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addStretch();
    panelLayout->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    // With no outer margins, the white panel fills the whole dialog.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    // The size is fixed from the layout as built here, before DoOnFormShow sets the version text,
    // so the dialog no longer follows the label's width.
    setFixedSize(sizeHint());
}

TAboutDialog::~TAboutDialog() = default;

void TAboutDialog::DoOnFormShow()
{
    // The cast gives nullptr for app services of another type. The dialog then shows without
    // version text and without being centred.
    const auto *services = dynamic_cast<const TQtAppServices *>(&AppServices());
    QWidget *mainWindow = services ? services->MainWindow() : nullptr;
    if (mainWindow == nullptr)
        return;
    lblVersion->SetCaption(QStringLiteral("Version ") + LumoraVersion());
    const QRect over = mainWindow->frameGeometry();
    // This centres the dialog on the main window's frame: a frame centred at (600, 400) with a
    // 300x200 dialog moves it to (450, 300).
    move(over.center() - QPoint(width() / 2, height() / 2));
}

} // namespace lumora
