#pragma once

#include "support/TestServers.h"

#include <QString>
#include <QStringList>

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
