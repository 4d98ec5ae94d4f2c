// A first instance for the channel tests: listens on the name it is given and writes every record it
// sees into a file, one line per event. Hand-off records with wParam 7 make the handler wait, with
// events processed, until the file "<output>.release" exists; wParam 99 makes the handler fail.
//
//   singleinstance_helper CHANNEL OUTPUT     (CHANNEL "title:NAME" takes the name for program NAME)
#include "platform/core/Exceptions.h"
#include "platform/core/StrUtils.h"
#include "platform/qt/SingleInstance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <fstream>
#include <iostream>
#include <string>

using namespace lumora;

namespace {

std::string Describe(const THandOffRecord &record)
{
    static const char digits[] = "0123456789abcdef";
    std::string text = record.Kind == TRecordKind::FastPoll ? "fastpoll " : "handoff ";
    text += IntToStr(record.WParam) + " ";
    for (const char c : record.Data) {
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return text;
}

class TLog
{
public:
    explicit TLog(std::string path)
        : FPath(std::move(path))
    { }
    void Write(const std::string &line) const
    {
        std::ofstream file(FPath, std::ios::app | std::ios::binary);
        file << line << '\n';
    }

private:
    std::string FPath;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::cerr << "usage: singleinstance_helper CHANNEL OUTPUT\n";
        return 2;
    }
    const std::string channelArg = argv[1];
    const QString name = channelArg.starts_with("title:") ? SingleInstanceChannelName(channelArg.substr(6))
                                                          : QString::fromStdString(channelArg);
    const TLog log(argv[2]);
    const QString releaseFile = QString::fromLocal8Bit(argv[2]) + QStringLiteral(".release");

    TSingleInstanceChannel channel(name);
    channel.OnReceived = [&](const THandOffRecord &record) {
        log.Write("received " + Describe(record));
    };
    channel.OnBadRecord = [&](const std::string &message) {
        log.Write("bad " + message);
    };
    channel.SetHandler([&](const THandOffRecord &record) {
        log.Write("begin " + Describe(record));
        if (record.WParam == 99)
            throw Exception("Handler failed on purpose.");
        if (record.WParam == 7)
            while (!QFileInfo::exists(releaseFile)) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                QThread::msleep(5);
            }
        log.Write("end " + Describe(record));
    });
    if (!channel.Listen()) {
        std::cout << "running" << std::endl;
        return 3;
    }
    std::cout << "listening" << std::endl;
    return QCoreApplication::exec();
}
