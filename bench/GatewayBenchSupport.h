// Pieces shared by the gateway benchmarks: the 1,000,000-row SQLite table, the odbcserver child process
// that serves it, and the least a client must do to read a result over the line protocol.
#pragma once

#include <sqlite3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::bench {

namespace fs = std::filesystem;

inline constexpr int RowCount = 1'000'000;
inline constexpr int RowsPerGet = 10'000;
inline constexpr const char *BenchQuery = "select FID, FPAGE, FLINE, FCTL, FROW from BENCH";

inline double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a shell command (its output redirected by the command itself); returns the seconds it took.
inline double TimeCommand(const std::string &command)
{
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
    return Seconds(start);
}

// Resets this process's resident-memory high-water mark, so that VmHWM afterwards is the peak of what
// follows rather than of the table build; false when the kernel refuses.
inline bool ResetPeakRss()
{
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return static_cast<bool>(clearRefs);
}

// A fresh directory per run, so that two benchmarks running at once do not share files.
inline fs::path MakeBenchDir()
{
    const fs::path dir = fs::temp_directory_path() / ("lumora-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

inline void MakeTable(const fs::path &db)
{
    sqlite3 *h = nullptr;
    if (sqlite3_open(db.c_str(), &h) != SQLITE_OK)
        throw std::runtime_error("cannot create " + db.string());
    sqlite3_exec(h,
        "create table BENCH (FID char(10), FPAGE integer, FLINE integer, FCTL char(1), FROW varchar(132));"
        "begin;",
        nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(h, "insert into BENCH values (?,?,?,?,?)", -1, &ins, nullptr);
    const std::string text
        = "  4010  Kundfordringar              I    12.345,67 I     1.234,00-I   Malmö, Göteborg";
    for (int i = 0; i < RowCount; ++i) {
        const std::string fid = std::to_string(1000000000 + i / 500);
        sqlite3_bind_text(ins, 1, fid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 2, i / 60 % 500 + 1);
        sqlite3_bind_int(ins, 3, i % 60 + 1);
        sqlite3_bind_text(ins, 4, i % 60 == 0 ? "1" : " ", -1, SQLITE_STATIC);
        sqlite3_bind_text(ins, 5, text.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(h, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(h);
}

// The server's configuration: the table as data source BENCH, and blocks as large as the benchmarks ask.
inline fs::path WriteServerIni(const fs::path &dir, const fs::path &db)
{
    const fs::path ini = dir / "odbcserver.ini";
    std::ofstream(ini) << "[Server]\nListen=127.0.0.1\nMaxRowsPerFetch=" << RowsPerGet
                       << "\n[DataSources]\nBENCH=DRIVER={SQLite3};Database=" << db.string()
                       << ";StepAPI=1;NoCreat=1;\n";
    return ini;
}

// The server's configuration for any ODBC connection string as data source BENCH.
inline fs::path WriteServerIniFor(const fs::path &dir, const std::string &connection)
{
    const fs::path ini = dir / "odbcserver-odbc.ini";
    std::ofstream(ini) << "[Server]\nListen=127.0.0.1\nMaxRowsPerFetch=" << RowsPerGet
                       << "\n[DataSources]\nBENCH=" << connection << "\n";
    return ini;
}

// The statements that build the rows of MakeTable in a PostgreSQL database, by the server itself.
inline std::string PostgresTableSql()
{
    return "create table BENCH (FID char(10), FPAGE integer, FLINE integer, FCTL char(1), FROW varchar(132));"
           " insert into BENCH select (1000000000 + i / 500)::text, i / 60 % 500 + 1, i % 60 + 1,"
           " case when i % 60 = 0 then '1' else ' ' end,"
           " '  4010  Kundfordringar              I    12.345,67 I     1.234,00-I   Malmö, Göteborg'"
           " from generate_series(0, "
        + std::to_string(RowCount - 1) + ") i; analyze BENCH;";
}

// A line of /proc/<pid>/status in KiB ("VmHWM:", "VmRSS:"); -1 when it is missing.
inline long StatusKiB(const std::string &pid, const std::string &field)
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

// CPU seconds (user and system) of a process, from /proc/<pid>/stat; -1 when it cannot be read.
inline double ProcessCpuSeconds(const std::string &pid)
{
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long ticks = 0;
    // utime and stime are fields 14 and 15; the text after the command name starts at field 3.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14)
            ticks += std::stol(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU seconds used so far by the children this process has waited for (commands run by TimeCommand).
inline double ChildrenCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class Server
{
public:
    Server(const std::string &exe, const fs::path &ini)
    {
        int err[2];
        if (pipe(err) != 0)
            throw std::runtime_error("pipe");
        FPid = fork();
        if (FPid == 0) {
            dup2(err[1], 2);
            close(err[0]);
            execl(exe.c_str(), exe.c_str(), "--config", ini.c_str(), "--port", "0",
                static_cast<char *>(nullptr));
            _exit(127);
        }
        close(err[1]);
        FErr = fdopen(err[0], "r");
        char line[512];
        while (std::fgets(line, sizeof line, FErr)) {
            if (const char *p = std::strstr(line, "listening on ")) {
                FPort = std::atoi(std::strrchr(p, ':') + 1);
                return;
            }
        }
        Stop();
        throw std::runtime_error("odbcserver did not start");
    }
    ~Server() { Stop(); }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    int Port() const { return FPort; }
    // Peak resident set size in KiB, from the kernel's high-water mark.
    long PeakRssKiB() const { return StatusKiB(std::to_string(FPid), "VmHWM:"); }
    // CPU seconds the server has used so far: on a busy machine a steadier figure than wall time.
    double CpuSeconds() const { return ProcessCpuSeconds(std::to_string(FPid)); }

private:
    void Stop()
    {
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
        std::fclose(FErr);
    }

    pid_t FPid = -1;
    FILE *FErr = nullptr;
    int FPort = 0;
};

// The least a client must do: send lines, read reply lines and length-prefixed blocks through one read
// buffer, count rows. Its figure is the floor that the gateway and the wire leave to any client.
class RawClient
{
public:
    explicit RawClient(int port)
    {
        FSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(FSocket, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(FSocket);
            throw std::runtime_error("connect");
        }
        int one = 1;
        setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        FGreeting = ReadLine();
    }
    ~RawClient() { close(FSocket); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    // The server's first line ("200 ..." or "300 ..." when it is full).
    const std::string &Greeting() const { return FGreeting; }

    void Send(const std::string &line)
    {
        const std::string data = line + "\r\n";
        if (write(FSocket, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
            throw std::runtime_error("write");
    }
    std::string ReadLine()
    {
        std::string line;
        for (;;) {
            const char *begin = FBuffer.data() + FBegin;
            const auto *lf = static_cast<const char *>(std::memchr(begin, '\n', FEnd - FBegin));
            if (lf) {
                line.append(begin, lf);
                FBegin += static_cast<std::size_t>(lf - begin) + 1;
                break;
            }
            line.append(begin, FEnd - FBegin);
            FBegin = FEnd;
            Fill();
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    // Reads a whole reply and returns its first line's code.
    int ReadReply()
    {
        std::string line = ReadLine();
        const std::string code = line.substr(0, 3);
        while (line.size() > 3 && line[3] == '-')
            line = ReadLine();
        return std::atoi(code.c_str());
    }
    // Rows in one block: each ends with a zero byte.
    long ReadBlockRows()
    {
        unsigned char len[4];
        ReadExact(len, 4);
        const std::size_t n
            = (std::size_t(len[0]) << 24) | (std::size_t(len[1]) << 16) | (std::size_t(len[2]) << 8) | len[3];
        FBlock.resize(n);
        ReadExact(FBlock.data(), n);
        FLargestBlock = std::max(FLargestBlock, n);
        long rows = 0;
        for (char c : FBlock)
            rows += c == '\0';
        return rows;
    }
    // Bytes of the largest block read so far.
    std::size_t LargestBlock() const { return FLargestBlock; }

    // Opens BENCH (no user, no password) before the clock starts.
    void OpenBench()
    {
        Send("open BENCH  ");
        if (ReadReply() != 200)
            throw std::runtime_error("open failed");
    }
    // Runs `query` and reads its rows in blocks of `rowsPerGet`; returns how many rows came. The first
    // "get" goes out with the statement, as the gateway client sends it.
    long ReadAll(const std::string &query, int rowsPerGet)
    {
        const std::string get = "get " + std::to_string(rowsPerGet);
        if (FClearDue && ReadReply() != 200)
            throw std::runtime_error("clear failed");
        FClearDue = false;
        Send("sql " + query + "\r\n" + get);
        if (ReadReply() != 200)
            throw std::runtime_error("sql failed");
        long rows = 0;
        for (;;) {
            if (ReadReply() != 200)
                break;
            rows += ReadBlockRows();
            Send(get);
        }
        return rows;
    }
    // As ReadAll, then "clear" as the dataset library sends it when it is done with a result set; its
    // answer is read before the next statement goes out.
    long ReadAllAndClear(const std::string &query, int rowsPerGet)
    {
        const long rows = ReadAll(query, rowsPerGet);
        Send("clear");
        FClearDue = true;
        return rows;
    }

private:
    void Fill()
    {
        if (FBegin == FEnd)
            FBegin = FEnd = 0;
        const ssize_t got = read(FSocket, FBuffer.data() + FEnd, FBuffer.size() - FEnd);
        if (got <= 0)
            throw std::runtime_error("connection closed");
        FEnd += std::size_t(got);
    }
    void ReadExact(void *buf, std::size_t n)
    {
        auto *p = static_cast<char *>(buf);
        const std::size_t buffered = std::min(n, FEnd - FBegin);
        std::memcpy(p, FBuffer.data() + FBegin, buffered);
        FBegin += buffered;
        p += buffered;
        n -= buffered;
        while (n > 0) {
            const ssize_t got = read(FSocket, p, n);
            if (got <= 0)
                throw std::runtime_error("connection closed");
            p += got;
            n -= std::size_t(got);
        }
    }
    int FSocket = -1;
    std::vector<char> FBuffer = std::vector<char>(64 * 1024);
    std::size_t FBegin = 0;
    std::size_t FEnd = 0;
    std::string FGreeting;
    std::vector<char> FBlock;
    std::size_t FLargestBlock = 0;
    bool FClearDue = false;
};

} // namespace lumora::bench
