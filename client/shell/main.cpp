// lumora: the print queue client.
#include "client/shell/StartRoutine.h"

#include <exception>
#include <iostream>

int main(int argc, char **argv)
{
    try {
        return lumora::RunLumora(argc, argv);
    } catch (const std::exception &error) {
        std::cerr << "lumora: " << error.what() << '\n';
        return 1;
    }
}
