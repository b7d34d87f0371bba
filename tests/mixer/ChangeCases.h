#pragma once

#include <QStringList>
#include <QtTest>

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
