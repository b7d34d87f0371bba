// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestCompositor.h"

#include "support/TestProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 10000;
const QString kSocketName = QStringLiteral("wayland-test");

// Whether a client can connect to the compositor's socket now.
bool takesClients(const QString& socketPath)
{
    // A successful connect, not the file's existence, is taken as readiness.
    const QByteArray path = QFile::encodeName(socketPath);
    struct sockaddr_un address
    {
    };
    // The zeroed sun_path must keep its terminating zero, so a path that would fill it is refused
    // rather than cut.
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // SOCK_CLOEXEC keeps a process started meanwhile from inheriting this descriptor, which is
    // closed right after the attempt.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

TestCompositor::TestCompositor() = default;

TestCompositor::~TestCompositor()
{
    stop();
}

bool TestCompositor::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty();
}

bool TestCompositor::start()
{
    stop();
    FError.clear();
    // A folder of its own under the system temporary path, removed when FDir is destroyed; it
    // serves as runtime folder and home.
    FDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kelvaro-wl-XXXXXX"));
    if (!FDir->isValid()) {
        FError = QStringLiteral("no runtime folder");
        return false;
    }
    // Wayland clients and weston insist on a runtime folder only its owner may enter.
    QFile::setPermissions(FDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir->path());
    // HOME and XDG_CONFIG_HOME point inside the folder, so weston reads and writes no user
    // configuration.
    env.insert(QStringLiteral("HOME"), FDir->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir->filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Headless output, a fixed socket name inside XDG_RUNTIME_DIR, idle time 0 so the output never
    // blanks, and no weston.ini.
    FWeston = startTestProcess(QStringLiteral("weston"),
                               {QStringLiteral("--backend=headless-backend.so"),
                                QStringLiteral("--socket=") + kSocketName,
                                QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")},
                               env, FDir->filePath(QStringLiteral("weston.log")), FError);
    if (!FWeston)
        return false;
    FSocket = FDir->filePath(kSocketName);
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Polls every 50 ms until the socket takes a client; gives up after 10 s or as soon as weston
    // has exited.
    for (;;) {
        if (takesClients(FSocket))
            return true;
        if (deadline.hasExpired() || FWeston->state() != QProcess::Running) {
            FError = QStringLiteral("weston did not open its socket");
            // stop ends weston but keeps the folder, so log() can still show why it failed.
            stop();
            return false;
        }
        QThread::msleep(50);
    }
}

void TestCompositor::stop()
{
    // The folder and its log stay until the next start or destruction.
    if (FWeston) {
        endTestProcess(FWeston);
        delete FWeston;
        FWeston = nullptr;
    }
}

QByteArray TestCompositor::log() const
{
    if (!FDir)
        return {};
    QFile f(FDir->filePath(QStringLiteral("weston.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QProcessEnvironment TestCompositor::environment(const QProcessEnvironment& base) const
{
    QProcessEnvironment env = base;
    // Requires a prior start, as FDir is read without a check. Clients find the socket by name in
    // this runtime folder; QT_QPA_PLATFORM sends Qt programs to Wayland, and dropping DISPLAY
    // leaves them no X server to use.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir->path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocketName);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}
