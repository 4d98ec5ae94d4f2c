// The tag reader of the field-definitions document.
#include "data/gateway/XMLParser.h"

#include "platform/core/StrUtils.h"

namespace lumora {

namespace {

bool IsNameChar(char c) noexcept
{
    return c == '/' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

TXMLParser::TXMLParser(std::string document)
    : FDocument(std::move(document))
{ }

std::string TXMLParser::NextTag()
{
    FEmptyElement = false;
    const std::size_t size = FDocument.size();
    while (FPos < size && !IsNameChar(FDocument[FPos]))
        ++FPos;
    const std::size_t start = FPos;
    while (FPos < size && IsNameChar(FDocument[FPos]))
        ++FPos;
    std::string name = FDocument.substr(start, FPos - start);
    // Text standing where a tag was expected reads as a name; the "<" of the tag after it is stepped over
    // here and that tag's ">" below, so the pair of them reads as one tag.
    if (FPos < size && FDocument[FPos] == '<')
        ++FPos;
    while (FPos < size && FDocument[FPos] != '>') {
        FEmptyElement = FDocument[FPos] == '/';
        ++FPos;
    }
    if (FPos < size)
        ++FPos;
    return name;
}

std::string TXMLParser::ReadText()
{
    if (FEmptyElement)
        return {};
    std::size_t end = FDocument.find('<', FPos);
    if (end == std::string::npos)
        end = FDocument.size();
    std::string text = FDocument.substr(FPos, end - FPos);
    FPos = end;
    return text;
}

bool TXMLParser::FindTag(std::string_view name)
{
    while (!AtEnd()) {
        if (SameText(NextTag(), name))
            return true;
    }
    return false;
}

} // namespace lumora
