// Blob streams on dataset fields.
#include "data/dataset/csBlobStream.h"

#include "data/dataset/csDB.h"
#include "platform/core/AppServices.h"
#include "platform/core/Format.h"

#include <cstring>

namespace lumora {

TBlobStream::TBlobStream(TField &field, TBlobStreamMode mode)
    : FField(field)
{
    if (mode == TBlobStreamMode::bmRead) {
        FData = field.Value().value_or(std::string());
        return;
    }
    if (field.ReadOnly())
        throw EDatabaseError(Format("Field '%s' is read-only", {field.DisplayName()}));
    const TDataSetState state = field.DataSet().State();
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert)
        throw EDatabaseError("Dataset not in edit mode.");
    // Only bmWrite starts as modified, so the destructor writes the field even if nothing is
    // written, and an empty buffer then clears it to a null value.
    FModified = mode == TBlobStreamMode::bmWrite;
}

TBlobStream::~TBlobStream()
{
    // The buffer is written back only once, here; errors are shown rather than thrown because they
    // arise in a destructor.
    if (!FModified)
        return;
    try {
        FField.DataSet().SetFieldData(FField, FData.empty() ? TFieldValue() : TFieldValue(FData));
    } catch (const std::exception &error) {
        AppServices().ShowError(error.what());
    }
}

std::size_t TBlobStream::Read(char *target, std::size_t count)
{
    // Reading is capped at the bytes left: size 10, position 8, count 5 copies 2, and at the end
    // it returns 0.
    const std::size_t n = std::min(count, FData.size() - FPosition);
    std::memcpy(target, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}

void TBlobStream::Write(std::string_view bytes)
{
    // Writing past the end grows the buffer, while writing inside it overwrites in place and keeps
    // its size.
    if (FPosition + bytes.size() > FData.size())
        FData.resize(FPosition + bytes.size());
    std::memcpy(FData.data() + FPosition, bytes.data(), bytes.size());
    FPosition += bytes.size();
    FModified = true;
}

} // namespace lumora
