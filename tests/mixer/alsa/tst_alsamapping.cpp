// SPDX-License-Identifier: GPL-3.0-or-later
// The ALSA backend's volume mapping and element choice, without a card.

#include "mixer/alsa/AlsaDevice.h"
#include "mixer/alsa/AlsaMapping.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

using Scale = TAlsaMapping;

// A TLV-style scale: raw steps rawMin..rawMax, rawMin at dbAtMin, each step stepDb further;
// with muteAtMin the bottom step is silence, as ALSA reports it.
Scale dbScale(long rawMin, long rawMax, long dbAtMin, long stepDb, bool muteAtMin)
{
    Scale s;
    s.rawMin = rawMin;
    s.rawMax = rawMax;
    s.hasDb = true;
    // With muteAtMin the range's bottom is the mute value rather than dbAtMin, so positions are
    // measured from silence; the tables' mute-scale values depend on this.
    s.dbMin = muteAtMin ? TAlsaMapping::kDbGainMute : dbAtMin;
    // Values are in hundredths of a dB, as the names show: db-20to0 gives -2000 + 50 * 40 = 0, and
    // db-12to+6 gives -1200 + 7 * 255 = 585, just under +6 dB.
    s.dbMax = dbAtMin + stepDb * (rawMax - rawMin);
    // The lambda captures the arguments by value, so the returned Scale keeps working after this
    // call returns.
    s.dbOfRaw = [=](long raw) {
        if (muteAtMin && raw == rawMin)
            return TAlsaMapping::kDbGainMute;
        return dbAtMin + stepDb * (raw - rawMin);
    };
    return s;
}

Scale rawScale(long rawMin, long rawMax)
{
    Scale s;
    s.rawMin = rawMin;
    s.rawMax = rawMax;
    return s;
}

// The scales the tables name.
Scale scaleNamed(const QString& name)
{
    // The top raw value is 65536, one more than the highest level of 65535, so raw and level
    // differ by a factor of 65536/65535.
    if (name == "pulse") // the pulse plugin: pa_volume_t 0..PA_VOLUME_NORM, no dB
        return rawScale(0, 65536);
    if (name == "raw31") // a small card without dB information
        return rawScale(0, 31);
    if (name == "raw10to40") // a raw range that does not start at 0
        return rawScale(10, 40);
    if (name == "db-20to0") // 20 dB over 40 steps: linear in dB
        return dbScale(0, 40, -2000, 50, false);
    if (name == "db-12to+6") // 18 dB over 255 steps, above 0 dB at the top
        return dbScale(0, 255, -1200, 7, false);
    if (name == "db-60to0") // 60 dB over 100 steps: exponential, bottom moved to 0
        return dbScale(0, 100, -6000, 60, false);
    if (name == "db-50to+10")
        return dbScale(0, 60, -5000, 100, false);
    if (name == "db-mute") // -59.4..0 dB over 1..100, step 0 silent
        return dbScale(0, 100, -6000, 60, true);
    if (name == "db-96to0") // a fine scale: 0.375 dB steps over 256 steps
        return dbScale(0, 256, -9600, 37, false);
    // A name missing from this list gives a default-built Scale instead of failing, so a misspelt
    // name in a table tests the wrong thing.
    return {};
}

// The data functions that call scaleColumn make one row per name here, so a scale added to
// scaleNamed must also be listed here to be covered.
const QStringList kAllScales = {"pulse",    "raw31",      "raw10to40", "db-20to0", "db-12to+6",
                                "db-60to0", "db-50to+10", "db-mute",   "db-96to0"};

// Reads a raw step the way the backend reports it: first a position from 0 to 1, then that
// position as a 16-bit level.
uint32_t levelOfRaw(const Scale& s, long raw)
{
    return TAlsaMapping::detailFromNormalized(s.normalizedFromRaw(raw));
}

// Writes a level and reads it back: level to position, position to the chosen raw step, then that
// step as a level again.
uint32_t readBackOfLevel(const Scale& s, uint32_t level)
{
    return levelOfRaw(s, s.rawFromNormalized(TAlsaMapping::normalizedFromDetail(level)));
}

} // namespace

class TestAlsaMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalizedFromDb_data()
    {
        QTest::addColumn<int>("db");
        QTest::addColumn<int>("dbMin");
        QTest::addColumn<int>("dbMax");
        QTest::addColumn<double>("expected");
        // Cast because the columns are int; the row values are then passed back to
        // normalizedFromDb.
        const int mute = static_cast<int>(TAlsaMapping::kDbGainMute);
        QTest::newRow("small range, middle") << -1000 << -2000 << 0 << 0.5;
        QTest::newRow("small range, bottom") << -2000 << -2000 << 0 << 0.0;
        QTest::newRow("small range, top") << 0 << -2000 << 0 << 1.0;
        // With a range under 24 dB the mapping is linear: 1200 of 1800 hundredths gives 2/3.
        QTest::newRow("small range above 0 dB") << 0 << -1200 << 600 << 2.0 / 3.0;
        QTest::newRow("24 dB is still linear") << -1200 << -2400 << 0 << 0.5;
        // Just over 24 dB the expected values follow 10^(dB/60) measured from the top, with the
        // bottom moved to 0: (10^-0.2 - 10^-0.40017) / (1 - 10^-0.40017) = 0.3870.
        QTest::newRow("24.01 dB is exponential") << -1200 << -2401 << 0 << 0.3870187438580994;
        // Worked through the same way: 10^(-0.5) = 0.3162 and the bottom is 10^(-1) = 0.1, so
        // (0.3162 - 0.1) / 0.9 = 0.2403.
        QTest::newRow("large range, -30 of -60 dB") << -3000 << -6000 << 0 << 0.24025307335204216;
        QTest::newRow("large range, top") << 0 << -6000 << 0 << 1.0;
        QTest::newRow("large range, bottom") << -6000 << -6000 << 0 << 0.0;
        // Measured from the top at +10 dB, -20 dB lies 30 of 60 dB down, so it gives the same
        // 0.2403 as the row above.
        QTest::newRow("large range, shifted") << -2000 << -5000 << 1000 << 0.24025307335204216;
        // With a mute bottom nothing is subtracted: 10^(-0.5) = 0.3162.
        QTest::newRow("mute minimum, -30 dB") << -3000 << mute << 0 << 0.31622776601683794;
        QTest::newRow("mute minimum, muted step") << mute << mute << 0 << 0.0;
        QTest::newRow("mute minimum, top") << 0 << mute << 0 << 1.0;
        QTest::newRow("below the range clamps") << -7000 << -6000 << 0 << 0.0;
        QTest::newRow("above the range clamps") << 500 << -6000 << 0 << 1.0;
        QTest::newRow("empty range") << 0 << 0 << 0 << 0.0;
    }

    void normalizedFromDb()
    {
        QFETCH(int, db);
        QFETCH(int, dbMin);
        QFETCH(int, dbMax);
        QFETCH(double, expected);
        // On failure the message shows the computed value with 12 significant digits, so a new
        // expected value can be read off it.
        QVERIFY2(
            std::abs(TAlsaMapping::normalizedFromDb(db, dbMin, dbMax) - expected) < 1e-9,
            qPrintable(QString::number(TAlsaMapping::normalizedFromDb(db, dbMin, dbMax), 'g', 12)));
    }

    void normalizedFromRaw_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<int>("raw");
        QTest::addColumn<double>("expected");
        QTest::newRow("pulse half") << "pulse" << 32768 << 0.5;
        QTest::newRow("pulse top") << "pulse" << 65536 << 1.0;
        // Raw values above rawMax clamp to the top rather than going past 1.0.
        QTest::newRow("pulse above 100% reads as the top") << "pulse" << 90000 << 1.0;
        QTest::newRow("pulse below the range") << "pulse" << -5 << 0.0;
        QTest::newRow("raw offset bottom") << "raw10to40" << 10 << 0.0;
        QTest::newRow("raw offset middle") << "raw10to40" << 25 << 0.5;
        QTest::newRow("small dB middle") << "db-20to0" << 20 << 0.5;
        QTest::newRow("large dB -30") << "db-60to0" << 50 << 0.24025307335204216;
        QTest::newRow("large dB bottom") << "db-60to0" << 0 << 0.0;
        QTest::newRow("mute scale, muted step") << "db-mute" << 0 << 0.0;
        QTest::newRow("mute scale, -30 dB") << "db-mute" << 50 << 0.31622776601683794;
        // Step 1 is -59.4 dB, and 10^(-5940/6000) = 0.1023; it is not shifted to 0 because the
        // bottom is mute, not -59.4 dB.
        QTest::newRow("mute scale, first audible step") << "db-mute" << 1 << 0.10232929922807541;
    }

    void normalizedFromRaw()
    {
        QFETCH(QString, scale);
        QFETCH(int, raw);
        QFETCH(double, expected);
        const double got = scaleNamed(scale).normalizedFromRaw(raw);
        QVERIFY2(std::abs(got - expected) < 1e-9, qPrintable(QString::number(got, 'g', 12)));
    }

    void scalesRiseWithTheRawStep_data() { scaleColumn(); }
    void scalesRiseWithTheRawStep()
    {
        QFETCH(QString, scale);
        const Scale s = scaleNamed(scale);
        QCOMPARE(s.normalizedFromRaw(s.rawMin), 0.0);
        QCOMPARE(s.normalizedFromRaw(s.rawMax), 1.0);
        // Requires each step to map strictly higher than the one before, so neighbouring raw steps
        // never share a position.
        for (long r = s.rawMin + 1; r <= s.rawMax; ++r)
            QVERIFY2(s.normalizedFromRaw(r) > s.normalizedFromRaw(r - 1),
                     qPrintable(QString::number(r)));
    }

    // Every raw step is found again from its own position, and a level that was read writes
    // back as the same level: reading and writing back what was read changes nothing.
    void readLevelsWriteBackUnchanged_data() { scaleColumn(); }
    void readLevelsWriteBackUnchanged()
    {
        QFETCH(QString, scale);
        const Scale s = scaleNamed(scale);
        for (long r = s.rawMin; r <= s.rawMax; ++r) {
            // rawFromNormalized must return exactly the step it came from, on every step of every
            // scale, not just a nearby one.
            QCOMPARE(s.rawFromNormalized(s.normalizedFromRaw(r)), r);
            const uint32_t level = levelOfRaw(s, r);
            QCOMPARE(readBackOfLevel(s, level), level);
        }
    }

    // Any level writes to the raw step whose level is nearest to it (within the rounding of
    // one detail unit); the tolerance is half the gap between neighbouring steps.
    void everyLevelWritesTheNearestStep_data() { scaleColumn(); }
    void everyLevelWritesTheNearestStep()
    {
        QFETCH(QString, scale);
        const Scale s = scaleNamed(scale);
        // Levels of all raw steps, in raw order; lower_bound below needs them sorted ascending,
        // which follows from the positions rising with the raw step.
        std::vector<uint32_t> stepLevels;
        for (long r = s.rawMin; r <= s.rawMax; ++r)
            stepLevels.push_back(levelOfRaw(s, r));
        for (uint32_t level = 0; level <= 65535; ++level) {
            const auto above = std::lower_bound(stepLevels.begin(), stepLevels.end(), level);
            // 65535 stands for "no step above" when every step level is below this level; the step
            // below then decides.
            uint32_t best = 65535;
            if (above != stepLevels.end())
                best = *above - level;
            if (above != stepLevels.begin())
                best = std::min(best, level - *(above - 1));
            const uint32_t got = readBackOfLevel(s, level);
            const uint32_t off = got > level ? got - level : level - got;
            // The extra 1 allows for rounding to whole detail units on the way back.
            if (off > best + 1)
                QFAIL(qPrintable(QStringLiteral("level %1 reads back as %2, a step %3 away exists")
                                     .arg(level)
                                     .arg(got)
                                     .arg(best)));
        }
    }

    // Through the pulse plugin the raw value is the server's own volume: every one of the
    // 65,536 levels round-trips exactly, and the raw value is the level scaled to
    // PA_VOLUME_NORM and rounded, as the PulseAudio backend writes it.
    void pulseScaleRoundTripsEveryLevel()
    {
        const Scale s = scaleNamed("pulse");
        for (uint32_t level = 0; level <= 65535; ++level) {
            const long raw = s.rawFromNormalized(TAlsaMapping::normalizedFromDetail(level));
            // For example level 65535 gives raw 65536, and level 32768 gives 32768.5 rounded to
            // 32769.
            QCOMPARE(raw, std::lround(level * 65536.0 / 65535.0));
            QCOMPARE(levelOfRaw(s, raw), level);
        }
    }

    void detailsClamp()
    {
        // Positions and levels outside their ranges clamp rather than wrap: 1.5 gives the top and
        // 70000 reads as position 1.
        QCOMPARE(TAlsaMapping::detailFromNormalized(1.5), 65535u);
        QCOMPARE(TAlsaMapping::detailFromNormalized(-0.5), 0u);
        QCOMPARE(TAlsaMapping::normalizedFromDetail(70000), 1.0);
        QCOMPARE(TAlsaMapping::normalizedFromDetail(0), 0.0);
    }

    void levelOfChannels_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<std::vector<long>>("raw");
        QTest::addColumn<uint>("expected");
        // The level is the loudest channel's: raw 60000 on the pulse scale is 60000 * 65535 /
        // 65536 = 59999.08, truncated to 59999 here.
        QTest::newRow("loudest of two") << "pulse" << std::vector<long>{30000, 60000} << 59999u;
        QTest::newRow("loudest first") << "pulse" << std::vector<long>{65536, 100} << 65535u;
        QTest::newRow("mono") << "raw31" << std::vector<long>{31} << 65535u;
        QTest::newRow("all silent") << "db-mute" << std::vector<long>{0, 0} << 0u;
        // An empty channel list reads as silence rather than failing.
        QTest::newRow("no channels") << "pulse" << std::vector<long>{} << 0u;
    }

    void levelOfChannels()
    {
        QFETCH(QString, scale);
        QFETCH(std::vector<long>, raw);
        QFETCH(uint, expected);
        QCOMPARE(scaleNamed(scale).levelOfChannels(raw), expected);
    }

    void scaledChannels_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<std::vector<long>>("raw");
        QTest::addColumn<uint>("level");
        QTest::addColumn<std::vector<long>>("expected");
        QTest::newRow("imbalance kept") << "pulse" << std::vector<long>{30000, 60000} << 40000u
                                        << std::vector<long>{20000, 40001};
        QTest::newRow("imbalance kept, three channels")
            << "pulse" << std::vector<long>{60000, 30000, 15000} << 65535u
            << std::vector<long>{65536, 32768, 16384};
        // With every channel at 0 there is no balance to keep, so each channel gets the level
        // itself.
        QTest::newRow("all at 0 get the level")
            << "pulse" << std::vector<long>{0, 0} << 30000u << std::vector<long>{30000, 30000};
        // A silent channel next to an audible one stays at 0 while the loudest takes the level.
        QTest::newRow("a silent channel stays silent")
            << "pulse" << std::vector<long>{0, 60000} << 30000u << std::vector<long>{0, 30000};
        QTest::newRow("to 0") << "pulse" << std::vector<long>{65536, 65536} << 0u
                              << std::vector<long>{0, 0};
        QTest::newRow("offset raw range")
            << "raw10to40" << std::vector<long>{25, 40} << 65535u << std::vector<long>{25, 40};
        // The positions are 1 and 0.5; level 26214 is position 0.4, so they become 0.4 and 0.2,
        // that is 10 + 0.4 * 30 = 22 and 10 + 0.2 * 30 = 16.
        QTest::newRow("offset raw range, ratio of the positions")
            << "raw10to40" << std::vector<long>{40, 25} << 26214u << std::vector<long>{22, 16};
        // Positions 1 and 0.2403 (-30 dB); half the level gives 0.4995 and 0.1210.
        QTest::newRow("large dB range")
            << "db-60to0" << std::vector<long>{100, 50} << 32768u << std::vector<long>{74, 32};
        // On the mute scale the muted step counts as silent, so two muted channels are treated
        // like all channels at 0.
        QTest::newRow("mute scale, muted channels get the level")
            << "db-mute" << std::vector<long>{0, 0} << 65535u << std::vector<long>{100, 100};
    }

    void scaledChannels()
    {
        QFETCH(QString, scale);
        QFETCH(std::vector<long>, raw);
        QFETCH(uint, level);
        QFETCH(std::vector<long>, expected);
        QCOMPARE(scaleNamed(scale).scaledChannels(raw, level), expected);
    }

    void chooseElement_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<bool>>("playback");
        QTest::addColumn<int>("expected");
        // chooseElement returns an index into the list, or -1 when no element has a playback
        // volume.
        QTest::newRow("Master") << QStringList{"Capture", "Master"} << QList<bool>{false, true}
                                << 1;
        QTest::newRow("Master before PCM")
            << QStringList{"PCM", "Master"} << QList<bool>{true, true} << 1;
        // An element without a playback volume is skipped even when its name ranks first.
        QTest::newRow("PCM when Master has no volume")
            << QStringList{"Master", "PCM"} << QList<bool>{false, true} << 1;
        QTest::newRow("Speaker before Headphone, whatever the card's order")
            << QStringList{"Headphone", "Speaker", "Mic"} << QList<bool>{true, true, false} << 1;
        QTest::newRow("Headphone")
            << QStringList{"Capture", "Headphone"} << QList<bool>{false, true} << 1;
        QTest::newRow("else the first with a volume")
            << QStringList{"Mic", "Front", "Surround"} << QList<bool>{false, true, true} << 1;
        // "Master Mono" is not taken as Master, so the fallback picks the first element with a
        // volume, index 0.
        QTest::newRow("names compare exactly")
            << QStringList{"Master Mono", "Line"} << QList<bool>{true, true} << 0;
        QTest::newRow("nothing to control")
            << QStringList{"Capture", "Mic"} << QList<bool>{false, false} << -1;
        QTest::newRow("no elements") << QStringList{} << QList<bool>{} << -1;
    }

    void chooseElement()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<bool>, playback);
        QFETCH(int, expected);
        std::vector<TAlsaDevice::ElementInfo> elements;
        // names and playback must be the same length; each pair becomes one element, in the card's
        // order.
        for (qsizetype i = 0; i < names.size(); ++i)
            elements.push_back({names[i].toStdString(), playback[i]});
        QCOMPARE(TAlsaDevice::chooseElement(elements), expected);
    }

private:
    void scaleColumn()
    {
        // One row per scale, named after the scale, filling the single column "scale" that the
        // shared test functions fetch.
        QTest::addColumn<QString>("scale");
        for (const QString& name : kAllScales)
            QTest::newRow(qPrintable(name)) << name;
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAlsaMapping)
#include "tst_alsamapping.moc"
