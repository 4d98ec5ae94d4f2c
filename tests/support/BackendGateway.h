// odbcserver over loopback on one backend database of the test table: a temporary folder, an empty
// database on the backend, the odbcserver.ini that serves it as data source LUMORA, and the server process.
// A value-parameterised suite keeps one per backend for all its tests:
//
//     static inline test::TBackendGateways Gateways;
//     test::TBackendGateway &Gateway = Gateways.For(GetParam(), ODBCSERVER_EXECUTABLE, BuildTables);
#pragma once

#include "tests/support/ServerProcess.h"
#include "tests/support/TestBackends.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace lumora::test {

class TBackendGateway
{
public:
    // The text after the LUMORA line of odbcserver.ini (more data sources, then other sections), made
    // from the gateway's folder.
    using TTail = std::function<std::string(const std::string &folder)>;

    // `serverLines` go into [Server] after the backend's own.
    TBackendGateway(TBackend backend, const std::string &executable, const std::string &serverLines = {},
        const TTail &tail = {})
        : FFolder(MakeFolder())
    {
        try {
            FDatabase = std::make_unique<TBackendDatabase>(backend, FFolder);
            const std::string config = FFolder + "/odbcserver.ini";
            std::ofstream(config) << "[Server]\r\nListen=127.0.0.1\r\n"
                                  << TBackendDatabase::ServerLines() << serverLines
                                  << "[DataSources]\r\nLUMORA=" << FDatabase->ServerConnectionString()
                                  << "\r\n"
                                  << (tail ? tail(FFolder) : std::string());
            FServer = std::make_unique<TServerProcess>(executable, config);
        } catch (...) {
            Remove();
            throw;
        }
    }
    ~TBackendGateway()
    {
        FServer.reset();
        FDatabase.reset();
        Remove();
    }
    TBackendGateway(const TBackendGateway &) = delete;
    TBackendGateway &operator=(const TBackendGateway &) = delete;

    TBackend Backend() const { return FDatabase->Backend(); }
    TBackendDatabase &Database() { return *FDatabase; }
    const TServerProcess &Server() const { return *FServer; }
    const std::string &Folder() const { return FFolder; }

private:
    static std::string MakeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-gateway-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a folder for the gateway");
        return pattern;
    }

    void Remove()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }

    std::string FFolder;
    std::unique_ptr<TBackendDatabase> FDatabase;
    std::unique_ptr<TServerProcess> FServer;
};

// One gateway per backend, started on first use with the suite's tables and kept until Clear (the
// suite's TearDownTestSuite).
class TBackendGateways
{
public:
    using TBuild = std::function<void(TBackendGateway &)>;

    TBackendGateway &For(TBackend backend, const std::string &executable, const TBuild &build,
        const std::string &serverLines = {}, const TBackendGateway::TTail &tail = {})
    {
        auto found = FGateways.find(backend);
        if (found == FGateways.end()) {
            auto gateway = std::make_unique<TBackendGateway>(backend, executable, serverLines, tail);
            build(*gateway);
            found = FGateways.emplace(backend, std::move(gateway)).first;
        }
        return *found->second;
    }

    void Clear() { FGateways.clear(); }

private:
    std::map<TBackend, std::unique_ptr<TBackendGateway>> FGateways;
};

// Spellings that differ between the backends, for the tests' own set-up statements.
inline std::string BinaryType(TBackend backend)
{
    return backend == TBackend::SQLite ? "blob" : "bytea";
}

// A binary literal of `bytes`.
inline std::string BinaryLiteral(TBackend backend, const std::string &bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        hex += Digits[static_cast<unsigned char>(c) >> 4];
        hex += Digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return backend == TBackend::SQLite ? "X'" + hex + "'" : "decode('" + hex + "', 'hex')";
}

} // namespace lumora::test
