// The file name the program proposes for a document saved to a file.
#pragma once

#include "client/model/StorageFormat.h"

#include <string>

namespace lumora {

class TPrintFile;

// ".spl", ".txt" or ".pdf".
std::string StorageFormatExtension(TStorageFormat format);

// SpoolFileName, "-", CompactDateTime(Created), "-", FID, in the archive's code page and without an
// extension. The archive's values are outside input: the name stays one name in its folder whatever
// they hold ("/", "..", control characters), and it is never hidden.
std::string ProposedFileName(const TPrintFile &document);

} // namespace lumora
