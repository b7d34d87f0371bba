// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/desktop/SystemOpener.h"

#include "app/DesktopLog.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Every descriptor of Kelvaro's from 3 on is marked close-on-exec before a program is
// started, so that none (the sound server's connection and its shared memory, the settings
// file) goes on into the program, whether or not the library that opened it asked for that.
// Kelvaro itself never hands a descriptor to a program it starts. (QProcess's child process
// hook is not called for detached programs, so the marking is done here, in the parent.)
void closeDescriptorsOnExec()
{
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    // Kernels before 5.11: each descriptor in turn.
    rlimit limit{};
    const int last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                         ? int(limit.rlim_cur)
                         : 65536;
    for (int fd = 3; fd < last; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

} // namespace

QString TSystemOpener::findProgram(const QString& name) const
{
    return QStandardPaths::findExecutable(name);
}

bool TSystemOpener::startDetached(const QString& program, const QStringList& arguments)
{
    closeDescriptorsOnExec();
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        qCInfo(desktopLog) << "could not start" << program << "with" << arguments << "-"
                           << process.errorString();
        return false;
    }
    qCDebug(desktopLog) << "started" << program << "with" << arguments << "as process" << pid;
    return true;
}

bool TSystemOpener::openUrl(const QUrl& url)
{
    // The desktop's opener, started the same way, so that it inherits nothing either. A local
    // file goes as its absolute path and a web address as itself: neither can be taken for
    // an option.
    const QString opener = findProgram(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (QDesktopServices::openUrl(url)) {
            qCDebug(desktopLog) << "no xdg-open on PATH: Qt's desktop services opened" << url;
            return true;
        }
        qCInfo(desktopLog) << "no xdg-open on PATH, and Qt's desktop services could not open"
                           << url;
        return false;
    }
    return startDetached(
        opener, {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
}
