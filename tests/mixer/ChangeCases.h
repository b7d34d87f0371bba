// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>
#include <QtTest>

// Case tables that both backends, PulseAudio and ALSA, run.

// Another program's changes that every backend reports as a control change: the speakers'
// volume and mute, and the recording level too. Fills the column "change", the pactl
// arguments that make it.
inline void addControlChangeCases()
{
    QTest::addColumn<QStringList>("change");
    QTest::newRow("sink volume") << QStringList{"set-sink-volume", "@DEFAULT_SINK@", "12345"};
    QTest::newRow("sink mute") << QStringList{"set-sink-mute", "@DEFAULT_SINK@", "1"};
    QTest::newRow("source volume") << QStringList{"set-source-volume", "@DEFAULT_SOURCE@", "30000"};
}

// Sink volumes, as pactl sets them, that a write of the level they read as leaves exactly as
// they are: above 100% (read as 65535), an uneven balance. Fills the column "before".
inline void addShownLevelCases()
{
    QTest::addColumn<QStringList>("before");
    QTest::newRow("150%") << QStringList{"150%"};
    QTest::newRow("150%, left louder") << QStringList{"98304", "49152"};
    QTest::newRow("100%") << QStringList{"65536"};
    QTest::newRow("right louder") << QStringList{"30000", "60000"};
}

// 32-bit volume details written straight to a backend, and the level each writes: anything
// above the range is the top on every backend (none wraps 65536 round to silence). Fills the
// columns "detail" and "level".
inline void addDetailAboveRangeCases()
{
    QTest::addColumn<uint>("detail");
    QTest::addColumn<uint>("level");
    QTest::newRow("in range") << 30000u << 30000u;
    QTest::newRow("the top") << 65535u << 65535u;
    QTest::newRow("one above") << 65536u << 65535u;
    QTest::newRow("70000") << 70000u << 65535u;
    QTest::newRow("0x10000 and 12345") << 0x10000u + 12345u << 65535u;
    QTest::newRow("all bits") << 0xFFFFFFFFu << 65535u;
}
