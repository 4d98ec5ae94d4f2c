// The shared vocabulary of the dataset library: field types, dataset states, the locked list, the
// parameter list and the parsing of ":name" parameters in SQL text.
#pragma once

#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lumora {

enum class TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftFixedChar,
    ftWideString,
    ftLargeint,
};

enum class TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
};

bool IsBlobType(TFieldType type) noexcept;
bool IsStringType(TFieldType type) noexcept;

// A list whose every operation holds the list's own lock, so that entries can be added and taken from
// more than one thread. T is moved in and out (connections are unique_ptrs).
template<typename T> class TcsThreadList
{
public:
    int Count() const
    {
        std::lock_guard lock(FLock);
        return static_cast<int>(FItems.size());
    }
    void Add(T item)
    {
        std::lock_guard lock(FLock);
        FItems.push_back(std::move(item));
    }
    // The entry that has waited longest; an empty T when there is none.
    T TakeFirst()
    {
        std::lock_guard lock(FLock);
        if (FItems.empty())
            return T {};
        T item = std::move(FItems.front());
        FItems.erase(FItems.begin());
        return item;
    }
    // Removes the first entry equal to `item`; false when there is none.
    template<typename U> bool Remove(const U &item)
    {
        std::lock_guard lock(FLock);
        for (auto it = FItems.begin(); it != FItems.end(); ++it) {
            if (*it == item) {
                FItems.erase(it);
                return true;
            }
        }
        return false;
    }
    // A copy of the entry at `index`; only for copyable T.
    T Get(int index) const
    {
        std::lock_guard lock(FLock);
        return FItems.at(static_cast<std::size_t>(index));
    }

private:
    mutable std::mutex FLock;
    std::vector<T> FItems;
};

// One parameter of a statement: a name, a field type and a value or NULL.
class TParam
{
public:
    using TValue = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

    TParam() = default;
    explicit TParam(std::string name)
        : Name(std::move(name))
    { }

    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;

    bool IsNull() const noexcept { return std::holds_alternative<std::monostate>(FValue); }
    void Clear() noexcept { FValue = std::monostate {}; }
    const TValue &Value() const noexcept { return FValue; }
    void SetValue(TValue value) { FValue = std::move(value); }

    // Each setter also sets DataType to the matching type, as assigning a typed value does.
    void SetAsString(std::string value);
    void SetAsMemo(std::string value);
    void SetAsBlob(std::string bytes);
    void SetAsInteger(std::int64_t value);
    void SetAsFloat(double value);
    void SetAsCurrency(double value);
    void SetAsBoolean(bool value);
    void SetAsDate(TDateTime value);
    void SetAsTime(TDateTime value);
    void SetAsDateTime(TDateTime value);

    // The value's text form: the text itself, integers in decimal, floats in the general format of the
    // regional settings, booleans "True"/"False", date types by the regional settings; "" for NULL.
    std::string AsString() const;
    std::int64_t AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;

private:
    TValue FValue;
};

class TParams
{
public:
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    bool Empty() const noexcept { return FItems.empty(); }
    // Fails with EListError "List index out of bounds (%d)".
    TParam &Items(int index);
    const TParam &Items(int index) const;
    TParam &operator[](int index) { return Items(index); }
    const TParam &operator[](int index) const { return Items(index); }
    // Letter case ignored; nullptr when there is none.
    TParam *FindParam(std::string_view name);
    // Fails with EDatabaseError "Parameter '%s' not found".
    TParam &ParamByName(std::string_view name);
    TParam &Add(std::string name);
    void Clear() noexcept { FItems.clear(); }
    // Every parameter of `source` gives its type and value to the parameters here of the same name.
    void AssignValues(const TParams &source);

private:
    std::vector<TParam> FItems;
};

// Replaces ":name" parameters by "?" markers and adds one parameter per occurrence to `params`.
// Quotes, double quotes and back quotes toggle a literal in which nothing is replaced; "::" outside a
// literal stands for one ":". Returns the text with the replacements.
std::string ParseSQLParams(std::string_view sql, TParams &params);

} // namespace lumora

namespace lumora {

struct TFormatSettings;

// Reading dates and times with the date order (from ShortDateFormat), date separator and time
// separator of `fs`: "d/m/y" in the settings' order, "h:m[:s[.zzz]]" with an optional AM/PM, and a
// date, a blank and a time. A year of one or two digits lies between 1950 and 2049.
[[nodiscard]] bool TryTextToDate(std::string_view text, TDateTime &value, const TFormatSettings &fs);
[[nodiscard]] bool TryTextToTime(std::string_view text, TDateTime &value, const TFormatSettings &fs);
[[nodiscard]] bool TryTextToDateTime(std::string_view text, TDateTime &value, const TFormatSettings &fs);

} // namespace lumora
