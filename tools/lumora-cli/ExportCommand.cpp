// lumora-cli export: a document to a spool, text or PDF file, or to standard output.
#include "tools/lumora-cli/ExportCommand.h"

#include "client/model/PrintOutput.h"
#include "client/model/ProposedFileName.h"
#include "platform/core/Exceptions.h"
#include "tools/lumora-cli/QueueSession.h"
#include "tools/lumora-cli/TerminalProgress.h"

namespace lumora {

namespace {

const char *const ExportUsage = "usage: lumora-cli export USER FID --format spool|text|pdf [-o FILE]";

TStorageFormat ParseFormat(const std::string &text)
{
    if (text == "spool")
        return sfSpool;
    if (text == "text")
        return sfText;
    if (text == "pdf")
        return sfPdf;
    throw Exception("--format: '" + text + "' is not spool, text or pdf");
}

} // namespace

TExportOptions ParseExportOptions(const std::vector<std::string> &args)
{
    // Two positionals, USER and FID, and two value options with no flags; a wrong count or an
    // unknown option throws from TQueueArgs with the usage.
    const TQueueArgs parsed(args, {"--format", "-o"}, {}, 2, ExportUsage);
    const std::string *format = parsed.Value("--format");
    // The struct's PDF default is never used here: a missing --format is reported with the usage
    // alone.
    if (!format)
        throw Exception(ExportUsage);
    TExportOptions options;
    options.User = ProfileArgument(parsed.Positional(0));
    options.FID = parsed.Positional(1);
    options.Format = ParseFormat(*format);
    if (const std::string *output = parsed.Value("-o")) {
        // An empty -o is refused, because an empty Output would quietly mean the proposed name.
        if (output->empty())
            throw Exception("-o: the file name is empty");
        options.Output = *output;
    }
    return options;
}

void RunExport(const TExportOptions &options, std::ostream &out, std::ostream &err)
{
    TQueueSession session(err);
    // No date filter is passed, so the FID is looked for without any --before limit.
    session.LoadQueue(options.User, {});
    TPrintFile &document = session.Document(options.FID);
    // It lives until the function returns or throws, so it covers the write in both branches.
    const TTerminalProgress progress(document, err);
    if (options.Output == "-") {
        WriteDocument(document, options.Format, [&out](std::string_view bytes) {
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        });
        out.flush();
        // The flush comes first so that a failed write shows in the stream state before success is
        // assumed.
        if (!out)
            throw EInOutError("Cannot write to standard output");
        return;
    }
    // The archive's values name the file; the name is made in the archive's code page and only then
    // becomes the UTF-8 name the file system takes.
    const bool proposed = options.Output.empty();
    const std::string fileName = proposed
        ? session.Text(ProposedFileName(document)) + StorageFormatExtension(options.Format)
        : options.Output;
    SaveToFile(document, fileName, options.Format);
    // The name is printed only when the command chose it; a user who passed -o already knows it.
    if (proposed)
        out << fileName << '\n' << std::flush;
}

} // namespace lumora
