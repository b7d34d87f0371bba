// SPDX-License-Identifier: GPL-3.0-or-later
// The profile store's reading of a volume: the level a recall sets, the profile the volume
// is at, and the profiles after and before it in the file's order.

#include "settings/ProfileStore.h"

#include "settings/SettingsError.h"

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
    void refusedSaves_data();
    void refusedSaves();
    void everyProfileInTheFileIsAnEntry();
    void byteOrderMarkIsNoPartOfAName();

private:
    void writeProfiles(const QByteArray& lines);
    QString file() const { return FDir.filePath(QStringLiteral("kelvaro.ini")); }
    QByteArray bytes() const;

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

QByteArray TestProfileStore::bytes() const
{
    QFile in(file());
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

namespace {

// count names of ten characters, "N000000000" on: eleven bytes each in the classic list.
QByteArray tenCharacterNames(int count, int level = 100)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += QByteArray::number(i).rightJustified(9, '0').prepend('N') + '=' +
                 QByteArray::number(level) + '\n';
    return lines;
}

} // namespace

void TestProfileStore::refusedSaves_data()
{
    QTest::addColumn<QByteArray>("profiles");
    QTest::addColumn<QString>("name");
    // The reason of the refusal; none: the Save is done.
    QTest::addColumn<int>("reason");

    using Reason = EProfileNameError::Reason;
    const int done = -1;
    // 1,489 names of 11 bytes take 16,379 of the 16,382 bytes the list has for names.
    const QByteArray full = tenCharacterNames(1489);
    const QByteArray past = tenCharacterNames(1600);
    QTest::newRow("a name that fills the list") << full << "Abc" << done;
    QTest::newRow("one byte too long for it") << full << "Abcd" << int(Reason::NoRoom);
    QTest::newRow("a list already past the buffer") << past << "Evening" << int(Reason::NoRoom);
    QTest::newRow("a listed name, saved again") << past << "n000000007" << done;
    QTest::newRow("a name past the list, saved again") << past << "N000001550" << int(Reason::NoRoom);
    QTest::newRow("a name of a megabyte") << QByteArray() << QString(1 << 20, u'x')
                                          << int(Reason::NoRoom);
    QTest::newRow("empty") << QByteArray("Night=1000\n") << "" << int(Reason::Empty);
    QTest::newRow("blanks alone") << QByteArray("Night=1000\n") << " \t " << int(Reason::Empty);
    QTest::newRow("a byte order mark alone") << QByteArray() << QString(QChar(0xFEFF))
                                             << int(Reason::Empty);
    QTest::newRow("an equals sign") << QByteArray() << "a=b" << int(Reason::Unstorable);
}

void TestProfileStore::refusedSaves()
{
    QFETCH(QByteArray, profiles);
    QFETCH(QString, name);
    QFETCH(int, reason);

    writeProfiles(profiles);
    const QByteArray before = bytes();
    TProfileStore store(file());
    try {
        const QString stored = store.record(name, 4321);
        QVERIFY2(reason < 0, "saved");
        // What is saved can be found again: in the window's list and as an entry.
        QVERIFY(store.names().contains(stored, Qt::CaseInsensitive));
        QCOMPARE(store.recallLevel(name), std::optional<int>(4321));
    } catch (const EProfileNameError& e) {
        QVERIFY2(reason >= 0, e.what());
        QCOMPARE(int(e.reason()), reason);
        QCOMPARE(bytes(), before);
        // A message of a line or two, whatever the name's length.
        QVERIFY2(qstrlen(e.what()) < 400, e.what());
    }
    // The start's "Default" is written wherever the file puts it, as every start did.
    if (reason == int(EProfileNameError::Reason::NoRoom)) {
        QCOMPARE(store.record(QStringLiteral("Default"), 5, TProfileStore::Place::Anywhere),
                 QStringLiteral("Default"));
        QCOMPARE(store.recallLevel(QStringLiteral("Default")), std::optional<int>(5));
    }
}

void TestProfileStore::everyProfileInTheFileIsAnEntry()
{
    // Written by hand or by an earlier version: past the classic list, and one of a megabyte.
    const QByteArray huge(1 << 20, 'y');
    writeProfiles(tenCharacterNames(1600) + huge + "=777\n");
    TProfileStore store(file());
    QVERIFY(store.names().size() < 1600);
    const QList<TProfileStore::Entry> all = store.entries();
    QCOMPARE(all.size(), 1601);
    QCOMPARE(all[1599].name, QStringLiteral("N000001599"));
    QCOMPARE(all[1599].level, std::optional<int>(100));
    QCOMPARE(all.last().name.size(), huge.size());
    QCOMPARE(all.last().level, std::optional<int>(777));
    QVERIFY(TProfileStore::find(all, QString::fromLatin1(huge)));
    // And it can be removed.
    store.remove(QString::fromLatin1(huge));
    QCOMPARE(store.entries().size(), 1600);
    QVERIFY(!bytes().contains(huge.left(100)));
}

void TestProfileStore::byteOrderMarkIsNoPartOfAName()
{
    // The command line's and the session bus's decoding drop a leading U+FEFF: a name kept
    // with one could be listed but never named again.
    writeProfiles("");
    TProfileStore store(file());
    const QString bom = QString(QChar(0xFEFF)) + QStringLiteral("bom");
    QCOMPARE(store.record(bom, 1234), QStringLiteral("bom"));
    QCOMPARE(store.entries().size(), 1);
    QCOMPARE(store.entries()[0].name, QStringLiteral("bom"));
    QCOMPARE(store.names(), QStringList{QStringLiteral("bom")});
    QVERIFY(bytes().contains("\nbom=1234\n"));
    QCOMPARE(store.recallLevel(bom), std::optional<int>(1234));
    // Elsewhere in a name it is a character like any other.
    const QString inside = QStringLiteral("b") + QChar(0xFEFF) + QStringLiteral("om");
    QCOMPARE(store.record(inside, 1), inside);
}

QTEST_APPLESS_MAIN(TestProfileStore)
#include "tst_profilestore.moc"
