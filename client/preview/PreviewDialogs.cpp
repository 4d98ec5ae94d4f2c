// Qt's print and file dialogs behind the preview window's questions.
#include "client/preview/PreviewDialogs.h"

#include "platform/print/Printer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

namespace lumora {

bool TQtPreviewDialogs::ExecPrintDialog(QWidget *owner, TPrinter &printer, TPrintChoice &choice)
{
    // Qt's printer only carries the choices into the dialog and out of it; nothing is printed
    // through it here.
    QPrinter device(QPrinter::HighResolution);
    device.setPrinterName(QString::fromStdString(printer.PrinterName()));
    device.setPageOrientation(choice.Portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    device.setCopyCount(choice.Copies);
    device.setCollateCopies(choice.Collate);
    // The range starts as the choice's pages, and setMinMax below bounds what the user may enter.
    device.setPrintRange(QPrinter::PageRange);
    device.setFromTo(choice.FromPage, choice.ToPage);
    QPrintDialog dialog(&device, owner);
    dialog.setMinMax(choice.MinPage, choice.MaxPage);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, true);
    if (dialog.exec() != QDialog::Accepted)
        return false;

    // Our printer object prints through CUPS itself: it takes over what the dialog set on Qt's printer.
    if (const int index = printer.IndexOf(device.printerName().toStdString()); index >= 0)
        printer.SetPrinterIndex(index);
    // A printer name not in the printer object's list leaves its current printer, yet copies,
    // collation and orientation are still set.
    printer.SetCopies(device.copyCount());
    printer.SetCollate(device.collateCopies());
    choice.Portrait = device.pageLayout().orientation() == QPageLayout::Portrait;
    printer.SetOrientation(
        choice.Portrait ? TPrinterOrientation::poPortrait : TPrinterOrientation::poLandscape);
    choice.Copies = device.copyCount();
    choice.Collate = device.collateCopies();
    // Qt reports page 0 when no range was given, so "all pages" and an empty range both become the
    // whole document: with MinPage 1 and MaxPage 12, pages 1 to 12.
    if (device.printRange() == QPrinter::PageRange && device.fromPage() > 0) {
        choice.FromPage = device.fromPage();
        choice.ToPage = device.toPage();
    } else {
        choice.FromPage = choice.MinPage;
        choice.ToPage = choice.MaxPage;
    }
    return true;
}

bool TQtPreviewDialogs::ExecSaveDialog(QWidget *owner, TSaveChoice &choice)
{
    // Both lists are indexed by the TStorageFormat value, so their order must follow that
    // enumeration's.
    static const QStringList filters {QStringLiteral("Spoolfil (*.spl)"), QStringLiteral("Textfil (*.txt)"),
        QStringLiteral("Acrobat PDF-fil (*.pdf)")};
    static const QStringList suffixes {QStringLiteral("spl"), QStringLiteral("txt"), QStringLiteral("pdf")};
    QFileDialog dialog(owner, QStringLiteral("Spara dokument till fil"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.at(static_cast<int>(choice.Format)));
    dialog.setDefaultSuffix(suffixes.at(static_cast<int>(choice.Format)));
    dialog.selectFile(choice.FileName);
    // The suffix follows the chosen filter, as the proposed name has none of its own.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        // A filter not in the list gives index -1, which is taken as the first, the spool file.
        dialog.setDefaultSuffix(suffixes.at(std::max<qsizetype>(filters.indexOf(filter), 0)));
    });
    // An accepted dialog without a selected file counts as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    choice.FileName = dialog.selectedFiles().constFirst();
    // The format follows the filter chosen, not the name typed: "report.pdf" saved under the spool
    // filter is stored as a spool file.
    choice.Format
        = static_cast<TStorageFormat>(std::max<qsizetype>(filters.indexOf(dialog.selectedNameFilter()), 0));
    return true;
}

} // namespace lumora
