// The filter file of the table view: one text per line, each leaving out the report lines holding it.
#pragma once

#include "platform/core/StringList.h"

#include <cstddef>
#include <optional>
#include <string>

namespace lumora {

// A filter file is a short list typed by hand; anything bigger is not one.
inline constexpr std::size_t MaxFilterFileSize = 64 * 1024;

// The file's lines (split at CR LF, LF or CR; empty lines kept, they match nothing), as the file holds
// them: UTF-8 text, to be converted to the archive's code page before they become a document's
// ExclusionStrings. No file: nullopt (the window treats that as no filters; a command that was given
// the file reports it). A file larger than MaxFilterFileSize raises EInOutError "Cannot read file
// "<name>". A filter file holds at most 65536 bytes", one that cannot be opened or read EInOutError.
std::optional<TStringList> ReadFilterFile(const std::string &fileName);

} // namespace lumora
