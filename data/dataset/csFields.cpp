// Field definitions and typed field accessors over the record format.
#include "data/dataset/csFields.h"

#include "data/dataset/csDB.h"
#include "platform/core/Format.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/StrUtils.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace lumora {

namespace {

// Copies sizeof(T) bytes into a local value rather than casting the pointer, so record slots need
// no alignment; at least sizeof(T) bytes must be readable at bytes.
template<typename T> T ReadAs(const char *bytes)
{
    T value {};
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Produces a string of exactly sizeof(T) bytes in the machine's byte order, the same layout ReadAs
// reads back, so values written here round-trip through the record slot.
template<typename T> std::string BytesOf(T value)
{
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// FloatToStr's text of a number: whole numbers below 10^15, the usual content of numeric columns (dates
// as yyyymmdd, counts, sizes), come out as their digits in both, without its general formatting.
std::string FloatText(double value)
{
    // 1e15 keeps the value far inside the int64 range, so the cast below cannot overflow. For
    // example, 12345.0 gives "12345" and 2.5 goes to FloatToStr. NaN fails the equality test, and
    // infinity fails the magnitude test, so both go to FloatToStr as well.
    constexpr double WholeDigitsLimit = 1e15;
    if (value == std::trunc(value) && std::fabs(value) < WholeDigitsLimit) {
        // A whole number below 1e15 has at most 16 digits, so 24 chars always hold the digits and
        // the sign.
        char digits[24];
        const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value));
        return std::string(digits, result.ptr);
    }
    return FloatToStr(value);
}

} // namespace

// Compares names with SameText and returns the first match, so with duplicate names the earlier
// definition wins; returns -1 when no definition matches.
int TDatasetFieldDefs::IndexOf(std::string_view name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (SameText(FItems[static_cast<std::size_t>(i)].Name, name))
            return i;
    }
    return -1;
}

// The returned reference points into the vector, so a later Add may reallocate it and leave the
// reference dangling.
TFieldDef &TDatasetFieldDefs::Add(TFieldDef def)
{
    return FItems.emplace_back(std::move(def));
}

// String slots are one byte wider than Size; AsString reads at most Size bytes of them. For
// example, ftString with Size 20 takes 21 bytes. Blob types keep only 4 bytes in the record, while
// their bytes come through Value(). Types not listed take no room.
int FieldDataSize(TFieldType type, int size) noexcept
{
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
        return size + 1;
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
        return 2;
    case TFieldType::ftInteger:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftAutoInc:
        return 4;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDateTime:
    case TFieldType::ftLargeint:
        return 8;
    case TFieldType::ftBCD:
        return 34;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
        return size;
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
        return 4;
    default:
        return 0;
    }
}

// Copies everything it needs from the definition, so def may go away afterwards; FFieldKind stays
// fkData until MakeCalculated changes it.
TField::TField(TcsDataset &dataset, const TFieldDef &def)
    : FDataSet(dataset)
    , FFieldName(def.Name)
    , FDataType(def.DataType)
    , FSize(def.Size)
    , FFieldNo(def.FieldNo)
    , FReadOnly(def.ReadOnly)
    , FRequired(def.Required)
    , FLookupDataSet(def.LookupDataSet)
    , FLookupKeyFields(def.LookupKeyFields)
    , FLookupResultField(def.LookupResultField)
    , FKeyFields(def.KeyFields)
{ }

TFieldValue TField::Value() const
{
    return FDataSet.GetFieldData(*this);
}

// Blob fields have no slot, so their nullness comes from whether the dataset returns a value at
// all; other fields are NULL when the slot pointer is null.
bool TField::IsNull() const
{
    if (IsBlobType(FDataType))
        return !Value().has_value();
    return Slot() == nullptr;
}

void TField::FailConversion(std::string_view to) const
{
    throw EDatabaseError(Format("Cannot access field '%s' as type %s", {DisplayName(), to}));
}

const char *TField::Slot() const
{
    return FDataSet.FieldSlot(*this);
}

