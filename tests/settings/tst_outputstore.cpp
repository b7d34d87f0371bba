// SPDX-License-Identifier: GPL-3.0-or-later
// The hearing guard's sections of the settings file: "[Output <name>]" with "Limit=", read from
// files as users and other programs leave them, written beside the profiles and the window's
// position without touching them.

#include "settings/OutputStore.h"
#include "settings/ProfileStore.h"
#include "settings/SettingsError.h"
#include "settings/WindowPosition.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

using Entries = QList<std::pair<QString, int>>; // -1: no limit

// A name with colons, dots and hyphens, checked to pass through a section header and back
// unchanged.
const QString kHeadphones =
    QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo:analog-output-headphones");

// True only if the file opened and every byte was written, so callers can wrap it in QVERIFY.
bool putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Returns "<missing>" for a file that can't be opened, so a missing file compares unequal to an
// empty one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Flattens entries to (name, limit) pairs, with -1 for no limit, so a whole list compares in one
// QCOMPARE, order included.
Entries listed(const QList<TOutputStore::Entry>& entries)
{
    Entries out;
    for (const TOutputStore::Entry& e : entries)
        out.append({e.name, e.limit ? int(*e.limit) : -1});
    return out;
}

} // namespace

class TestOutputStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void reads_data();
    void reads();
    void writeLeavesTheRestAsItWas_data();
    void writeLeavesTheRestAsItWas();
    void twoOutputsKeptApart();
    void nameTheFileCannotHoldWritesNothing();
    void unreadableFileHasNoLimit();

private:
    // Replaced in init, which Qt Test calls before each test function and each data row, so every
    // row starts in a new, empty folder and the previous one is deleted.
    std::unique_ptr<QTemporaryDir> FDir;
    QString FPath;
};

void TestOutputStore::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    FPath = FDir->filePath(QStringLiteral("kelvaro.ini"));
}

// Rows show that reading is lenient. A limit that is unparsable or missing gives an entry with no
// limit, and out-of-range values clamp to 0..65535. Hex and any letter case are read, while a
// section without a name or without a closing bracket gives no entry.
void TestOutputStore::reads_data()
{
    QTest::addColumn<QByteArray>("file"); // "<none>": no file
    QTest::addColumn<Entries>("entries");

    QTest::newRow("no file") << QByteArray("<none>") << Entries{};
    QTest::newRow("profiles and window only")
        << QByteArray("[Profile]\nNight=3000\n[Window]\nTop=5\n") << Entries{};
    QTest::newRow("one output") << QByteArray("[Profile]\nNight=3000\n[Output a]\nLimit=30000\n")
                                << Entries{{"a", 30000}};
    QTest::newRow("a port's name")
        << ("[Output " + kHeadphones.toUtf8() + "]\r\nLimit=45000\r\n")
        << Entries{{kHeadphones, 45000}};
    QTest::newRow("no number") << QByteArray("[Output a]\nLimit=loud\n") << Entries{{"a", -1}};
    QTest::newRow("no key") << QByteArray("[Output a]\nSafeLevel=3\n") << Entries{{"a", -1}};
    QTest::newRow("above the range") << QByteArray("[Output a]\nLimit=70000\n")
                                     << Entries{{"a", 65535}};
    QTest::newRow("below the range") << QByteArray("[Output a]\nLimit=-5\n") << Entries{{"a", 0}};
    QTest::newRow("hexadecimal") << QByteArray("[Output a]\nLimit=0x7530\n")
                                 << Entries{{"a", 30000}};
    QTest::newRow("letter case of the section")
        << QByteArray("[OUTPUT a]\nlimit=100\n") << Entries{{"a", 100}};
    // Only the first section of a name counts, as everywhere in the file.
    QTest::newRow("twice") << QByteArray("[Output a]\nLimit=1\n[Output b]\nLimit=2\n[Output "
                                         "a]\nLimit=3\n")
                           << Entries{{"a", 1}, {"b", 2}};
    // A blank name and no name at all are both skipped, not read as an output with an empty name.
    QTest::newRow("no name") << QByteArray("[Output ]\nLimit=1\n[Output]\nLimit=2\n")
                             << Entries{};
    QTest::newRow("broken header") << QByteArray("[Output a\nLimit=1\n") << Entries{};
    // A profile's name is a key of [Profile], never an output.
    QTest::newRow("profile named like an output")
        << QByteArray("[Profile]\nOutput a=3000\n") << Entries{};
    // A control byte, a line with no key and a line with no equals sign around the section don't
    // stop Limit=7 from being read.
    QTest::newRow("junk lines around") << QByteArray("\x01junk\n[Output a]\n=\nLimit=7\nx\n")
                                       << Entries{{"a", 7}};
}

// Besides entries(), each listed name is looked up through limit(), and an unknown name must give
// no limit. The file must end byte for byte as written, or still missing, so reading never creates
// or rewrites it.
void TestOutputStore::reads()
{
    QFETCH(QByteArray, file);
    QFETCH(Entries, entries);
    if (file != "<none>")
        QVERIFY(putFile(FPath, file));
    const TOutputStore store(FPath);
    QCOMPARE(listed(store.entries()), entries);
    // -1 is the no-limit marker that listed sets.
    for (const auto& [name, limit] : entries)
        QCOMPARE(store.limit(name),
                 limit < 0 ? std::nullopt : std::optional<uint16_t>(uint16_t(limit)));
    QCOMPARE(store.limit(QStringLiteral("nowhere")), std::nullopt);
    QCOMPARE(fileBytes(FPath), file == "<none>" ? QByteArray("<missing>") : file);
}

