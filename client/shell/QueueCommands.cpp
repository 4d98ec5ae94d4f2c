// The document commands of the queue window. Their actions, captions and enabled states are in place;
// the commands themselves come with the preview window and the outputs they drive.
#include "client/model/LumoraObjects.h"
#include "client/settings/JobProperties.h"
#include "client/shell/LumoraMain.h"
#include "common/controls/GridView.h"

namespace lumora {

void TPrintFilesForm::ViewDocument() { }

void TPrintFilesForm::PrintSelected() { }

void TPrintFilesForm::SaveSelected() { }

void TPrintFilesForm::CopyDocument() { }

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
