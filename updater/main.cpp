// Renovo: brings the program folder it lies in up to date from the update server.
#include "updater/MainUpdate.h"
#include "updater/RenovoPlatform.h"
#include "updater/StartOptions.h"

#include <QApplication>

#include <unistd.h>

#include <clocale>

int main(int argc, char *argv[])
{
    std::setlocale(LC_ALL, "");
    renovo::TSingleInstanceLock lock;
    if (!lock.Acquire())
        return 0;
    const std::string executable = renovo::OwnExecutablePath();
    // Left behind when a run replaced the updater itself.
    unlink(renovo::ChangeFileExt(executable, ".bak").c_str());
    std::vector<std::string> args(argv + 1, argv + argc);
    auto start = renovo::TRenovoStart::Read(executable, args);
    if (start.Options.Unattended)
        return renovo::RunUnattended(start);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BRASTA Renovo"));
    TMain main(std::move(start));
    return main.Execute();
}
