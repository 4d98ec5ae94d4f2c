// Printing end to end: documents in an archive on a test backend served by odbcserver, read through the
// queue model, printed on PDF queues of a private CUPS daemon whose output files the tests read back.
#pragma once

#include "client/model/LumoraObjects.h"
#include "platform/print/CupsPrintSystem.h"
#include "platform/print/Printer.h"
#include "tests/client/model/ModelTestSupport.h"
#include "tests/platform/print/PdfQueue.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lumora::test {

// The user whose queue holds the printed documents.
inline constexpr const char *PrintUser = "KARIN";

// The id of the newest job the CUPS server knows, finished or not; 0 without any.
inline int NewestJobId()
{
    cups_job_t *jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    int newest = 0;
    for (int i = 0; i < count; ++i)
        newest = std::max(newest, jobs[i].id);
    cupsFreeJobs(count, jobs);
    return newest;
}

// `count` rows of one page, numbered after `prefix`: "prefix rad 1", "prefix rad 2", ...
inline std::vector<TLine> NumberedRows(const std::string &prefix, int count)
{
    std::vector<TLine> rows;
    for (int line = 1; line <= count; ++line)
        rows.emplace_back(" ", prefix + " rad " + std::to_string(line));
    return rows;
}

class TPrintBench
{
public:
    explicit TPrintBench(
        const std::vector<std::string> &otherQueues = {}, TBackend backend = TBackend::SQLite)
        : FQueue(otherQueues)
    {
        if (!QGuiApplication::instance()) {
            static int argc = 1;
            static char name[] = "print_test";
            static char *argv[] = {name, nullptr};
            FApplication = std::make_unique<QGuiApplication>(argc, argv);
        }
        // The job files, the settings store and the client's configuration: all in private folders.
        FTempDir = FQueue.Dir() + "/tmp";
        std::filesystem::create_directories(FTempDir);
        ::setenv("TMPDIR", FTempDir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (FQueue.Dir() + "/config").c_str(), 1);
        UseBackend(backend);
        SetAppServices(&Services);
    }

    ~TPrintBench()
    {
        FModel.reset();
        ShutDownDatabaseManager();
        ResetDatabaseManager();
        SetAppServices(nullptr);
    }

    TPrintBench(const TPrintBench &) = delete;
    TPrintBench &operator=(const TPrintBench &) = delete;

    TArchiveServer &Server() { return *FServer; }
    TPdfQueue &Queue() { return FQueue; }

    // Serves the documents from an archive on `backend`; one archive per backend lives as long as the
    // bench, so a suite over several backends shares the one CUPS daemon. True when the archive was
    // just made, and so is empty.
    bool UseBackend(TBackend backend)
    {
        auto &server = FServers[backend];
        const bool made = !server;
        if (made)
            server = std::make_unique<TArchiveServer>(backend);
        if (server.get() != FServer) {
            FModel.reset();
            FServer = server.get();
            ::setenv("LUMORA_CONFIG", FServer->ClientConfig().c_str(), 1);
            ShutDownDatabaseManager();
            ResetDatabaseManager();
        }
        return made;
    }

    // Stores a document of PrintUser with one list of rows per page.
    void Store(TDocument document, const std::vector<std::vector<TLine>> &pages)
    {
        document.User = PrintUser;
        document.Pages = static_cast<int>(pages.size());
        FServer->Add(document);
        for (std::size_t i = 0; i < pages.size(); ++i)
            FServer->AddPage(PrintUser, document.Fid, static_cast<int>(i) + 1, pages[i]);
    }

    // The stored document as the queue window holds it, its pages not yet read.
    TPrintFile &Document(const std::string &fid)
    {
        FModel = std::make_unique<TPrintFiles>();
        FModel->SetUser(PrintUser);
        FModel->Reload();
        const int index = FModel->IndexOfFID(fid);
        if (index < 0)
            throw std::runtime_error("no document " + fid);
        return *FModel->Items(index);
    }

    // The files of jobs not yet handed to CUPS.
    int LeftoverJobFiles() const
    {
        int count = 0;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(FTempDir))
            count += entry.path().extension() == ".pdf" ? 1 : 0;
        return count;
    }

    // The PDF of the newest job, once CUPS has written it.
    std::string LastOutput(const std::string &queue = TPdfQueue::Name)
    {
        const int newest = NewestJobId();
        return FQueue.TakeOutput(newest, "job" + std::to_string(newest) + ".pdf", queue);
    }

    TRecordingServices Services;

private:
    TPdfQueue FQueue;
    std::map<TBackend, std::unique_ptr<TArchiveServer>> FServers;
    TArchiveServer *FServer = nullptr;
    std::unique_ptr<QGuiApplication> FApplication;
    std::string FTempDir;
    std::unique_ptr<TPrintFiles> FModel;
};

} // namespace lumora::test
