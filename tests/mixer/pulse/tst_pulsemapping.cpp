// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/pulse/PulseMapping.h"

#include <QtTest>

#include <pulse/volume.h>

// Checks the conversion between the program's 16-bit levels and the sound server's volumes: the
// round trip over every level, fixed readings at the ends, and both endpoints written.
class TestPulseMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyLevelRoundTrips()
    {
        uint32_t previous = 0;
        // The counter is 32-bit because a uint16_t would wrap after 65535 and never fail the test.
        for (uint32_t level = 0; level <= 65535; ++level) {
            const uint32_t volume = toPulseVolume(static_cast<uint16_t>(level));
            if (fromPulseVolume(volume) != level)
                QFAIL(qPrintable(QStringLiteral("level %1 reads back as %2")
                                     .arg(level)
                                     .arg(fromPulseVolume(volume))));
            // Volumes must strictly rise with the level, so no two levels share a volume and each
            // reads back as itself.
            if (level > 0 && volume <= previous)
                QFAIL(qPrintable(QStringLiteral("level %1 does not raise the volume").arg(level)));
            previous = volume;
        }
    }

    void ends_data()
    {
        QTest::addColumn<uint32_t>("volume");
        QTest::addColumn<uint16_t>("level");
        QTest::newRow("muted") << uint32_t(PA_VOLUME_MUTED) << uint16_t(0);
        QTest::newRow("one step") << uint32_t(1) << uint16_t(1);
        // Half of norm reads as 32768, not 32767.
        QTest::newRow("half") << uint32_t(PA_VOLUME_NORM / 2) << uint16_t(32768);
        QTest::newRow("just below norm") << uint32_t(PA_VOLUME_NORM - 1) << uint16_t(65534);
        QTest::newRow("norm") << uint32_t(PA_VOLUME_NORM) << uint16_t(65535);
        // Volumes above norm clamp to the top level when read.
        QTest::newRow("150%") << uint32_t(PA_VOLUME_NORM * 3 / 2) << uint16_t(65535);
        QTest::newRow("max") << uint32_t(PA_VOLUME_MAX) << uint16_t(65535);
    }

    void ends()
    {
        QFETCH(uint32_t, volume);
        QFETCH(uint16_t, level);
        QCOMPARE(fromPulseVolume(volume), level);
    }

    void fullLevelIsNorm()
    {
        // The top level writes exactly norm, so full never sets a volume above 100%.
        QCOMPARE(toPulseVolume(65535), uint32_t(PA_VOLUME_NORM));
        QCOMPARE(toPulseVolume(0), uint32_t(PA_VOLUME_MUTED));
    }
};

QTEST_GUILESS_MAIN(TestPulseMapping)
#include "tst_pulsemapping.moc"
