// The program's one set of formatting settings.
#include "platform/core/FormatSettings.h"

namespace lumora {

TFormatSettings FormatSettings;

} // namespace lumora
