// SPDX-License-Identifier: GPL-3.0-or-later
// A small program the settings tests run as a separate process:
//   path                                  print settingsFilePath()
//   path-after-line                       the same once a line has come on standard input
//   write-top <n> | read-top              write or print ("Window", "Top") of that file
//   write [--as-nobody] <file> <section> <key> <value>
//                                         one write, optionally as uid/gid 65534
//   sequence <file> <section> <prefix> <first> <last>
//                                         write <prefix>i=i for each i, printing i once done
//   hold <file> <ms>                      hold an exclusive lock on the file for ms, printing
//                                         "held" once it has it (as a copy in mid-write does)
//   link --as-nobody <target> <link>      make the symbolic link as uid/gid 65534
// A refused write prints "error " and the error's text and exits with 3.

#include "settings/IniFile.h"
#include "settings/SettingsError.h"
#include "settings/SettingsPath.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

bool becomeNobody()
{
    constexpr uid_t nobody = 65534;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
           ::setresuid(nobody, nobody, nobody) == 0 && ::geteuid() == nobody &&
           ::getegid() == nobody;
}

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int run(QStringList args)
{
    const QString command = args.value(0);
    if (command == u"path") {
        say(settingsFilePath().toUtf8());
        return 0;
    }
    if (command == u"path-after-line") {
        char line[64];
        if (!std::fgets(line, sizeof line, stdin))
            return 2;
        say(settingsFilePath().toUtf8());
        return 0;
    }
    if (command == u"write-top" && args.size() == 2) {
        TIniFile(settingsFilePath())
            .WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), args[1].toInt());
        return 0;
    }
    if (command == u"read-top") {
        say(QByteArray::number(
            TIniFile(settingsFilePath())
                .ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), 0)));
        return 0;
    }
    if (command == u"write") {
        args.removeFirst();
        if (args.value(0) == u"--as-nobody") {
            args.removeFirst();
            if (!becomeNobody())
                return 4;
        }
        if (args.size() != 4)
            return 2;
        say("euid " + QByteArray::number(::geteuid()));
        TIniFile(args[0]).WriteString(args[1], args[2], args[3]);
        say("ok");
        return 0;
    }
    if (command == u"sequence" && args.size() == 6) {
        TIniFile ini(args[1]);
        const int last = args[5].toInt();
        for (int i = args[4].toInt(); i <= last; ++i) {
            ini.WriteInteger(args[2], args[3] + QString::number(i), i);
            say(QByteArray::number(i));
        }
        return 0;
    }
    if (command == u"hold" && args.size() == 3) {
        const int fd = ::open(QFile::encodeName(args[1]).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            return 5;
        say("held");
        QThread::msleep(args[2].toULong());
        return 0; // the lock goes with the process
    }
    if (command == u"link" && args.size() == 4 && args[1] == u"--as-nobody") {
        if (!becomeNobody())
            return 4;
        return ::symlink(QFile::encodeName(args[2]).constData(),
                         QFile::encodeName(args[3]).constData()) == 0
                   ? 0
                   : 5;
    }
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments().mid(1));
    } catch (const ESettingsWriteError& e) {
        say(QByteArray("error ") + e.what());
        return 3;
    }
}
