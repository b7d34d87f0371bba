// SPDX-License-Identifier: GPL-3.0-or-later
// The profile store's reading of a volume: the level a recall sets, the profile the volume
// is at, and the profiles after and before it in the file's order.

#include "settings/ProfileStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestProfileStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void walk_data();
    void walk();
    void recallLevel_data();
    void recallLevel();
    void readsNothingIntoTheFile();

private:
    void writeProfiles(const QByteArray& lines);
    QString file() const { return FDir.filePath(QStringLiteral("kelvaro.ini")); }

    QTemporaryDir FDir;
};

void TestProfileStore::init()
{
    QFile::remove(file());
}

void TestProfileStore::writeProfiles(const QByteArray& lines)
{
    QFile out(file());
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("[Window]\nTop=10\nLeft=10\n[Profile]\n" + lines + "[Other]\nNight=5\n");
}

void TestProfileStore::walk_data()
{
    QTest::addColumn<QByteArray>("profiles");
    QTest::addColumn<int>("volume");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("previous");

    const QByteArray three = "Default=3000\nNight=1000\nLoud=60000\n";
    QTest::newRow("at the first") << three << 3000 << "Default"
                                  << "Night"
                                  << "Loud";
    QTest::newRow("in the middle") << three << 1000 << "Night"
                                   << "Loud"
                                   << "Default";
    QTest::newRow("at the last") << three << 60000 << "Loud"
                                 << "Default"
                                 << "Night";
    QTest::newRow("at none") << three << 5 << ""
                             << "Night"
                             << "Loud";
    QTest::newRow("one level twice") << QByteArray("A=3000\nB=3000\nC=60000\n") << 3000 << "A"
                                     << "C"
                                     << "C";
    QTest::newRow("all of one level") << QByteArray("A=3000\nB=3000\n") << 3000 << "A"
                                      << "B"
                                      << "B";
    QTest::newRow("one profile, at it") << QByteArray("A=3000\n") << 3000 << "A"
                                        << "A"
                                        << "A";
    QTest::newRow("one profile, elsewhere") << QByteArray("A=3000\n") << 10 << ""
                                            << "A"
                                            << "A";
    QTest::newRow("no profile") << QByteArray() << 10 << ""
                                << ""
                                << "";
    // A value that is no number reads as 0 in the window, but it is no level to be at.
    QTest::newRow("no number") << QByteArray("A=loud\nB=2000\nC=0\n") << 0 << "C"
                               << "B"
                               << "B";
    QTest::newRow("only no number") << QByteArray("A=loud\n") << 0 << ""
                                    << ""
                                    << "";
    // Levels edited by hand beyond the range are where a recall clamps them.
    QTest::newRow("above the range") << QByteArray("Hi=70000\nLo=-5\n") << 65535 << "Hi"
                                     << "Lo"
                                     << "Lo";
    QTest::newRow("below the range") << QByteArray("Hi=70000\nLo=-5\nMid=100\n") << 0 << "Lo"
                                     << "Mid"
                                     << "Hi";
    QTest::newRow("hexadecimal") << QByteArray("A=$10\nB=20\n") << 16 << "A"
                                 << "B"
                                 << "B";
}

void TestProfileStore::walk()
{
    QFETCH(QByteArray, profiles);
    QFETCH(int, volume);
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, previous);

    writeProfiles(profiles);
    const TProfileStore store(file());
    QCOMPARE(store.profileAt(volume), current);
    QCOMPARE(store.neighbour(volume, 1), next);
    QCOMPARE(store.neighbour(volume, -1), previous);
}

void TestProfileStore::recallLevel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("level");

    QTest::newRow("as stored") << "Night" << true << 1000;
    QTest::newRow("other case") << "nIGHT" << true << 1000;
    QTest::newRow("blanks around") << "  Night\t" << true << 1000;
    QTest::newRow("zero") << "Silent" << true << 0;
    QTest::newRow("clamped high") << "Hi" << true << 65535;
    QTest::newRow("clamped low") << "Lo" << true << 0;
    QTest::newRow("unknown") << "Nite" << false << 0;
    QTest::newRow("no number") << "Broken" << false << 0;
    QTest::newRow("empty value") << "Empty" << false << 0;
    QTest::newRow("another section's key") << "Top" << false << 0;
}

void TestProfileStore::recallLevel()
{
    QFETCH(QString, name);
    QFETCH(bool, stored);
    QFETCH(int, level);

    writeProfiles("Night=1000\nSilent=0\nHi=70000\nLo=-5\nBroken=loud\nEmpty=\n");
    const std::optional<int> found = TProfileStore(file()).recallLevel(name);
    QCOMPARE(found.has_value(), stored);
    if (stored)
        QCOMPARE(*found, level);
}

void TestProfileStore::readsNothingIntoTheFile()
{
    writeProfiles("A=3000\nB=1000\n");
    QFile in(file());
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray before = in.readAll();
    in.close();
    const TProfileStore store(file());
    (void)store.neighbour(3000, 1);
    (void)store.profileAt(1000);
    (void)store.recallLevel(QStringLiteral("C"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), before);
    // And a missing file stays missing.
    QVERIFY(QFile::remove(file()));
    QCOMPARE(TProfileStore(file()).neighbour(0, 1), QString());
    QVERIFY(!QFile::exists(file()));
}

QTEST_APPLESS_MAIN(TestProfileStore)
#include "tst_profilestore.moc"
