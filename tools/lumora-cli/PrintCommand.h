// lumora-cli print: a document on a printer, with its job profile, as the queue window prints it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lumora {

struct TPrintOptions
{
    std::string User;
    std::string FID;
    std::string Printer; // UTF-8; empty: the one the queue window would preselect
    int FirstPage = 0; // from 1; 0 for the whole document
    int LastPage = 0;
    int Copies = 1;
};

// The arguments after "print". Unknown options, missing values and a wrong count raise Exception as the
// other queue commands do; "--pages" that is not FIRST-LAST with 1 <= FIRST <= LAST, or "--copies" that
// is not a number from 1 to 999, raises EConvertError.
TPrintOptions ParsePrintOptions(const std::vector<std::string> &args);

// Prints through PrintDocument with the user's print font and the job profile from Lumora's settings.
// Without --printer: the profile's default printer when the profile is not empty, else the printer the
// user last printed on, else the system's default. A --printer that is not installed, or pages outside
// the document, raise Exception. Page progress goes to `err` when that is a terminal.
void RunPrint(const TPrintOptions &options, std::ostream &out, std::ostream &err);

} // namespace lumora
