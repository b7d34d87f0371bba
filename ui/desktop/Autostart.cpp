// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/desktop/Autostart.h"

#include "ui/desktop/DesktopMixers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Autostart {

namespace {

// The text setEnabled writes; the write leaves out the string's terminating null (sizeof minus
// one).
constexpr char kEntry[] = "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kelvaro\n"
                          "Comment=The volume control's panel icon\n"
                          "Exec=kelvaro --tray\n"
                          "Icon=kelvaro\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n";

QString configHome()
{
    // The XDG rule: a relative XDG_CONFIG_HOME is invalid and is ignored.
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty value falls back as well, so either case gives $HOME/.config.
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return home;
    return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace

QString entryPath()
{
    return configHome() + QStringLiteral("/autostart/kelvaro.desktop");
}

bool enabled()
{
    QFile file(entryPath());
    // A missing or unreadable entry counts as disabled.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Only the [Desktop Entry] group's Exec counts, and only a kelvaro started with --tray.
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Each group header switches inEntry, so Exec keys in any other group are skipped until
        // [Desktop Entry] comes again.
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry || !line.startsWith(QLatin1String("Exec")))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The startsWith test also lets a key like "ExecPath" through; comparing the trimmed key
        // before '=' rejects it, while "Exec = kelvaro --tray" is accepted.
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("Exec"))
            continue;
        const std::optional<QStringList> args =
            desktopExecArguments(line.mid(equals + 1).trimmed());
        // The first Exec key in the group decides. The program is matched by file name, so a full
        // path ending in kelvaro also counts.
        return args && QFileInfo(args->first()).fileName() == QLatin1String("kelvaro") &&
               args->contains(QLatin1String("--tray"));
    }
    return false;
}

bool setEnabled(bool enable, QString* error)
{
    const QString path = entryPath();
    if (!enable) {
        // Disabling when no entry exists succeeds.
        if (!QFile::exists(path) || QFile::remove(path))
            return true;
        if (error)
            *error = QStringLiteral("Cannot remove %1").arg(path);
        return false;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error =
                QStringLiteral("Cannot create the folder %1").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile file(path);
    // QSaveFile replaces the entry only at commit, so on any failure here the old file stays as it
    // was.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(kEntry, qint64(sizeof kEntry - 1)) != qint64(sizeof kEntry - 1) ||
        !file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace Autostart
