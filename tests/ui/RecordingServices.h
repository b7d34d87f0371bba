#pragma once

#include "ui/FeedbackSound.h"
#include "ui/Opener.h"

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
class RecordingSound final : public FeedbackSound
{
public:
    struct Log
    {
        int plays = 0;
        std::function<long()> probe;
        std::vector<long> probed;
        bool fails = false;
    };

    explicit RecordingSound(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    void play() override
    {
        ++log_->plays;
        if (log_->probe)
            log_->probed.push_back(log_->probe());
        if (log_->fails)
            throw std::runtime_error("The sound device is gone");
    }

private:
    std::shared_ptr<Log> log_;
};

// An opener that knows a given set of programs "on PATH" and records what it is asked to start
// and open, without starting or opening anything.
class RecordingOpener final : public Opener
{
public:
    struct Log
    {
        QStringList onPath;
        QStringList looked;
        QList<QPair<QString, QStringList>> started;
        QList<QUrl> opened;
    };

    explicit RecordingOpener(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    QString findProgram(const QString& name) const override
    {
        log_->looked << name;
        return log_->onPath.contains(name) ? QStringLiteral("/opt/test/bin/") + name : QString();
    }
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        log_->started.append({program, arguments});
        return true;
    }
    bool openUrl(const QUrl& url) override
    {
        log_->opened.append(url);
        return true;
    }

private:
    std::shared_ptr<Log> log_;
};
