// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/WindowModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace WindowModule {

QStringList candidates(const QString& executablePath)
{
    const QString folder = QFileInfo(executablePath).absolutePath();
    // Beside the program in its build folder; else where the installation keeps it, the same
    // way from the program's folder as from the installed bin/ (KELVARO_MODULE_FROM_BINDIR).
    return {QDir(folder).filePath(QLatin1String(kFileName)),
            QDir::cleanPath(folder + QStringLiteral("/" KELVARO_MODULE_FROM_BINDIR "/") +
                            QLatin1String(kFileName))};
}

Entry load(QString* why)
{
    // The kernel's name of the running program: no application object exists yet.
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    QString tried;
    for (const QString& path : candidates(executable)) {
        if (!QFileInfo::exists(path))
            continue;
        // Never unloaded: Qt's widgets keep objects of it until the process ends.
        void* handle = ::dlopen(QFile::encodeName(path).constData(),
                                RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle) {
            tried = QString::fromLocal8Bit(::dlerror());
            continue;
        }
        if (void* entry = ::dlsym(handle, kEntryName))
            return reinterpret_cast<Entry>(entry);
        tried = QStringLiteral("%1 has no %2").arg(path, QLatin1String(kEntryName));
    }
    if (why)
        *why = tried.isEmpty()
                   ? QStringLiteral("the window's module %1 is missing (looked in %2)")
                         .arg(QLatin1String(kFileName), candidates(executable).join(u", "))
                   : QStringLiteral("the window's module cannot be loaded: %1").arg(tried);
    return nullptr;
}

} // namespace WindowModule
