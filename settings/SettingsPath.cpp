// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/SettingsPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The home folder: HOME, or when that is unset or empty the user's entry in the password
// database, as the XDG rules and the C library's own look-ups do (Qt would take "/").
QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? qsizetype(size) : 16384, '\0');
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), size_t(buffer.size()), &found) == 0 &&
        found && found->pw_dir && *found->pw_dir)
        return QFile::decodeName(found->pw_dir);
    return QDir::rootPath();
}

QString userConfigFolder()
{
    // Qt's configuration folder, where it follows the XDG rules: it would take a relative
    // XDG_CONFIG_HOME as it stands (the rules ignore one) and "/" for a missing home.
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    const bool qtKnows = QDir::isAbsolutePath(configured) ||
                         (configured.isEmpty() && !qEnvironmentVariableIsEmpty("HOME"));
    const QString base =
        qtKnows ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                : homeFolder() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/kelvaro"));
}

// The executable's path as the kernel has it: its bytes, which need not be valid UTF-8.
QByteArray executablePath()
{
    QByteArray path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), size_t(path.size()));
        if (n < 0)
            return QFile::encodeName(QCoreApplication::applicationFilePath());
        if (n < path.size()) {
            path.truncate(n);
            // A program replaced while it runs (an upgrade) is named "... (deleted)"; its
            // settings stay those of the name it was started under.
            static constexpr char kDeleted[] = " (deleted)";
            struct stat st;
            if (path.endsWith(kDeleted) && ::lstat(path.constData(), &st) != 0)
                path.chop(qsizetype(sizeof kDeleted) - 1);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// An open folder, kept for the rest of the process.
struct HeldFolder
{
    QByteArray path;
    int fd = -1;
};
struct HeldFolderClose
{
    void operator()(HeldFolder* folder) const
    {
        if (folder->fd >= 0)
            ::close(folder->fd);
        delete folder;
    }
};

// A name for a folder that file names can reach. A folder whose name is not valid UTF-8 has no
// QString that encodes back to its bytes, so it is held open and reached through the open
// descriptor's entry in /proc instead; null when it cannot be opened.
QString reachableFolder(const QByteArray& folder)
{
    const QString decoded = QFile::decodeName(folder);
    if (QFile::encodeName(decoded) == folder)
        return decoded;
    static std::unique_ptr<HeldFolder, HeldFolderClose> held;
    if (!held || held->path != folder) {
        const int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return {};
        held.reset(new HeldFolder{folder, fd});
    }
    return QStringLiteral("/proc/self/fd/%1").arg(held->fd);
}

} // namespace

QString installedPrefix(const QString& executablePath)
{
    const QString path = QDir::cleanPath(executablePath);
    if (!path.startsWith(QLatin1String("/usr/")) && !path.startsWith(QLatin1String("/opt/")))
        return {};
    const QString folder = QFileInfo(path).path();
    return folder.endsWith(QLatin1String("/bin")) ? folder.chopped(4) : folder;
}

QString settingsFilePathFor(const QString& executablePath)
{
    const qsizetype nameStart = executablePath.lastIndexOf(u'/') + 1;
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    const QString beside = dot > nameStart ? executablePath.left(dot) + QStringLiteral(".ini")
                                           : executablePath + QStringLiteral(".ini");
    if (installedPrefix(executablePath).isEmpty())
        return beside;
    return userConfigFolder() + u'/' + beside.mid(nameStart);
}

QString settingsFilePath()
{
    const QByteArray exe = executablePath();
    const QString decoded = QFile::decodeName(exe);
    if (!installedPrefix(decoded).isEmpty()) {
        const QString path = settingsFilePathFor(decoded);
        QDir().mkpath(QFileInfo(path).path());
        return path;
    }
    // Beside the program, whatever bytes its folder's name is made of.
    const qsizetype slash = exe.lastIndexOf('/');
    if (slash < 0)
        return settingsFilePathFor(decoded);
    QString folder = reachableFolder(slash == 0 ? QByteArray("/") : exe.left(slash));
    if (folder.isNull())
        folder = QFile::decodeName(exe.left(slash));
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return settingsFilePathFor(folder + QFile::decodeName(exe.mid(slash + 1)));
}
