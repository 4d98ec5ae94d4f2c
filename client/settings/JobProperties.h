// The job properties dialog: the printer, paper bin, orientation, offsets and OCR line of one print job.
#pragma once

#include "platform/print/Printer.h"
#include "platform/qt/FormBase.h"

#include <QString>

#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace lumora {

class TcsPropertySaver;
class TJobProfile;

// The margin fields: numeric, right-aligned, in a fixed-pitch face. Everything else in the dialog sees
// them through QLineEdit alone, so the field class can change here without touching the rest.
QLineEdit *CreateOffsetField(QWidget *parent);

// A pair of small arrow buttons that step the value of the field beside them.
class TUpDown : public QWidget
{
    Q_OBJECT

public:
    explicit TUpDown(QWidget *parent = nullptr);

    QToolButton *UpButton() const { return FUp; }
    QToolButton *DownButton() const { return FDown; }

signals:
    // `up` is true for the upper button.
    void Clicked(bool up);

private:
    QToolButton *FUp = nullptr;
    QToolButton *FDown = nullptr;
};

// " Egenskaper ": edits the job profile named after a document's job, spool file name and form type,
// and saves or deletes it. Made with CreateForm so that its property saver loads and stores the
// invisible FormLibraryPath label; the opener calls ShowJob, then exec, then frees it. The printer
// lists come from `printer`, whose current printer is only borrowed while a queue's bins are read.
class TJobProperties : public TDialogForm
{
    Q_OBJECT

public:
    explicit TJobProperties(QWidget *parent = nullptr, TPrinter &printer = Printer());
    ~TJobProperties() override;

    // Shows the three names, opens their job profile and fills the page from it. A queue whose bins
    // cannot be read raises EPrinter "DevCap Error"; the dialog is then not to be shown.
    void ShowJob(const QString &job, const QString &document, const QString &form);
    // Lists the printers and selects `printerName` (exactly, the last equal item) with its values;
    // an empty name leaves no printer selected.
    void FillPrinters(const QString &printerName);
    // The selected printer's bins, with their numbers as item data, none of them selected yet.
    void FillPaperSources();
    // 0 stands for the printer's default bin; a bin not in the list leaves the selection as it was.
    void SelectPaperSource(std::uint16_t bin);
    // The page's values into the printer profile, when a printer is selected.
    void CollectValues();

    TJobProfile &JobProfile() const { return *FJobProfile; }
    TcsPropertySaver &PropertySaver() const { return *FPropertySaver; }

public slots:
    // Raises on a queue whose bins cannot be read (the user's pick reports it and stays open).
    void DoOnPrinterNameChange();
    void DoOnOriantationChange();
    void DoOnEditExit(QLineEdit *edit);
    void DoOnUpDownTopClick(bool up);
    void DoOnUpDownLeftClick(bool up);
    void btnSaveClick();
    void btnDeleteClick();
    void btnCancelClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildIdentity(QWidget *parent, QVBoxLayout &layout);
    QWidget *BuildPrintPage();
    QWidget *BuildProcessingPage();
    // Steps the field by `delta`, or by nothing when 0, within the offset range.
    void StepOffset(QLineEdit &edit, double delta);
    // The printer profile's values onto the page; values typed and not saved are replaced.
    void ShowPrinterValues();
    // Runs a handler for an event of the user; its error is shown and the dialog stays open.
    template<class THandler> void Reported(THandler handler);

    TPrinter &FPrinter;
    TcsPropertySaver *FPropertySaver = nullptr;
    std::unique_ptr<TJobProfile> FJobProfile;
    std::uint16_t FDefaultBin = 0;

    QLabel *lbJobName = nullptr;
    QLabel *lbDocumentName = nullptr;
    QLabel *lbPrintFormName = nullptr;
    QTabWidget *PageControl = nullptr;
    QComboBox *cmbPrinterName = nullptr;
    QComboBox *cmbPaperSource = nullptr;
    QComboBox *cmbOriantation = nullptr;
    QLineEdit *edtTop = nullptr;
    TUpDown *udTop = nullptr;
    QLineEdit *edtLeft = nullptr;
    TUpDown *udLeft = nullptr;
    QCheckBox *chkOCR = nullptr;
    QCheckBox *chkDefaultPrinter = nullptr;
    TLabel *FormLibraryPath = nullptr;
};

} // namespace lumora
