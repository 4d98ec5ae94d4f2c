// A private CUPS daemon with one queue that writes the PDF of each job into a file, and readers for
// what reached that file (pages, words with their boxes, fonts) and what the daemon recorded of a job.
#pragma once

#include "CupsDaemon.h"

#include <cups/cups.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::test {

// One word of pdftotext's boxes, in points from the top left corner of its page.
struct TPdfWord
{
    std::string Text; // UTF-8
    double XMin = 0;
    double YMin = 0;
    double XMax = 0;
    double YMax = 0;
};

struct TPdfPage
{
    double Width = 0;
    double Height = 0;
    std::vector<TPdfWord> Words;
};

// The standard output of a shell command; a failing command raises with its output.
inline std::string CommandOutput(const std::string &command)
{
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    if (::pclose(pipe) != 0)
        throw std::runtime_error(command + " failed: " + output);
    return output;
}

inline std::string Quoted(const std::string &path)
{
    return "'" + path + "'";
}

// The pages of a PDF with every word's box.
inline std::vector<TPdfPage> PdfWords(const std::string &pdf)
{
    const std::string html = CommandOutput("pdftotext -bbox " + Quoted(pdf) + " -");
    static const std::regex page(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
    static const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<TPdfPage> pages;
    std::istringstream lines(html);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, page)) {
            pages.push_back({std::stod(match[1]), std::stod(match[2]), {}});
        } else if (std::regex_search(line, match, word) && !pages.empty()) {
            std::string text = match[5];
            for (const auto &[entity, character] : std::map<std::string, std::string> {
                     {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}})
                for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at))
                    text.replace(at, entity.size(), character);
            pages.back().Words.push_back(
                {text, std::stod(match[1]), std::stod(match[2]), std::stod(match[3]), std::stod(match[4])});
        }
    }
    return pages;
}

struct TPdfText
{
    std::string Font; // the face's base name, subset prefix taken off
    int Page = 0; // from 1
    int Left = 0; // points, rounded
    int Top = 0;
    std::string Text;
};

// Every text run of a PDF with the face it is drawn in.
inline std::vector<TPdfText> PdfTexts(const std::string &pdf)
{
    const std::string xml = CommandOutput("pdftohtml -xml -i -stdout -q " + Quoted(pdf));
    static const std::regex page(R"re(<page number="(\d+)")re");
    static const std::regex font(R"re(<fontspec id="(\d+)" size="[^"]*" family="([^"]*)")re");
    static const std::regex text(
        R"re(<text top="(-?\d+)" left="(-?\d+)" width="\d+" height="\d+" font="(\d+)">(.*)</text>)re");
    std::map<std::string, std::string> fonts;
    std::vector<TPdfText> texts;
    int pageNumber = 0;
    std::istringstream lines(xml);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, page)) {
            pageNumber = std::stoi(match[1]);
        } else if (std::regex_search(line, match, font)) {
            std::string name = match[2];
            if (name.size() > 7 && name[6] == '+')
                name.erase(0, 7);
            fonts[match[1]] = name;
        } else if (std::regex_search(line, match, text)) {
            texts.push_back(
                {fonts[match[3]], pageNumber, std::stoi(match[2]), std::stoi(match[1]), match[4]});
        }
    }
    return texts;
}

// The base names of the fonts embedded in a PDF (the subset prefix "ABCDEF+" taken off); a font that
// is only named, not embedded, is left out.
inline std::vector<std::string> EmbeddedFonts(const std::string &pdf)
{
    std::istringstream lines(CommandOutput("pdffonts " + Quoted(pdf)));
    std::vector<std::string> fonts;
    std::string line;
    static const std::regex row(R"re(^(\S+)\s.*\s(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)re");
    std::smatch match;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, match, row) || match[2] != "yes")
            continue;
        std::string name = match[1];
        if (name.size() > 7 && name[6] == '+')
            name.erase(0, 7);
        fonts.push_back(name);
    }
    return fonts;
}

// A daemon with PDF queues: each has the tray description with a filter that hands the PDF on
// unchanged, and a file device, so that every job's PDF ends up in OutputFile(queue). The first queue,
// "Lumora_Pdf", is the default.
class TPdfQueue
{
public:
    static constexpr const char *Name = "Lumora_Pdf";

    explicit TPdfQueue(const std::vector<std::string> &others = {})
    {
        // No CUPS filters are installed, and a queue whose filters are all "-" writes nothing to its
        // device: the description's one filter is a script of ours that copies the PDF through.
        const std::string filter = FDaemon.Dir() + "/passthrough";
        std::ofstream(filter) << "#!/bin/sh\nexec cat \"$6\"\n";
        std::filesystem::permissions(filter,
            std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                | std::filesystem::perms::others_exec);
        std::ifstream in(LUMORA_FIXTURES "/lumora-pdf.ppd");
        std::string ppd {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string placeholder = "@PASSTHROUGH@";
        ppd.replace(ppd.find(placeholder), placeholder.size(), filter);
        const std::string ppdPath = FDaemon.Dir() + "/lumora-pdf.ppd";
        std::ofstream(ppdPath) << ppd;
        std::vector<std::string> queues {Name};
        queues.insert(queues.end(), others.begin(), others.end());
        for (const std::string &queue : queues)
            FDaemon.Admin({"-p", queue, "-v", "file://" + OutputFile(queue), "-P", ppdPath, "-E"});
        FDaemon.Admin({"-d", Name});
    }

    std::string OutputFile(const std::string &queue = Name) const
    {
        return FDaemon.Dir() + "/" + queue + ".pdf";
    }
    std::string Dir() const { return FDaemon.Dir(); }

    // Waits, bounded, until the job has left the queue; raises unless it completed.
    void WaitUntilCompleted(int job) const
    {
        for (int attempt = 0; attempt < 1200; ++attempt) {
            const std::string state = JobAttribute(job, "job-state");
            if (state == "completed")
                return;
            if (state == "canceled" || state == "aborted")
                throw std::runtime_error(
                    "job " + std::to_string(job) + " " + state + ": " + FDaemon.ErrorLog());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("job " + std::to_string(job) + " did not complete: " + FDaemon.ErrorLog());
    }

    // An attribute of a job as the daemon holds it, in IPP's text form; empty when the job lacks it.
    static std::string JobAttribute(int job, const std::string &name)
    {
        ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
        ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        std::string value;
        if (response) {
            if (ipp_attribute_t *attribute = ippFindAttribute(response, name.c_str(), IPP_TAG_ZERO)) {
                char text[1024];
                ippAttributeString(attribute, text, sizeof text);
                value = text;
            }
            ippDelete(response);
        }
        return value;
    }

    // How many jobs the daemon has taken so far, finished or not.
    static int JobCount()
    {
        cups_job_t *jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        cupsFreeJobs(count, jobs);
        return count;
    }

    // The PDF of a finished job, moved out of the device file so that the next job starts afresh.
    std::string TakeOutput(int job, const std::string &as, const std::string &queue = Name) const
    {
        WaitUntilCompleted(job);
        const std::string path = FDaemon.Dir() + "/" + as;
        if (!std::filesystem::exists(OutputFile(queue)))
            throw std::runtime_error("job " + std::to_string(job) + " wrote nothing: " + FDaemon.ErrorLog());
        std::filesystem::rename(OutputFile(queue), path);
        return path;
    }

private:
    TCupsDaemon FDaemon;
};

} // namespace lumora::test
