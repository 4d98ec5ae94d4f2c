// Reading the table view's filter file.
#include "client/model/FilterFile.h"

#include "platform/core/Files.h"
#include "platform/core/Format.h"

#include <cstdint>

namespace lumora {

// A missing file gives nullopt and does not raise, so the caller can tell an absent filter file
// from an empty one.
std::optional<TStringList> ReadFilterFile(const std::string &fileName)
{
    const TFileContent content = ReadWholeFile(fileName, MaxFilterFileSize);
    switch (content.State) {
    case TFileContent::TState::Missing:
        return std::nullopt;
    case TFileContent::TState::Read:
        break;
    // Any state other than Missing and Read lands here and raises, with the size limit in its
    // message.
    default:
        RaiseFileError("Cannot read file", fileName,
            Format("A filter file holds at most %d bytes", {static_cast<std::int64_t>(MaxFilterFileSize)}));
    }
    TStringList lines;
    lines.SetText(content.Bytes);
    return lines;
}

} // namespace lumora