void TestOutputStore::writeLeavesTheRestAsItWas_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("no file") << QByteArray();
    QTest::newRow("profiles and window")
        << QByteArray("; mine\n[Profile]\nNight=3000\nDefault=20000\n[Window]\nTop=5\nLeft=7\n");
    QTest::newRow("CRLF, no final line end")
        << QByteArray("[Profile]\r\nNight=3000\r\n[Window]\r\nTop=5");
    QTest::newRow("BOM") << QByteArray("\xef\xbb\xbf[Profile]\nNight=3000\n");
}

// For each starting file, the limit is set, changed and cleared in turn. The old bytes must stay a
// prefix throughout, and the profile store must read the same names and levels as before.
void TestOutputStore::writeLeavesTheRestAsItWas()
{
    QFETCH(QByteArray, file);
    if (!file.isEmpty())
        QVERIFY(putFile(FPath, file));
    // Taken before the output store first writes, as the baseline for the check after it.
    const auto profilesBefore = TProfileStore(FPath).entries();
    TOutputStore store(FPath);
    store.setLimit(kHeadphones, 40000);
    QCOMPARE(store.limit(kHeadphones), std::optional<uint16_t>(40000));
    // Added after what was there, which stays byte for byte.
    QVERIFY(fileBytes(FPath).startsWith(file));
    const auto profilesAfter = TProfileStore(FPath).entries();
    QCOMPARE(profilesAfter.size(), profilesBefore.size());
    for (qsizetype i = 0; i < profilesAfter.size(); ++i) {
        QCOMPARE(profilesAfter[i].name, profilesBefore[i].name);
        QCOMPARE(profilesAfter[i].level, profilesBefore[i].level);
    }
    store.setLimit(kHeadphones, 1000);
    QCOMPARE(store.limit(kHeadphones), std::optional<uint16_t>(1000));
    // nullopt clears the limit rather than storing a value.
    store.setLimit(kHeadphones, std::nullopt);
    QCOMPARE(store.limit(kHeadphones), std::nullopt);
    QVERIFY(fileBytes(FPath).startsWith(file));
    // Only the file itself in its folder: the atomic update left nothing beside it.
    QCOMPARE(QDir(FDir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("kelvaro.ini")});
}

// Changing the speakers' limit keeps it first in entries(), ahead of the headphones written later.
// The safe level set for one output must not show for the other.
void TestOutputStore::twoOutputsKeptApart()
{
    TOutputStore store(FPath);
    store.setLimit(QStringLiteral("speakers"), 50000);
    store.setLimit(kHeadphones, 20000);
    store.setLimit(QStringLiteral("speakers"), 51000);
    QCOMPARE(listed(store.entries()), (Entries{{"speakers", 51000}, {kHeadphones, 20000}}));
    store.setSafeLevel(kHeadphones, 9000);
    QCOMPARE(store.safeLevel(kHeadphones), std::optional<uint16_t>(9000));
    QCOMPARE(store.safeLevel(QStringLiteral("speakers")), std::nullopt);
    store.setLimit(kHeadphones, std::nullopt);
    QCOMPARE(store.limit(QStringLiteral("speakers")), std::optional<uint16_t>(51000));
    QCOMPARE(store.limit(kHeadphones), std::nullopt);
    // The safe level stays when the limit goes, and reads from the same section.
    QCOMPARE(store.safeLevel(kHeadphones), std::optional<uint16_t>(9000));
    QCOMPARE(store.entries().at(1).safeLevel, std::optional<uint16_t>(9000));
}

// ']' would end the header and a line break would split it, so setLimit must throw
// ESettingsValueError and leave the file as it was, for each of the two names.
void TestOutputStore::nameTheFileCannotHoldWritesNothing()
{
    const QByteArray file = "[Profile]\nNight=3000\n";
    QVERIFY(putFile(FPath, file));
    TOutputStore store(FPath);
    for (const QString& name : {QStringLiteral("a]b"), QStringLiteral("a\nb")}) {
        bool refused = false;
        try {
            store.setLimit(name, 100);
        } catch (const ESettingsValueError&) {
            refused = true;
        }
        QVERIFY2(refused, qPrintable(name));
        QCOMPARE(fileBytes(FPath), file);
    }
}

void TestOutputStore::unreadableFileHasNoLimit()
{
    // A process with effective user 0 is not stopped by the file's permissions, so the unreadable
    // case can't be made.
    if (::geteuid() == 0)
        QSKIP("root reads every file");
    QVERIFY(putFile(FPath, "[Output a]\nLimit=30000\n"));
    // With no permission bits at all, opening for reading fails, and the store must then report no
    // limit and no entries.
    QVERIFY(QFile::setPermissions(FPath, QFileDevice::Permissions{}));
    const TOutputStore store(FPath);
    QCOMPARE(store.limit(QStringLiteral("a")), std::nullopt);
    QVERIFY(store.entries().isEmpty());
    // Gives the owner read and write back once the checks pass.
    QVERIFY(QFile::setPermissions(FPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

QTEST_GUILESS_MAIN(TestOutputStore)
#include "tst_outputstore.moc"
