// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Starts programs and opens documents and web addresses for the window's commands. The main
// window receives one, so tests can hand it one that records what it was asked.
class TOpener
{
public:
    virtual ~TOpener() = default;

    // Full path of a program found on PATH, or an empty string.
    virtual QString findProgram(const QString& name) const = 0;
    // Starts a program detached, from an argument list (never through a shell).
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
    // Opens a file or web address with the desktop's associated program.
    virtual bool openUrl(const QUrl& url) = 0;
};