std::string TField::AsString() const
{
    // A NULL blob yields "" just like an empty one.
    if (IsBlobType(FDataType))
        return Value().value_or(std::string());
    const char *p = Slot();
    if (!p)
        return {};
    switch (FDataType) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
        // strnlen stops at the first zero byte or after Size bytes, so a value that fills the
        // whole field still ends inside the slot.
        return std::string(p, ::strnlen(p, static_cast<std::size_t>(FSize)));
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        return IntToStr(AsLargeInt());
    case TFieldType::ftBoolean:
        // Any nonzero two-byte flag counts as True, not only 1.
        return ReadAs<std::int16_t>(p) != 0 ? "True" : "False";
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        return FloatText(ReadAs<double>(p));
    case TFieldType::ftDate:
        return DateToStr(AsDateTime());
    case TFieldType::ftTime:
        return TimeToStr(AsDateTime());
    case TFieldType::ftDateTime:
        return DateTimeToStr(AsDateTime());
    default:
        // Remaining types, such as ftBytes, return the slot's raw DataSize bytes unchanged.
        return std::string(p, static_cast<std::size_t>(DataSize()));
    }
}

// A NULL field yields 0 instead of failing. Date, time, byte and other unlisted types fail through
// the default case.
std::int64_t TField::AsLargeInt() const
{
    if (IsBlobType(FDataType))
        FailConversion("Integer");
    const char *p = Slot();
    if (!p)
        return 0;
    switch (FDataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftBoolean:
        return ReadAs<std::int16_t>(p);
    case TFieldType::ftWord:
        return ReadAs<std::uint16_t>(p);
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
        return ReadAs<std::int32_t>(p);
    case TFieldType::ftLargeint:
        return ReadAs<std::int64_t>(p);
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        // llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
        return static_cast<std::int64_t>(std::llround(ReadAs<double>(p)));
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
        return StrToInt64(AsString());
    default:
        FailConversion("Integer");
    }
}

// Boolean and byte fields reach the default case and fail, while date types return the TDateTime
// number itself.
double TField::AsFloat() const
{
    if (IsBlobType(FDataType))
        FailConversion("Float");
    const char *p = Slot();
    if (!p)
        return 0;
    switch (FDataType) {
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        return ReadAs<double>(p);
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return AsDateTime();
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
        return StrToFloat(AsString());
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        return static_cast<double>(AsLargeInt());
    default:
        FailConversion("Float");
    }
}

// ftDate stores a day number and is given time 0. ftTime stores milliseconds of the day and is
// given DateDelta as its date. ftDateTime stores total milliseconds as a double.
TDateTime TField::AsDateTime() const
{
    if (IsBlobType(FDataType))
        FailConversion("DateTime");
    const char *p = Slot();
    if (!p)
        return 0;
    switch (FDataType) {
    case TFieldType::ftDate:
        return TimeStampToDateTime({0, ReadAs<std::int32_t>(p)});
    case TFieldType::ftTime:
        return TimeStampToDateTime({ReadAs<std::int32_t>(p), DateDelta});
    case TFieldType::ftDateTime: {
        const double msecs = ReadAs<double>(p);
        // floor keeps the millisecond remainder non-negative even for negative totals. For
        // example, 1.5 * MSecsPerDay gives days 1 and time MSecsPerDay / 2.
        const double days = std::floor(msecs / MSecsPerDay);
        return TimeStampToDateTime({static_cast<int>(msecs - days * MSecsPerDay), static_cast<int>(days)});
    }
    default:
        FailConversion("DateTime");
    }
}

// Only ftBoolean fields and string fields holding "True" or "False" (by SameText) convert. Integer
// fields and any other text fail; NULL gives false.
bool TField::AsBoolean() const
{
    if (IsBlobType(FDataType))
        FailConversion("Boolean");
    const char *p = Slot();
    if (!p)
        return false;
    if (FDataType == TFieldType::ftBoolean)
        return ReadAs<std::int16_t>(p) != 0;
    if (IsStringType(FDataType)) {
        const std::string text = AsString();
        if (SameText(text, "True"))
            return true;
        if (SameText(text, "False"))
            return false;
    }
    FailConversion("Boolean");
}

// Narrows by cast, so out-of-range values wrap: 70000 stored into ftSmallint becomes 4464. ftWord
// is written as int16, yet AsLargeInt reads it back as uint16, so 65535 round-trips. Other types,
// such as strings and dates, go through the decimal text form.
std::string TField::IntegerToBytes(std::int64_t value) const
{
    switch (FDataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
        return BytesOf(static_cast<std::int16_t>(value));
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
        return BytesOf(static_cast<std::int32_t>(value));
    case TFieldType::ftLargeint:
        return BytesOf(value);
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        return BytesOf(static_cast<double>(value));
    default:
        return TextToBytes(IntToStr(value));
    }
}

