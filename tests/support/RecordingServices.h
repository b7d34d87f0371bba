// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/services/FeedbackSound.h"
#include "ui/services/Opener.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// A feedback sound that records each request to play, together with what the probe reads at
// that moment (the server's volume, say), so a test sees whether the sound came after the
// final write. It can also fail, as a broken sound service would.
class RecordingSound final : public TFeedbackSound
{
public:
    struct Log
    {
        int plays = 0;
        std::function<long()> probe;
        std::vector<long> probed;
        bool fails = false;
    };

    explicit RecordingSound(std::shared_ptr<Log> log) : FLog(std::move(log)) {}

    void play() override
    {
        ++FLog->plays;
        if (FLog->probe)
            FLog->probed.push_back(FLog->probe());
        if (FLog->fails)
            throw std::runtime_error("The sound device is gone");
    }

private:
    std::shared_ptr<Log> FLog;
};

// An opener that knows a given set of programs "on PATH" and records what it is asked to start
// and open, without starting or opening anything.
class RecordingOpener final : public TOpener
{
public:
    struct Log
    {
        QStringList onPath;
        QStringList looked;
        QList<QPair<QString, QStringList>> started;
        QList<QUrl> opened;
        // Whether openUrl finds nothing that opens the address (it still records it).
        bool cannotOpen = false;
    };

    explicit RecordingOpener(std::shared_ptr<Log> log) : FLog(std::move(log)) {}

    QString findProgram(const QString& name) const override
    {
        FLog->looked << name;
        return FLog->onPath.contains(name) ? QStringLiteral("/opt/test/bin/") + name : QString();
    }
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        FLog->started.append({program, arguments});
        return true;
    }
    bool openUrl(const QUrl& url) override
    {
        FLog->opened.append(url);
        return !FLog->cannotOpen;
    }

private:
    std::shared_ptr<Log> FLog;
};
