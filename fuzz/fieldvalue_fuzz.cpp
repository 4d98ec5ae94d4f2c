// Arbitrary bytes as the gateway's text of one row value, decoded for every field type, and as a
// statement whose ":name" parameters are replaced by markers. Decoding must end with a value of the
// type's width, no value, or a conversion error; nothing else may escape.
#include "data/dataset/csClasses.h"
#include "data/dataset/csDatabase.h"
#include "fuzz/FuzzCheck.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

using namespace lumora;

namespace {

using lumora::fuzz::Check;

constexpr TFieldType AllTypes[] = {
    TFieldType::ftUnknown,
    TFieldType::ftString,
    TFieldType::ftSmallint,
    TFieldType::ftInteger,
    TFieldType::ftWord,
    TFieldType::ftBoolean,
    TFieldType::ftFloat,
    TFieldType::ftCurrency,
    TFieldType::ftBCD,
    TFieldType::ftDate,
    TFieldType::ftTime,
    TFieldType::ftDateTime,
    TFieldType::ftBytes,
    TFieldType::ftVarBytes,
    TFieldType::ftAutoInc,
    TFieldType::ftBlob,
    TFieldType::ftMemo,
    TFieldType::ftGraphic,
    TFieldType::ftFmtMemo,
    TFieldType::ftFixedChar,
    TFieldType::ftWideString,
    TFieldType::ftLargeint,
};

// The record width of a fixed-size type; 0 for the others.
std::size_t FixedWidth(TFieldType type)
{
    switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftBoolean:
        return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
        return 4;
    case TFieldType::ftLargeint:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDateTime:
        return 8;
    default:
        return 0;
    }
}

void CheckDecoded(TFieldType type, std::string_view text, std::size_t size, const TDecodedValue &decoded)
{
    const bool blob = type == TFieldType::ftBlob || type == TFieldType::ftMemo;
    Check(decoded.IsBlob == blob);
    if (type == TFieldType::ftString || type == TFieldType::ftBytes) {
        Check(decoded.Bytes.size() <= std::min(size, text.size()));
        return;
    }
    if (type == TFieldType::ftBlob) {
        Check(decoded.Bytes.size() == text.size() / 2);
        return;
    }
    if (type == TFieldType::ftMemo) {
        // Every 0x1A becomes a line break, so the memo grows by one byte per break.
        Check(decoded.Bytes.size() >= text.size() / 2 && decoded.Bytes.size() <= text.size());
        return;
    }
    Check(FixedWidth(type) != 0 && decoded.Bytes.size() == FixedWidth(type));
    if (type == TFieldType::ftTime) {
        std::int32_t ms = 0;
        std::memcpy(&ms, decoded.Bytes.data(), sizeof ms);
        Check(ms >= 0 && ms < MSecsPerDay);
    }
    if (type == TFieldType::ftBoolean) {
        std::int16_t flag = 0;
        std::memcpy(&flag, decoded.Bytes.data(), sizeof flag);
        Check(flag == 0 || flag == 1);
    }
}

void DecodeAllTypes(std::string_view text, std::size_t size)
{
    for (const TFieldType type : AllTypes) {
        for (const bool trim : {false, true}) {
            try {
                const std::optional<TDecodedValue> decoded = DecodeFieldValue(type, text, size, trim);
                if (decoded)
                    CheckDecoded(type, text, size, *decoded);
                else
                    Check(FixedWidth(type) == 0 || type == TFieldType::ftDate || type == TFieldType::ftTime
                        || type == TFieldType::ftDateTime);
            } catch (const EConvertError &) {
                // Only numbers and booleans may be unreadable.
                Check(FixedWidth(type) != 0 && type != TFieldType::ftDate && type != TFieldType::ftTime
                    && type != TFieldType::ftDateTime);
            }
        }
    }
}

void ParseParams(std::string_view sql)
{
    TParams params;
    const std::string parsed = ParseSQLParams(sql, params);
    // A name and its colon become one marker; "::" becomes ":".
    Check(parsed.size() <= sql.size());
    Check(static_cast<std::size_t>(params.Count())
        <= static_cast<std::size_t>(std::count(parsed.begin(), parsed.end(), '?')));
    for (int i = 0; i < params.Count(); ++i)
        Check(params[i].Name.size() < sql.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // The first byte chooses the field size so that cutting below, at and beyond the text is reached.
    const std::size_t fieldSize = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
    DecodeAllTypes(text, fieldSize);
    DecodeAllTypes(text, TcsSocketDriver::MaxFieldSize);
    ParseParams(text);
    return 0;
}
