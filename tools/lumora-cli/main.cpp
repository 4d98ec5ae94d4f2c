// lumora-cli: the headless command line over Lumora's libraries.
#include "tools/lumora-cli/Cli.h"

#include <iostream>

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    return lumora::RunCliProgram(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
