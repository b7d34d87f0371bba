// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/SettingsPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString userConfigFolder()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = QDir::isAbsolutePath(configured)
                             ? configured
                             : QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/kelvaro"));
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
    const QString exe = QCoreApplication::applicationFilePath();
    const QString path = settingsFilePathFor(exe);
    if (!installedPrefix(exe).isEmpty())
        QDir().mkpath(QFileInfo(path).path());
    return path;
}
