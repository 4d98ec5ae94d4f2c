// The proposed file name of a saved document.
#include "client/model/ProposedFileName.h"

#include "client/model/LumoraObjects.h"
#include "platform/core/Exceptions.h"

namespace lumora {

namespace {

// A path separator would put the file in another folder, a control character makes a name no one can
// type; both become "_". A leading dot would hide the file (and "." or ".." name a folder).
std::string SafeFileName(std::string name)
{
    for (char &c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    if (name.empty() || name.front() == '.')
        name.insert(name.begin(), '_');
    return name;
}

} // namespace

std::string StorageFormatExtension(TStorageFormat format)
{
    switch (format) {
    case sfSpool:
        return ".spl";
    case sfText:
        return ".txt";
    case sfPdf:
        return ".pdf";
    }
    throw EConvertError("Unknown storage format " + std::to_string(static_cast<int>(format)));
}

std::string ProposedFileName(const TPrintFile &document)
{
    return SafeFileName(
        document.SpoolFileName() + "-" + CompactDateTime(document.Created()) + "-" + document.FID());
}

} // namespace lumora
