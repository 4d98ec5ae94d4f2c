// Shared pieces of the archive tool's tests: a scratch directory, running the tool in-process and
// reading an archive back with plain libsqlite3.
#pragma once

#include "tools/archive/ArchiveTool.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lumora::test {

// A scratch directory made by mkdtemp on construction and removed with all its contents on
// destruction. Copying is deleted, so no two objects ever remove the same tree.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer
        // that ends in exactly those six characters.
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-archive-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TempDir()
    {
        // The error_code overload swallows removal failures, so the destructor cannot throw while
        // a failing test unwinds.
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // File("") yields the directory itself with a trailing separator. Appending "/archive.db" to
    // it gives a doubled slash, which POSIX treats as one.
    std::string File(const std::string &name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

struct ToolResult
{
    int Code = 0;
    std::string Out;
    std::string Err;

    // With no newline, find returns npos and substr keeps the whole text. An empty Err gives an
    // empty line.
    std::string FirstErrorLine() const { return Err.substr(0, Err.find('\n')); }
};

// Runs the tool in-process with string streams standing in for stdout and stderr, so a test sees
// the exit code and both outputs without spawning a process.
inline ToolResult RunTool(const std::vector<std::string> &args)
{
    std::ostringstream out;
    std::ostringstream err;
    ToolResult result;
    result.Code = RunArchiveTool(args, out, err);
    result.Out = out.str();
    result.Err = err.str();
    return result;
}

using Rows = std::vector<std::vector<std::string>>;

// Every value as its raw bytes (NULL as "<null>"), read without any code of the tool.
inline Rows Query(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    Rows rows;
    // Read-only, so a wrong path fails here instead of creating an empty database. The handle is
    // closed even on failure, because sqlite3_open_v2 can return one that must be released.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *statement = nullptr;
    // After a failed prepare the statement stays null, and sqlite3_finalize accepts null, so the
    // shared cleanup below serves both paths.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // Taking each value as a blob returns text byte for byte, with no conversion. A
                // zero-length value has a null pointer, so the column type then tells NULL
                // ("<null>") from an empty string ("").
                const void *blob = sqlite3_column_blob(statement, i);
                const int size = sqlite3_column_bytes(statement, i);
                row.push_back(blob || size > 0
                        ? std::string(static_cast<const char *>(blob), static_cast<std::size_t>(size))
                        : sqlite3_column_type(statement, i) == SQLITE_NULL ? "<null>"
                                                                           : "");
            }
            rows.push_back(std::move(row));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

inline std::string QueryValue(const std::string &path, const std::string &sql)
{
    const Rows rows = Query(path, sql);
    // "<no row>" keeps an empty result apart from a NULL first value, which reads "<null>".
    return rows.empty() || rows[0].empty() ? "<no row>" : rows[0][0];
}

inline void ExecuteSql(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    // Unlike Query, this opens read-write and creates the file if it is missing. sqlite3_exec runs
    // every statement in `sql`, one after another.
    sqlite3_open(path.c_str(), &db);
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        ADD_FAILURE() << sql << ": " << (error ? error : "?");
    sqlite3_free(error);
    sqlite3_close(db);
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteFile(const std::string &path, const std::string &bytes)
{
    // The temporary stream is flushed and closed at the end of this full expression, so the file
    // is complete once the call returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Fixture(const std::string &name)
{
    // LUMORA_FIXTURES is a build-time macro naming the folder of spool-file fixtures.
    return std::string(LUMORA_FIXTURES) + "/" + name;
}

} // namespace lumora::test
