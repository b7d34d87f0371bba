// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/TestServers.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <vector>

// The backend tests' sink on their private server, set as another program would, with pactl.

inline bool setSinkVolume(const TestSoundServer& server, const QStringList& volumes,
                          const QString& sink = QStringLiteral("@DEFAULT_SINK@"))
{
    return server.pactlOk(QStringList{QStringLiteral("set-sink-volume"), sink} + volumes);
}

inline bool setSinkMute(const TestSoundServer& server, bool mute)
{
    return server.pactlOk({QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"),
                           mute ? QStringLiteral("1") : QStringLiteral("0")});
}

// Where every case starts: the server running (a case may have stopped it), its null sink the
// default, at 100% and unmuted. Returns what failed, empty when nothing did.
inline QString resetDefaultSink(TestSoundServer& server)
{
    if (!server.isRunning() && !server.start())
        return server.errorString();
    if (!server.pactlOk({QStringLiteral("set-default-sink"), QStringLiteral("kelvaro_null")}))
        return QStringLiteral("set-default-sink");
    if (!setSinkVolume(server, {QStringLiteral("65536")}) || !setSinkMute(server, false))
        return QStringLiteral("the sink's volume or mute");
    return {};
}

// Whether two channels' volumes stand in the same proportion as before, within the rounding of
// one step on each.
inline bool sameBalance(const std::vector<unsigned>& before, const std::vector<unsigned>& after)
{
    if (before.size() != 2 || after.size() != 2 || before[1] == 0)
        return false;
    const double ratio = double(before[0]) / double(before[1]);
    return std::abs(double(after[0]) - ratio * after[1]) <= 1.0 + ratio;
}
