// The document commands of the queue window. Their actions, captions and enabled states are in place;
// the commands themselves come with the preview window and the outputs they drive.
#include "client/shell/LumoraMain.h"

namespace lumora {

void TPrintFilesForm::ViewDocument() { }

void TPrintFilesForm::PrintSelected() { }

void TPrintFilesForm::SaveSelected() { }

void TPrintFilesForm::CopyDocument() { }

void TPrintFilesForm::ShowJobProperties() { }

} // namespace lumora
