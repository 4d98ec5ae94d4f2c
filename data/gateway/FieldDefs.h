// The field definitions of a gateway result set and the reader of the document that carries them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// One field of a result set, as the field-definitions document describes it.
class TODBCField
{
public:
    bool ReadOnly = false;
    bool Required = false;
    int Size = 0;
    std::string Name;
    // The gateway's type name ("string", "int32", "blob", ...), compared with exact letter case by its users.
    std::string DataType;
    std::string Origin;
};

// The fields of a result set in row order, each under a key (its name). Keys need not be unique: two
// fields of the same name are two entries, in document order.
class TFieldDefs
{
public:
    int Count() const noexcept { return static_cast<int>(FEntries.size()); }
    bool Empty() const noexcept { return FEntries.empty(); }
    const std::string &Key(int index) const { return FEntries.at(static_cast<std::size_t>(index)).Key; }
    TODBCField &Field(int index) const { return *FEntries.at(static_cast<std::size_t>(index)).Field; }
    // The first entry under `key`, compared without letter case; -1 when there is none.
    int IndexOf(std::string_view key) const;

    TODBCField &Add(std::string key, std::unique_ptr<TODBCField> field);
    void SetKey(int index, std::string key)
    {
        FEntries.at(static_cast<std::size_t>(index)).Key = std::move(key);
    }
    void Clear() noexcept { FEntries.clear(); }

private:
    struct TEntry
    {
        std::string Key;
        std::unique_ptr<TODBCField> Field;
    };
    std::vector<TEntry> FEntries;
};

// Appends the fields of a field-definitions document to `defs`:
//   <fielddefs><field>KEY<name>..</name><size>..</size><datatype>..</datatype><required>..</required>
//   <readonly>..</readonly><origin>..</origin></field>...</fielddefs>
// Tag names are compared without letter case; texts are taken unchanged. Fails with EODBCError
// "Unknown fieldefs class" without a "fielddefs" tag, with EXMLParseException when a child element is not
// closed by its own end tag, and with EConvertError for a size that is not an integer. Entries read before
// a failure stay in `defs`.
void ReadFieldDefsDocument(std::string document, TFieldDefs &defs);

} // namespace lumora
