// Field definitions and field objects of a dataset, with typed accessors over the record bytes.
#pragma once

#include "data/dataset/csClasses.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class TcsDataset;

enum class TFieldKind { fkData, fkCalculated, fkLookup };

class TFieldDef
{
public:
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;
    int FieldNo = 0; // 1-based position in the result set
    bool Required = false;
    bool ReadOnly = false;
    // A lookup field's value is the LookupResultField of the record of LookupDataSet whose
    // LookupKeyFields equal this dataset's KeyFields (names separated by ";").
    TFieldKind FieldKind = TFieldKind::fkData;
    TcsDataset *LookupDataSet = nullptr;
    std::string LookupKeyFields;
    std::string LookupResultField;
    std::string KeyFields;
};

class TDatasetFieldDefs
{
public:
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    const TFieldDef &Items(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
    int IndexOf(std::string_view name) const;
    TFieldDef &Add(TFieldDef def);
    void Clear() noexcept { FItems.clear(); }

private:
    std::vector<TFieldDef> FItems;
};

// The bytes a field holds in a record: the value slot (without its presence byte) for fixed types,
// the value itself for blobs; nullopt for NULL.
using TFieldValue = std::optional<std::string>;

// Width of a field's value slot in a record, by type.
int FieldDataSize(TFieldType type, int size) noexcept;

class TField
{
public:
    TField(TcsDataset &dataset, const TFieldDef &def);

    const std::string &FieldName() const noexcept { return FFieldName; }
    std::string DisplayName() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(std::string label) { FDisplayLabel = std::move(label); }
    TFieldType DataType() const noexcept { return FDataType; }
    int Size() const noexcept { return FSize; }
    int DataSize() const noexcept { return FieldDataSize(FDataType, FSize); }
    int FieldNo() const noexcept { return FFieldNo; }
    TFieldKind FieldKind() const noexcept { return FFieldKind; }
    // A calculated or lookup field has number 0 and its slot in the record's calculated-field area.
    void MakeCalculated(std::size_t offset, TFieldKind kind) noexcept
    {
        FFieldKind = kind;
        FFieldNo = 0;
        FCalcOffset = offset;
    }
    std::size_t CalcOffset() const noexcept { return FCalcOffset; }
    bool ReadOnly() const noexcept { return FReadOnly; }
    void SetReadOnly(bool value) noexcept { FReadOnly = value; }
    bool Required() const noexcept { return FRequired; }
    const std::string &Origin() const noexcept { return FOrigin; }
    void SetOrigin(std::string origin) { FOrigin = std::move(origin); }
    TcsDataset &DataSet() const noexcept { return FDataSet; }
    // Lookup fields only; the dataset becomes none when it is destroyed.
    TcsDataset *LookupDataSet() const noexcept { return FLookupDataSet; }
    void ForgetLookupDataSet() noexcept { FLookupDataSet = nullptr; }
    const std::string &LookupKeyFields() const noexcept { return FLookupKeyFields; }
    const std::string &LookupResultField() const noexcept { return FLookupResultField; }
    const std::string &KeyFields() const noexcept { return FKeyFields; }

    // The value bytes of the current record as the dataset's state selects it.
    TFieldValue Value() const;
    bool IsNull() const;

    // Text: strings as stored (bytes of the archive code page), numbers in decimal, dates by the
    // regional settings, booleans "True"/"False"; NULL gives "".
    std::string AsString() const;
    std::int64_t AsLargeInt() const;
    int AsInteger() const { return static_cast<int>(AsLargeInt()); }
    double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;

    // Writing goes through the dataset (state and read-only checks). A text longer than a string
    // field's Size is cut to Size.
    void SetAsString(std::string_view value);
    void SetAsLargeInt(std::int64_t value);
    void SetAsInteger(int value) { SetAsLargeInt(value); }
    void SetAsFloat(double value);
    void SetAsDateTime(TDateTime value);
    void SetAsBoolean(bool value);
    void Clear();

    // Converts a value of this field's type from its text form into record bytes (also for Locate).
    std::string TextToBytes(std::string_view text) const;
    std::string FloatToBytes(double value) const;
    std::string IntegerToBytes(std::int64_t value) const;
    std::string DateTimeToBytes(TDateTime value) const;

private:
    [[noreturn]] void FailConversion(std::string_view to) const;
    // The value bytes in the record the dataset reads from; nullptr for NULL. Not for blob fields.
    const char *Slot() const;

    TcsDataset &FDataSet;
    std::string FFieldName;
    std::string FDisplayLabel;
    TFieldType FDataType;
    int FSize;
    int FFieldNo;
    TFieldKind FFieldKind = TFieldKind::fkData;
    std::size_t FCalcOffset = 0;
    bool FReadOnly;
    bool FRequired;
    std::string FOrigin;
    TcsDataset *FLookupDataSet;
    std::string FLookupKeyFields;
    std::string FLookupResultField;
    std::string FKeyFields;
};

} // namespace lumora
