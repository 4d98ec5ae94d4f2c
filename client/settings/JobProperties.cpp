// The job properties dialog.
#include "client/settings/JobProperties.h"

#include "client/settings/JobProfile.h"
#include "client/settings/LumoraStore.h"
#include "common/controls/EditField.h"
#include "common/persistence/csPropertySaver.h"
#include "platform/core/AppServices.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Format.h"
#include "platform/core/StrUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace lumora {

namespace {

// Offsets are millimetres the printer is asked to shift the page by; more than two centimetres
// either way is a typing mistake, not a layout.
constexpr double MaxOffset = 20.0;
constexpr double OffsetStep = 0.1;

const char *const DevCapError = "DevCap Error";

QString Q(const std::string &text)
{
    return QString::fromStdString(text);
}

QString FormatOffset(double value)
{
    return Q(Format("%2.1f", {value}));
}

// The field's text in the user's number format; anything else counts as no offset.
double ReadOffset(const QLineEdit &edit)
{
    double value = 0;
    return TryStrToFloat(edit.text().toStdString(), value) ? value : 0;
}

QLabel *BoldLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

QLineEdit *CreateOffsetField(QWidget *parent)
{
    // A terminal-style numeric field, as the margins are typed on the host's own screens.
    auto *edit = new TEditField(parent);
    edit->SetNumeric(true);
    edit->SetAlignment(TFieldAlignment::taRightJustify);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(parent->font().pointSize());
    edit->setFont(font);
    return edit;
}

// TUpDown

TUpDown::TUpDown(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (auto [button, arrow, name] :
        {std::tuple {&FUp, Qt::UpArrow, "btnUp"}, std::tuple {&FDown, Qt::DownArrow, "btnDown"}}) {
        *button = new QToolButton(this);
        (*button)->setObjectName(QLatin1String(name));
        (*button)->setArrowType(arrow);
        (*button)->setAutoRepeat(true);
        (*button)->setFocusPolicy(Qt::NoFocus);
        // The pair shares the height of the field beside it.
        (*button)->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
        layout->addWidget(*button);
    }
    connect(FUp, &QToolButton::clicked, this, [this] { emit Clicked(true); });
    connect(FDown, &QToolButton::clicked, this, [this] { emit Clicked(false); });
}

// TJobProperties

template<class THandler> void TJobProperties::Reported(THandler handler)
{
    try {
        handler();
    } catch (const EAbort &) {
    } catch (const std::exception &error) {
        AppServices().ShowError(error.what());
    }
}

TJobProperties::TJobProperties(QWidget *parent, TPrinter &printer)
    : TDialogForm(parent)
    , FPrinter(printer)
{
    setObjectName(QStringLiteral("JobProperties"));
    setWindowTitle(QStringLiteral(" Egenskaper "));
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    FPropertySaver = new TcsPropertySaver(this);
    FPropertySaver->setObjectName(QStringLiteral("PropertySaver"));
    UseLumoraStore(*FPropertySaver);
    FPropertySaver->SetAutoLoad(TcsPropertySaver::alOnCreate);
    FPropertySaver->SetAutoStore(TcsPropertySaver::asOnDestroy);
    FPropertySaver->SetItemList({QStringLiteral("FormLibraryPath.Caption")});

    FJobProfile = std::make_unique<TJobProfile>();
    FJobProfile->SetSaver(FPropertySaver);

    auto *layout = new QVBoxLayout(this);
    BuildIdentity(this, *layout);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->addTab(BuildPrintPage(), QStringLiteral("Utskrift"));
    PageControl->addTab(BuildProcessingPage(), QStringLiteral("Bearbetning"));
    layout->addWidget(PageControl, 1);

    // Set by the stored settings only; a print-forms folder has no use in the dialog itself.
    FormLibraryPath = new TLabel(this);
    FormLibraryPath->setObjectName(QStringLiteral("FormLibraryPath"));
    FormLibraryPath->setVisible(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    struct TButton
    {
        const char *Name;
        QString Caption;
        void (TJobProperties::*Click)();
    };
    const TButton definitions[] = {
        {"btnSave", QStringLiteral("&Spara"), &TJobProperties::btnSaveClick},
        {"btnDelete", QStringLiteral("&Ta bort"), &TJobProperties::btnDeleteClick},
        {"btnCancel", QStringLiteral("&Avbryt"), &TJobProperties::btnCancelClick},
        {"btnHelp", QStringLiteral("&Hjälp"), nullptr},
    };
    for (const TButton &definition : definitions) {
        auto *button = new QPushButton(definition.Caption, this);
        button->setObjectName(QLatin1String(definition.Name));
        // Enter finishes a margin field; it must not press a button as well.
        button->setAutoDefault(false);
        if (definition.Click)
            connect(button, &QPushButton::clicked, this,
                [this, click = definition.Click] { Reported([this, click] { (this->*click)(); }); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    const TDesignScale design(font());
    setFixedSize(design.X(460), design.Y(410));
}

TJobProperties::~TJobProperties() = default;

void TJobProperties::BuildIdentity(QWidget *parent, QVBoxLayout &layout)
{
    auto *group = new QGroupBox(QStringLiteral(" Identitet "), parent);
    auto *grid = new QGridLayout(group);
    int row = 0;
    for (auto [caption, value, name] : {std::tuple {"Utskriftsjobb", &lbJobName, "lbJobName"},
             std::tuple {"Dokument", &lbDocumentName, "lbDocumentName"},
             std::tuple {"Blankett", &lbPrintFormName, "lbPrintFormName"}}) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), group), row, 0);
        *value = BoldLabel(group);
        (*value)->setObjectName(QLatin1String(name));
        grid->addWidget(*value, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    layout.addWidget(group);
}

QWidget *TJobProperties::BuildPrintPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    auto addRow = [&](const QString &caption, QWidget *control, int row) {
        grid->addWidget(new QLabel(caption, page), row, 0);
        grid->addWidget(control, row, 1, 1, 3);
    };

    cmbPrinterName = new QComboBox(page);
    cmbPrinterName->setObjectName(QStringLiteral("cmbPrinterName"));
    addRow(QStringLiteral("Skrivare"), cmbPrinterName, 0);
    cmbPaperSource = new QComboBox(page);
    cmbPaperSource->setObjectName(QStringLiteral("cmbPaperSource"));
    addRow(QStringLiteral("Papperskälla"), cmbPaperSource, 1);
    cmbOriantation = new QComboBox(page);
    cmbOriantation->setObjectName(QStringLiteral("cmbOriantation"));
    cmbOriantation->addItems({QStringLiteral("Automatisk sidorientering"),
        QStringLiteral("Stående sidorientering"), QStringLiteral("Liggande sidorientering")});
    addRow(QStringLiteral("Orientering"), cmbOriantation, 2);

    const TDesignScale design(font());
    int row = 3;
    for (auto [caption, edit, upDown, name] : {std::tuple {"Överkant", &edtTop, &udTop, "Top"},
             std::tuple {"Vänsterkant", &edtLeft, &udLeft, "Left"}}) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), row, 0);
        *edit = CreateOffsetField(page);
        (*edit)->setObjectName(QStringLiteral("edt") + QLatin1String(name));
        (*edit)->setText(QStringLiteral("0"));
        (*edit)->setFixedWidth(design.X(50));
        (*edit)->installEventFilter(this);
        grid->addWidget(*edit, row, 1);
        *upDown = new TUpDown(page);
        (*upDown)->setObjectName(QStringLiteral("ud") + QLatin1String(name));
        (*upDown)->setFixedHeight((*edit)->sizeHint().height());
        grid->addWidget(*upDown, row, 2);
        grid->addWidget(new QLabel(QStringLiteral("mm"), page), row, 3);
        ++row;
    }
    grid->setColumnStretch(3, 1);

    chkOCR = new QCheckBox(QStringLiteral("Sista raden på sidan skrivs med OCR teckensnitt"), page);
    chkOCR->setObjectName(QStringLiteral("chkOCR"));
    grid->addWidget(chkOCR, row++, 0, 1, 4);
    chkDefaultPrinter
        = new QCheckBox(QStringLiteral("Använd som standardskrivare för valt utskriftsjobb"), page);
    chkDefaultPrinter->setObjectName(QStringLiteral("chkDefaultPrinter"));
    grid->addWidget(chkDefaultPrinter, row++, 0, 1, 4);
    grid->setRowStretch(row, 1);

    // Only a pick by the user runs the handlers; the dialog's own filling calls them itself.
    connect(cmbPrinterName, &QComboBox::activated, this,
        [this] { Reported([this] { DoOnPrinterNameChange(); }); });
    connect(cmbOriantation, &QComboBox::activated, this, &TJobProperties::DoOnOriantationChange);
    connect(udTop, &TUpDown::Clicked, this, &TJobProperties::DoOnUpDownTopClick);
    connect(udLeft, &TUpDown::Clicked, this, &TJobProperties::DoOnUpDownLeftClick);
    return page;
}

