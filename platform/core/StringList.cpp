// The string list: storage, sorted insertion, text forms and name=value access.
#include "platform/core/StringList.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Files.h"
#include "platform/core/StrUtils.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <utility>

namespace lumora {

namespace {

// Any byte up to 0x20 separates or is skipped in comma text; bytes from 0x80 up are not blank.
bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// Reads from the start of a quoted item; `pos` ends after the closing quote. Doubled quotes stand
// for one; an item without its closing quote runs to the end of the text.
std::string ExtractQuoted(std::string_view text, std::size_t &pos)
{
    std::string item;
    // `pos` is on the opening quote, which is skipped; e.g. `"a""b",c` read from 0 yields a"b with
    // `pos` left on the comma.
    ++pos;
    while (pos < text.size()) {
        if (text[pos] == '"') {
            if (pos + 1 < text.size() && text[pos + 1] == '"') {
                item += '"';
                pos += 2;
                continue;
            }
            ++pos;
            return item;
        }
        item += text[pos++];
    }
    return item;
}

} // namespace

const std::string &TStringList::operator[](int index) const
{
    // Valid indexes run from 0 to Count() - 1; anything else raises EListError naming the index.
    CheckIndex(index, Count() - 1);
    return FItems[std::size_t(index)];
}

int TStringList::Add(std::string s)
{
    int index = Count();
    // In a sorted list Find leaves `index` at the insertion point, the first item not less than
    // `s`; an unsorted list skips Find and appends at Count(). With dupAccept a duplicate goes in
    // before its equal items.
    if (FSorted && Find(s, index)) {
        if (FDuplicates == TDuplicates::dupIgnore)
            return index;
        if (FDuplicates == TDuplicates::dupError)
            throw EListError("String list does not allow duplicates");
    }
    FItems.insert(FItems.begin() + index, std::move(s));
    return index;
}

void TStringList::Insert(int index, std::string s)
{
    // Inserting at a chosen place would break the order, so sorted lists refuse it; Count() is a
    // valid index here and appends.
    if (FSorted)
        throw EListError("Operation not allowed on sorted list");
    CheckIndex(index, Count());
    FItems.insert(FItems.begin() + index, std::move(s));
}

void TStringList::Delete(int index)
{
    CheckIndex(index, Count() - 1);
    FItems.erase(FItems.begin() + index);
}

int TStringList::IndexOf(std::string_view s) const
{
    int index = -1;
    return Find(s, index) ? index : -1;
}

bool TStringList::Find(std::string_view s, int &index) const
{
    if (!FSorted) {
        // Unsorted lists are searched linearly with the list's own comparison, so a
        // case-insensitive list finds "ABC" for "abc"; on a miss `index` is Count().
        const auto hit = std::find_if(FItems.begin(), FItems.end(),
            [&](const std::string &item) { return CompareStrings(item, s) == 0; });
        index = static_cast<int>(hit - FItems.begin());
        return hit != FItems.end();
    }
    // The first of equal items, so that IndexOf agrees with a linear search.
    const auto hit = std::lower_bound(FItems.begin(), FItems.end(), s,
        [&](const std::string &item, std::string_view key) { return CompareStrings(item, key) < 0; });
    index = static_cast<int>(hit - FItems.begin());
    return hit != FItems.end() && CompareStrings(*hit, s) == 0;
}

void TStringList::SetSorted(bool value)
{
    // Turning sorting off keeps the current order; turning it on sorts once, and later Adds keep
    // the order.
    if (value && !FSorted)
        Sort();
    FSorted = value;
}

void TStringList::SetCaseSensitive(bool value)
{
    if (value == FCaseSensitive)
        return;
    FCaseSensitive = value;
    // The order depends on the comparison.
    if (FSorted)
        Sort();
}

std::string TStringList::Text() const
{
    std::string text;
    // Every item, the last included, ends with CR LF, so an empty list gives an empty text.
    for (const std::string &item : FItems) {
        text += item;
        text += "\r\n";
    }
    return text;
}

void TStringList::SetText(std::string_view text)
{
    Clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at CR LF, a lone CR or a lone LF: "a\r\n\r\nb\n" gives "a", "" and "b", with
        // no empty item after the final break. Lines go through Add, so a sorted list sorts and
        // filters them.
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        Add(std::string(text.substr(pos, end - pos)));
        pos = end;
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
    }
}

