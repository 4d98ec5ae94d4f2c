// TStringList: an ordered list of byte strings with optional sorting, name=value access and the
// platform's text and comma-separated forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// What Add does on a sorted list when an equal string is already there.
enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList
{
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // A bad index raises EListError "List index out of bounds (%d)".
    const std::string &operator[](int index) const;
    const std::string &Strings(int index) const { return (*this)[index]; }
    std::vector<std::string>::const_iterator begin() const { return FItems.begin(); }
    std::vector<std::string>::const_iterator end() const { return FItems.end(); }

    // Appends, or on a sorted list inserts in order (see Duplicates); returns the item's index.
    int Add(std::string s);
    // Raises EListError "Operation not allowed on sorted list" on a sorted list.
    void Insert(int index, std::string s);
    void Delete(int index);
    void Clear() { FItems.clear(); }

    int IndexOf(std::string_view s) const;
    // Binary search on a sorted list, else a linear one. Not found: `index` is where Add would put `s`.
    bool Find(std::string_view s, int &index) const;

    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    // false (the default) compares as CompareText (ASCII letters without case), true byte by byte.
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);
    // Applies to sorted lists only. dupError raises EListError "String list does not allow duplicates".
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }

    // Every item followed by CR LF. Setting splits at CR LF, LF or CR; a final line break adds no item.
    std::string Text() const;
    void SetText(std::string_view text);
    // Items separated by commas; an item holding a blank, a control character, a comma or a double
    // quote is double-quoted with its quotes doubled. Setting also splits at unquoted blanks.
    std::string CommaText() const;
    void SetCommaText(std::string_view text);

    // Items of the form name=value (the separator is NameValueSeparator). An item without the
    // separator has an empty name and value.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    int IndexOfName(std::string_view name) const;
    // The value of the first item named `name`; empty when there is none.
    std::string Values(std::string_view name) const;
    // Values[name] := value: replaces the item's value, adds the item when missing; an empty value
    // deletes the item.
    void SetValue(std::string_view name, std::string_view value);
    char NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(char value) { FNameValueSeparator = value; }

    // The file's bytes as they are, split as by SetText. Raises EInOutError naming the file.
    void LoadFromFile(const std::string &fileName);
    // Text() written as it is, replacing the file. Raises EInOutError naming the file.
    void SaveToFile(const std::string &fileName) const;

private:
    int CompareStrings(std::string_view a, std::string_view b) const;
    void CheckIndex(int index, int highest) const;
    void Sort();

    std::vector<std::string> FItems;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
    char FNameValueSeparator = '=';
};

} // namespace lumora