// Automatic printing and storing are kept in the profile but not offered: the page shows what will
// come and takes no input.
QWidget *TJobProperties::BuildProcessingPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("ProcessingPage"));
    auto *layout = new QVBoxLayout(page);
    for (const char *caption : {"Automatisk utskrift", "Borttag efter automatisk utskrift",
             "Automatisk lagring till fil", "Borttag efter lagring"})
        layout->addWidget(new QCheckBox(QString::fromUtf8(caption), page));
    auto *group = new QGroupBox(QStringLiteral(" Vid automatisk lagring "), page);
    auto *grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Lagringsformat"), group), 0, 0);
    grid->addWidget(new QComboBox(group), 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Nätverkssökväg"), group), 1, 0);
    grid->addWidget(new QLineEdit(group), 1, 1);
    grid->addWidget(new QPushButton(QStringLiteral("..."), group), 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(group);
    layout->addStretch(1);
    for (QWidget *control : page->findChildren<QWidget *>())
        control->setEnabled(false);
    return page;
}

void TJobProperties::ShowJob(const QString &job, const QString &document, const QString &form)
{
    lbJobName->setText(job);
    lbDocumentName->setText(document);
    lbPrintFormName->setText(form);
    FJobProfile->OpenProfile(job, document, form);
    FillPrinters(FJobProfile->DefaultPrinterName());
    ShowPrinterValues();
}

void TJobProperties::FillPrinters(const QString &printerName)
{
    cmbPrinterName->clear();
    FPrinter.Refresh();
    for (const std::string &name : FPrinter.Printers())
        cmbPrinterName->addItem(Q(name));
    cmbPrinterName->setCurrentIndex(-1);
    if (printerName.isEmpty())
        return;
    for (int index = 0; index < cmbPrinterName->count(); ++index) {
        if (cmbPrinterName->itemText(index) == printerName)
            cmbPrinterName->setCurrentIndex(index);
    }
    DoOnPrinterNameChange();
}

void TJobProperties::FillPaperSources()
{
    cmbPaperSource->clear();
    std::vector<TPaperBin> bins;
    try {
        const int index = FPrinter.IndexOf(cmbPrinterName->currentText().toStdString());
        // A queue removed since the list was read; index -1 would borrow the default printer instead.
        if (index < 0)
            throw EPrinter(DevCapError);
        const TCurrentPrinterGuard current(FPrinter, index);
        FDefaultBin = FPrinter.PaperSource();
        bins = FPrinter.Bins();
    } catch (const EPrinter &) {
        throw EPrinter(DevCapError);
    }
    for (const TPaperBin &bin : bins)
        cmbPaperSource->addItem(Q(bin.Name), QVariant::fromValue(uint(bin.Number)));
    // Nothing chosen until SelectPaperSource finds the profile's bin: saving then keeps the stored one.
    cmbPaperSource->setCurrentIndex(-1);
}

void TJobProperties::SelectPaperSource(std::uint16_t bin)
{
    if (cmbPaperSource->count() == 0)
        return;
    const uint wanted = bin == 0 ? FDefaultBin : bin;
    int found = -1;
    for (int index = 0; index < cmbPaperSource->count(); ++index) {
        if (cmbPaperSource->itemData(index).toUInt() == wanted)
            found = index;
    }
    if (found >= 0)
        cmbPaperSource->setCurrentIndex(found);
}

void TJobProperties::DoOnPrinterNameChange()
{
    if (cmbPrinterName->currentIndex() >= 0) {
        TJobPrinterProfile &profile = FJobProfile->PrinterProfile();
        profile.LoadPrinter(Q(Trim(cmbPrinterName->currentText().toStdString())));
        FillPaperSources();
        SelectPaperSource(profile.PaperSource());
    }
    ShowPrinterValues();
}

void TJobProperties::ShowPrinterValues()
{
    const TJobPrinterProfile &profile = FJobProfile->PrinterProfile();
    chkDefaultPrinter->setChecked(FJobProfile->DefaultPrinterName() == profile.DeviceName());
    edtTop->setText(FormatOffset(profile.TopOffset()));
    edtLeft->setText(FormatOffset(profile.LeftOffset()));
    chkOCR->setChecked(profile.UseOCRFont());
    cmbOriantation->setCurrentIndex(profile.Oriantation());
}

void TJobProperties::DoOnOriantationChange()
{
    FJobProfile->PrinterProfile().SetOriantation(cmbOriantation->currentIndex());
}

bool TJobProperties::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && (watched == edtTop || watched == edtLeft))
        DoOnEditExit(static_cast<QLineEdit *>(watched));
    return TDialogForm::eventFilter(watched, event);
}