// Integer types are rounded with llround before narrowing; types not listed receive FloatToStr
// text through TextToBytes.
std::string TField::FloatToBytes(double value) const
{
    switch (FDataType) {
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        return BytesOf(value);
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return DateTimeToBytes(value);
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        return IntegerToBytes(static_cast<std::int64_t>(std::llround(value)));
    default:
        return TextToBytes(FloatToStr(value));
    }
}

// For ftDateTime this stores Date * MSecsPerDay + Time, the inverse of the split in AsDateTime.
// Non-date types are passed to FloatToBytes, which sends only date types back here, so the two
// cannot call each other endlessly.
std::string TField::DateTimeToBytes(TDateTime value) const
{
    const TTimeStamp stamp = DateTimeToTimeStamp(value);
    switch (FDataType) {
    case TFieldType::ftDate:
        return BytesOf(static_cast<std::int32_t>(stamp.Date));
    case TFieldType::ftTime:
        return BytesOf(static_cast<std::int32_t>(stamp.Time));
    case TFieldType::ftDateTime:
        return BytesOf(static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time);
    default:
        return FloatToBytes(value);
    }
}

std::string TField::TextToBytes(std::string_view text) const
{
    switch (FDataType) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
        // A negative Size is treated as 0 so that substr gets a valid length; longer text is cut
        // to Size bytes.
        return std::string(text.substr(0, static_cast<std::size_t>(std::max(FSize, 0))));
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        return IntegerToBytes(StrToInt64(text));
    case TFieldType::ftBoolean:
        if (SameText(text, "True"))
            return BytesOf(std::int16_t {1});
        if (SameText(text, "False"))
            return BytesOf(std::int16_t {0});
        // Text other than "True"/"False" is parsed as an integer, and any nonzero number stores 1.
        return BytesOf(static_cast<std::int16_t>(StrToInt64(text) != 0 ? 1 : 0));
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        return BytesOf(StrToFloat(text));
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: {
        TDateTime value = 0;
        // Picks the parser matching the field's date kind, each reading the text by
        // FormatSettings.
        const bool ok = FDataType == TFieldType::ftDate ? TryTextToDate(text, value, FormatSettings)
            : FDataType == TFieldType::ftTime           ? TryTextToTime(text, value, FormatSettings)
                                                        : TryTextToDateTime(text, value, FormatSettings);
        // Unparsable text raises EConvertError here and is never stored.
        if (!ok)
            throw EConvertError(Format("'%s' is not a valid date and time", {text}));
        return DateTimeToBytes(value);
    }
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
        return std::string(text.substr(0, static_cast<std::size_t>(std::max(FSize, 0))));
    default:
        // Unlisted types store the text bytes as given, without any cut.
        return std::string(text);
    }
}

// Each setter only converts the value to record bytes; storing it, with the state and read-only
// checks, is left to SetFieldData.
void TField::SetAsString(std::string_view value)
{
    FDataSet.SetFieldData(*this, TextToBytes(value));
}

void TField::SetAsLargeInt(std::int64_t value)
{
    FDataSet.SetFieldData(*this, IntegerToBytes(value));
}

void TField::SetAsFloat(double value)
{
    FDataSet.SetFieldData(*this, FloatToBytes(value));
}

void TField::SetAsDateTime(TDateTime value)
{
    FDataSet.SetFieldData(*this, DateTimeToBytes(value));
}

// Only ftBoolean fields get the two-byte flag directly; all other types receive the text "True" or
// "False" and convert it by their own rules in TextToBytes.
void TField::SetAsBoolean(bool value)
{
    FDataSet.SetFieldData(*this,
        FDataType == TFieldType::ftBoolean ? BytesOf(static_cast<std::int16_t>(value ? 1 : 0))
                                           : TextToBytes(value ? "True" : "False"));
}

void TField::Clear()
{
    // nullopt is the NULL marker that Value and Slot report back as absent.
    FDataSet.SetFieldData(*this, std::nullopt);
}

} // namespace lumora
