// The file formats a document can be saved in.
#pragma once

namespace lumora {

// Stored in job profiles by ordinal, so the order is part of the settings format.
enum TStorageFormat : int { sfSpool = 0, sfText = 1, sfPdf = 2 };

} // namespace lumora
