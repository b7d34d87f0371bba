// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/SinkLevels.h"

#include "mixer/pulse/PulseMapping.h"
#include "support/TestServers.h"

#include <algorithm>
#include <cstdint>

// Uses the program's own mapping, so a test compares against exactly what the mixer writes.
long pulseLevel(int level)
{
    return static_cast<long>(toPulseVolume(static_cast<uint16_t>(level)));
}

long sinkVolume(const TestSoundServer& server)
{
    const auto volumes = server.sinkVolumes();
    // A sink reports one volume per channel: {30000, 32000} gives 32000, and no channels give -1.
    return volumes.empty() ? -1
                           : static_cast<long>(*std::max_element(volumes.begin(), volumes.end()));
}

bool setSinkLevel(const TestSoundServer& server, int level, bool muted)
{
    const QString sink = QStringLiteral("@DEFAULT_SINK@");
    // The mute command runs only after the volume command has succeeded.
    return server.pactlOk(
               {QStringLiteral("set-sink-volume"), sink, QString::number(pulseLevel(level))}) &&
           server.pactlOk({QStringLiteral("set-sink-mute"), sink,
                           muted ? QStringLiteral("1") : QStringLiteral("0")});
}
