// A stream over the value of a blob or memo field of the current record.
#pragma once

#include "data/dataset/csFields.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora {

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

// Reading holds a copy of the value. Writing needs an editable field in edit or insert state; a written
// stream gives its content to the field when it is destroyed (empty content makes the field NULL), and
// a failure then is shown through the application's error display, since a destructor cannot throw.
class TBlobStream
{
public:
    TBlobStream(TField &field, TBlobStreamMode mode);
    ~TBlobStream();
    TBlobStream(const TBlobStream &) = delete;
    TBlobStream &operator=(const TBlobStream &) = delete;

    // Copies up to `count` bytes from the position on; returns how many came.
    std::size_t Read(char *target, std::size_t count);
    // Writes at the position (the stream grows as needed) and marks the stream modified.
    void Write(std::string_view bytes);
    void Seek(std::size_t position) { FPosition = std::min(position, FData.size()); }
    std::size_t Position() const noexcept { return FPosition; }
    std::size_t Size() const noexcept { return FData.size(); }
    const std::string &Data() const noexcept { return FData; }
    bool Modified() const noexcept { return FModified; }

private:
    TField &FField;
    std::string FData;
    std::size_t FPosition = 0;
    bool FModified = false;
};

} // namespace lumora
