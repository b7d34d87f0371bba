#include "settings/SettingsPath.h"

#include <QCoreApplication>

QString settingsFilePathFor(const QString& executablePath)
{
    const qsizetype nameStart = executablePath.lastIndexOf(u'/') + 1;
    const qsizetype dot = executablePath.lastIndexOf(u'.');
    if (dot > nameStart)
        return executablePath.left(dot) + QStringLiteral(".ini");
    return executablePath + QStringLiteral(".ini");
}

QString settingsFilePath()
{
    return settingsFilePathFor(QCoreApplication::applicationFilePath());
}