std::string TStringList::CommaText() const
{
    // A lone empty item must still be visible, or it would read back as an empty list.
    if (FItems.size() == 1 && FItems[0].empty())
        return "\"\"";
    std::string text;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const std::string &item = FItems[i];
        if (i > 0)
            text += ',';
        // Items with blanks, commas or quotes are quoted with inner quotes doubled, so x"y becomes
        // "x""y"; an empty item among others is written as nothing, as in "a,".
        const bool quote = std::any_of(
            item.begin(), item.end(), [](char c) { return IsBlank(c) || c == ',' || c == '"'; });
        if (!quote) {
            text += item;
            continue;
        }
        text += '"';
        text += StringReplace(item, "\"", "\"\"");
        text += '"';
    }
    return text;
}

void TStringList::SetCommaText(std::string_view text)
{
    Clear();
    std::size_t pos = 0;
    const auto skipBlanks = [&] {
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
    };
    skipBlanks();
    while (pos < text.size()) {
        if (text[pos] == '"') {
            Add(ExtractQuoted(text, pos));
        } else {
            // When a comma directly follows another, the scan below stops at once and adds an
            // empty item, so "a,,b" gives "a", "" and "b".
            const std::size_t start = pos;
            // An unquoted item ends at a blank as well as at a comma, so "a b" reads as two items.
            while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != ',')
                ++pos;
            Add(std::string(text.substr(start, pos - start)));
        }
        skipBlanks();
        if (pos < text.size() && text[pos] == ',') {
            // A comma at the very end still separates an empty last item.
            if (pos + 1 == text.size())
                Add(std::string());
            ++pos;
            skipBlanks();
        }
    }
}

std::string TStringList::Names(int index) const
{
    const std::string &item = (*this)[index];
    // Splits at the first separator: with "=" the item "a=b=c" has name "a" and value "b=c"; an
    // item without a separator has an empty name and value.
    const std::size_t sep = item.find(FNameValueSeparator);
    return sep == std::string::npos ? std::string() : item.substr(0, sep);
}

std::string TStringList::ValueFromIndex(int index) const
{
    const std::string &item = (*this)[index];
    const std::size_t sep = item.find(FNameValueSeparator);
    return sep == std::string::npos ? std::string() : item.substr(sep + 1);
}

int TStringList::IndexOfName(std::string_view name) const
{
    for (int i = 0; i < Count(); ++i) {
        const std::string &item = FItems[std::size_t(i)];
        const std::size_t sep = item.find(FNameValueSeparator);
        // Items without the separator are never matched, and the first matching item wins.
        if (sep != std::string::npos && CompareStrings(std::string_view(item).substr(0, sep), name) == 0)
            return i;
    }
    return -1;
}

std::string TStringList::Values(std::string_view name) const
{
    const int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValue(std::string_view name, std::string_view value)
{
    const int index = IndexOfName(name);
    // An empty value removes the entry instead of storing "name=".
    if (value.empty()) {
        if (index >= 0)
            Delete(index);
        return;
    }
    std::string item = std::string(name) + FNameValueSeparator + std::string(value);
    if (index < 0) {
        Add(std::move(item));
    } else if (FSorted) {
        // The new text may belong elsewhere in the order.
        Delete(index);
        Add(std::move(item));
    } else {
        FItems[std::size_t(index)] = std::move(item);
    }
}

void TStringList::LoadFromFile(const std::string &fileName)
{
    // A missing file raises as if open had failed with ENOENT; otherwise the whole content is read
    // without a size limit and split into lines.
    const TFileContent content = ReadWholeFile(fileName, NoSizeLimit);
    if (content.State == TFileContent::TState::Missing)
        RaiseSystemFileError("Cannot open file", fileName, ENOENT);
    SetText(content.Bytes);
}

void TStringList::SaveToFile(const std::string &fileName) const
{
    // Written in place, not replaced: the file stays the same file (links, owner and all).
    TFileDescriptor file(::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.Get() < 0)
        RaiseSystemFileError("Cannot create file", fileName, errno);
    WriteAll(file, Text(), fileName);
    // Errors from deferred writes can surface only at close, so a failing close is reported as a
    // write error.
    if (file.Close() != 0)
        RaiseSystemFileError("Cannot write file", fileName, errno);
}

int TStringList::CompareStrings(std::string_view a, std::string_view b) const
{
    if (!FCaseSensitive)
        return CompareText(a, b);
    const int c = a.compare(b);
    // Normalizes to -1, 0 or 1 so both comparison modes return the same range.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TStringList::CheckIndex(int index, int highest) const
{
    if (index < 0 || index > highest)
        throw EListError("List index out of bounds (" + IntToStr(index) + ")");
}

void TStringList::Sort()
{
    // stable_sort keeps items that compare equal, such as "a" and "A" in a case-insensitive list,
    // in their earlier order.
    std::stable_sort(FItems.begin(), FItems.end(),
        [&](const std::string &a, const std::string &b) { return CompareStrings(a, b) < 0; });
}

} // namespace lumora
