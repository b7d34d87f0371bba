#include "ui/desktop/SystemOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

QString TSystemOpener::findProgram(const QString& name) const
{
    return QStandardPaths::findExecutable(name);
}

bool TSystemOpener::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool TSystemOpener::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}