void TJobProperties::DoOnEditExit(QLineEdit *edit)
{
    StepOffset(*edit, 0);
}

void TJobProperties::DoOnUpDownTopClick(bool up)
{
    StepOffset(*edtTop, up ? OffsetStep : -OffsetStep);
}

void TJobProperties::DoOnUpDownLeftClick(bool up)
{
    StepOffset(*edtLeft, up ? OffsetStep : -OffsetStep);
}

void TJobProperties::StepOffset(QLineEdit &edit, double delta)
{
    edit.setText(FormatOffset(std::clamp(ReadOffset(edit) + delta, -MaxOffset, MaxOffset)));
}

void TJobProperties::CollectValues()
{
    if (cmbPrinterName->currentIndex() < 0)
        return;
    TJobPrinterProfile &profile = FJobProfile->PrinterProfile();
    profile.SetUseOCRFont(chkOCR->isChecked());
    profile.SetTopOffset(ReadOffset(*edtTop));
    profile.SetLeftOffset(ReadOffset(*edtLeft));
    profile.SetDeviceName(Q(Trim(cmbPrinterName->currentText().toStdString())));
    if (cmbPaperSource->currentIndex() >= 0)
        profile.SetPaperSource(ushort(cmbPaperSource->currentData().toUInt()));
    // An unticked box says nothing about the job's default printer; it does not clear it.
    if (chkDefaultPrinter->isChecked())
        FJobProfile->SetDefaultPrinterName(profile.DeviceName());
}

void TJobProperties::btnSaveClick()
{
    CollectValues();
    FJobProfile->SaveProfile();
    close();
}

void TJobProperties::btnDeleteClick()
{
    CollectValues();
    FJobProfile->DeleteProfile();
    close();
}

void TJobProperties::btnCancelClick()
{
    close();
}

} // namespace lumora
