/*
 * Thin wrappers that hand program lookup, detached process start and URL opening to Qt's
 * QStandardPaths, QProcess and QDesktopServices, returning their results unchanged.
 */
#include "ui/SystemOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

QString SystemOpener::findProgram(const QString& name) const
{
    return QStandardPaths::findExecutable(name);
}

bool SystemOpener::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool SystemOpener::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}
