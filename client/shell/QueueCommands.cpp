// The document commands of the queue window: view, print, save, copy and the job properties. Each works
// on the documents the grid's rows carry, under the busy protocol, and reports its errors only once the
// busy state, the cursor, the printer and the progress dialog are back.
#include "client/model/LumoraObjects.h"
#include "client/model/PrintOutput.h"
#include "client/model/ProposedFileName.h"
#include "client/preview/PreviewDialogs.h"
#include "client/preview/PreviewOutput.h"
#include "client/preview/PrintFilePreview.h"
#include "client/settings/JobProfile.h"
#include "client/settings/JobProperties.h"
#include "client/settings/PrintDocument.h"
#include "client/settings/UserParameters.h"
#include "client/shell/LumoraMain.h"
#include "common/controls/GridView.h"
#include "common/controls/ProgressForm.h"
#include "common/persistence/csPropertySaver.h"
#include "platform/print/Printer.h"
#include "platform/print/PrinterFonts.h"
#include "platform/qt/Clipboard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace lumora {

namespace { } // namespace

void TPrintFilesForm::SetDocumentOutput(TPrinter &printer, std::shared_ptr<IPreviewDialogs> dialogs)
{
    FPrinter = &printer;
    FDialogs = std::move(dialogs);
}

TPrinter &TPrintFilesForm::DocumentPrinter() const
{
    return FPrinter ? *FPrinter : Printer();
}

IPreviewDialogs &TPrintFilesForm::DocumentDialogs()
{
    if (!FDialogs)
        FDialogs = std::make_shared<TQtPreviewDialogs>();
    return *FDialogs;
}

std::vector<TPrintFile *> TPrintFilesForm::SelectedDocuments() const
{
    std::vector<int> rows = FDocumentGrid->SelectedRows();
    std::sort(rows.begin(), rows.end());
    std::vector<TPrintFile *> documents;
    for (int row : rows)
        if (TPrintFile *document = RowDocument(row))
            documents.push_back(document);
    return documents;
}

void TPrintFilesForm::ViewDocument()
{
    if (FBusy)
        return;
    // From the tray the window is out of sight: the balloon told of new documents, and the newest is
    // the first row.
    if (!isVisible() && FDocumentGrid->RowCount() > 0)
        FDocumentGrid->SetCurrentRow(0);
    bool deleteRequested = false;
    RunCommand([this, &deleteRequested] {
        TPrintFile *document = RowDocument(FDocumentGrid->CurrentRow());
        if (!document || !FModel || !FModel->IsReady())
            return;
        const TWaitCursorGuard cursor;
        const TBusyScope busy(*this);
        // Marked before the window opens, so that a refresh while it is open no longer shows it as new.
        if (!document->IsViewed())
            FModel->SetStatus(*document, "V");
        const TFormPtr<TPrintFilePreviewForm> preview
            = CreateForm<TPrintFilePreviewForm>(DocumentPrinter(), FDialogs);
        preview->SetDocument(document);
        preview->ShowModal();
        QApplication::processEvents();
        deleteRequested = preview->DeleteRequested();
    });
    // Deleted once the busy state has ended, as the delete command begins its own.
    if (deleteRequested)
        DeleteSelected();
}

