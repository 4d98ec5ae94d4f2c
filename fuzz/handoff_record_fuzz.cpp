// Arbitrary bytes as what a stranger sends on the single-instance channel: the reader must stop with
// a record, a wait for more or its error, and every record it returns must encode to the bytes it
// was read from.
#include "fuzz/FuzzCheck.h"
#include "platform/qt/HandOffRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace lumora;

using lumora::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    // The first byte chooses where the stream is cut in two, as two reads of a socket would.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    THandOffRecordReader reader;
    std::string consumed;
    try {
        reader.Append(bytes.substr(0, cut));
        while (std::optional<THandOffRecord> record = reader.Next())
            consumed += EncodeRecord(*record);
        reader.Append(bytes.substr(cut));
        while (std::optional<THandOffRecord> record = reader.Next()) {
            Check(record->Data.size() <= MaxRecordData);
            Check(record->Kind != TRecordKind::FastPoll || record->Data.empty());
            Check(record->Kind != TRecordKind::Activation
                || (!record->Data.empty() && record->Data.size() <= MaxActivationToken));
            consumed += EncodeRecord(*record);
        }
        Check(consumed.size() + reader.Pending() == size);
        Check(bytes.substr(0, consumed.size()) == consumed);
    } catch (const EHandOffRecordError &) {
        // A refused stream; only the message of the reader's own error class may leave it.
    }
    return 0;
}
