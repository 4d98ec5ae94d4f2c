// A minimal tag reader for the gateway's field-definitions document: tag names and the text between
// tags, nothing else of XML (no attributes, entities or declarations are interpreted).
#pragma once

#include "platform/core/Exceptions.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace lumora {

class EXMLParseException : public Exception
{
public:
    using Exception::Exception;
};

class TXMLParser
{
public:
    explicit TXMLParser(std::string document);

    // The name of the next tag: a run of the characters "/", 0-9, A-Z, a-z and "_" (so an end tag reads
    // as "/name"), after which everything up to and including the next ">" is stepped over. A "/" as the
    // last byte before that ">" sets EmptyElement ("<a />"); "<a/>" reads as "a/" with EmptyElement clear.
    std::string NextTag();
    // The text from the read position up to the next "<" (or the end); empty for an empty element.
    std::string ReadText();
    // Calls NextTag until it returns `name` (compared without letter case) or the document ends.
    bool FindTag(std::string_view name);

    bool AtEnd() const noexcept { return FPos >= FDocument.size(); }
    bool EmptyElement() const noexcept { return FEmptyElement; }

private:
    std::string FDocument;
    std::size_t FPos = 0;
    bool FEmptyElement = false;
};

} // namespace lumora