void TPrintFilesForm::PrintSelected()
{
    if (FBusy || !RowDocument(FDocumentGrid->CurrentRow()))
        return;
    RunCommand([this] {
        TPrintFile &current = *RowDocument(FDocumentGrid->CurrentRow());
        TPrinter &printer = DocumentPrinter();
        TUserParameters parameters(printer, FixedPitchFontFaces);
        FPropertySaver->LoadObject(parameters, "UserProperties");
        const TCurrentPrinterGuard keepPrinter(printer);

        TJobProfile profile;
        profile.SetSaver(FPropertySaver);
        profile.OpenProfile(ArchiveText(current.JobText()), ArchiveText(current.SpoolFileName()),
            ArchiveText(current.FormType()));
        const QString preselected
            = profile.IsEmpty() ? parameters.PrinterName() : profile.DefaultPrinterName();
        if (const int index = FindPrinterIgnoringCase(printer, preselected); index >= 0)
            printer.SetPrinterIndex(index);

        const TBusyScope busy(*this);
        const TProgressGuard progress;
        TPrintChoice choice = TPrintChoice::WholeDocument(current.PageCount(), current.IsPortrait());
        if (!DocumentDialogs().ExecPrintDialog(this, printer, choice))
            return;
        QApplication::processEvents();
        const QString printerName = parameters.CurrentPrinterName();
        const QString fontName = parameters.GetPrintFontName();

        const auto printPages = [&](TPrintFile &document, int firstPage, int lastPage) {
            const TProgressBinding binding(document);
            ShowProgress(this, QStringLiteral("Utskrift pågår ..."), firstPage, lastPage);
            PrintDocument(document, firstPage, lastPage, fontName, printerName, FPropertySaver, printer);
        };
        const std::vector<TPrintFile *> documents = SelectedDocuments();
        if (documents.size() < 2) {
            printPages(current, choice.FromPage, choice.ToPage);
            return;
        }
        // Several documents: the range chosen for the current one means nothing for the others.
        for (TPrintFile *document : documents) {
            printer.SetOrientation(
                document->IsPortrait() ? TPrinterOrientation::poPortrait : TPrinterOrientation::poLandscape);
            printPages(*document, 1, document->PageCount());
        }
    });
}

void TPrintFilesForm::SaveSelected()
{
    if (FBusy || !FModel || !FModel->IsReady())
        return;
    RunCommand([this] {
        const TBusyScope busy(*this);
        TPrintFile *current = RowDocument(FDocumentGrid->CurrentRow());
        if (!current)
            return;
        TSaveChoice choice;
        choice.FileName = ArchiveText(ProposedFileName(*current));
        choice.Format = sfPdf;
        if (!DocumentDialogs().ExecSaveDialog(this, choice))
            return;

        const TProgressGuard progress;
        const auto save = [this, &choice](TPrintFile &document, const QString &fileName) {
            const TProgressBinding binding(document);
            ShowProgress(
                this, QStringLiteral("Lagrar: ") + QFileInfo(fileName).fileName(), 1, document.PageCount());
            SaveToFile(document, QFile::encodeName(fileName).toStdString(), choice.Format);
        };
        const std::vector<TPrintFile *> documents = SelectedDocuments();
        if (documents.size() < 2) {
            save(*current, choice.FileName);
            return;
        }
        // One file per document beside the chosen one, named as each document proposes, with the chosen
        // extension.
        const QFileInfo chosen(choice.FileName);
        const QString suffix = chosen.suffix().isEmpty() ? QString() : QStringLiteral(".") + chosen.suffix();
        for (TPrintFile *document : documents)
            save(*document, chosen.dir().filePath(ArchiveText(ProposedFileName(*document)) + suffix));
    });
}

void TPrintFilesForm::CopyDocument()
{
    if (FBusy || !FModel || !FModel->IsReady())
        return;
    RunCommand([this] {
        const TBusyScope busy(*this);
        TPrintFile *document = RowDocument(FDocumentGrid->CurrentRow());
        if (!document)
            return;
        const TProgressBinding binding(*document);
        const TProgressGuard progress(
            this, QStringLiteral("Kopierar till urklipp ..."), 1, document->PageCount());
        SetClipboardText(CopyDocumentText(*document), document->CodePage());
    });
}

void TPrintFilesForm::ShowJobProperties()
{
    if (FBusy)
        return;
    RunCommand([this] {
        const TPrintFile *document = RowDocument(FDocumentGrid->CurrentRow());
        if (!document)
            return;
        // The profile's name is stored as text, so the archive's bytes are converted first; a queue
        // whose bins cannot be read ends the command here, before the dialog is shown.
        const TFormPtr<TJobProperties> dialog = CreateForm<TJobProperties>(this);
        dialog->ShowJob(ArchiveText(document->JobText()), ArchiveText(document->SpoolFileName()),
            ArchiveText(document->FormType()));
        dialog->exec();
    });
}

} // namespace lumora
