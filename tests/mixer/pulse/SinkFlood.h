// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <thread>

// Another program changing the sinks as fast as a user's other mixer would: on a thread of its
// own, a libpulse client sets the default sink's volume and toggles its mute at random
// intervals, and now and then makes another of the given sinks the default. Each of its writes
// is a new value for its sink (volumes rise, and each sink's are its own), and after every
// change event it reads the sink: a reading other than the last value it sent there means
// another client replaced that value, which it counts once a write.
class SinkFlood
{
public:
    struct Result
    {
        bool connected = false;
        int volumeWrites = 0;
        int muteWrites = 0;
        int switches = 0;
        int volumesOverwritten = 0;
        int mutesOverwritten = 0;
        QString firstOverwrite; // what was seen, for the failure message
    };

    // sinks: their names, all at the same level and unmuted, the first the default.
    SinkFlood(const QString& server, const QList<QByteArray>& sinks, unsigned startLevel,
              int durationMs, unsigned seed);
    ~SinkFlood();
    SinkFlood(const SinkFlood&) = delete;
    SinkFlood& operator=(const SinkFlood&) = delete;

    bool running() const { return !FDone; }
    // Waits for the end of the flood and its last checks.
    Result result();

private:
    void run(QByteArray server, QList<QByteArray> sinks, unsigned startLevel, int durationMs,
             unsigned seed);

    std::atomic<bool> FDone{false};
    Result FResult;
    std::thread FThread;
};
