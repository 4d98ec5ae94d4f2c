// lumora-archive: builds the SQLite archives that odbcserver serves to Lumora.
#include "tools/archive/ArchiveTool.h"

#include <iostream>

int main(int argc, char **argv)
{
    return lumora::RunArchiveTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
