// "lumora-cli sql": runs one statement through the dataset library and prints its rows as CSV.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lumora {

struct TSqlOptions
{
    std::string Server = "127.0.0.1";
    int Port = 8888;
    std::string DataSource = "LUMORA";
    std::string UserId;
    std::string Password; // from LUMORA_PWD, never from the command line
    int Rows = 200;
    bool Exec = false;
    bool Trace = false;
    std::string Statement;
};

// Reads the options that follow "sql"; fails with EConvertError naming the option on a bad number and
// with Exception on an unknown option, a missing value, a number out of range or a missing statement.
TSqlOptions ParseSqlOptions(const std::vector<std::string> &args);

// Runs the statement, converted from UTF-8 to the archive's code page of Lumora's configuration (the
// read time limit comes from there too); rows go to `out` as UTF-8 CSV, trace lines to `err`. Errors
// propagate.
void RunSql(const TSqlOptions &options, std::ostream &out, std::ostream &err);

} // namespace lumora
