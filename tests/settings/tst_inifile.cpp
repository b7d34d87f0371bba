// SPDX-License-Identifier: GPL-3.0-or-later

#include "FileChecks.h"

#include "settings/IniFile.h"
#include "settings/IniText.h"
#include "settings/IntConversion.h"
#include "settings/SettingsError.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Edit = QPair<QByteArray, QByteArray>;

// Tests the TIniFile settings reader and writer, the TIniText and TIniText::Section helpers it is
// measured against, and ESettingsWriteError. Each data row puts fixture bytes from
// SETTINGS_FIXTURES at kelvaro.ini in a fresh temporary folder with putFile. It then reads or
// writes through TIniFile and compares the whole file byte for byte with an expectation that
// edited() builds from the same fixture, so any stray change to line ends, blanks or spelling
// fails. Write tests also check the inode, the folder's other entries, mode and owner, and
// symbolic links. fileBytes gives "<missing>" for an unreadable file, so a comparison against real
// bytes fails visibly instead of matching an empty array.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// A missing fixture stops the whole run with qFatal rather than letting the "<missing>" marker
// become a row's expected bytes.
QByteArray fixtureBytes(const QString& name)
{
    const QByteArray bytes = fileBytes(QStringLiteral(SETTINGS_FIXTURES "/") + name);
    if (bytes == "<missing>")
        qFatal("fixture %s is missing", qPrintable(name));
    return bytes;
}

// A failed QVERIFY or QCOMPARE here marks the test failed but returns only from putFile, so the
// caller goes on and its later checks fail too; comparing the written count with the size rejects
// a short write.
void putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// base with each edit applied: "from" must occur exactly once; an empty "from" appends.
QByteArray edited(QByteArray base, const QList<Edit>& edits)
{
    for (const Edit& e : edits) {
        // An empty "from" appends, as {"", "[Extra]\nKey=1\n"} adds a section at the very end of
        // the file.
        if (e.first.isEmpty()) {
            base += e.second;
            continue;
        }
        // Requiring exactly one occurrence keeps each edit unambiguous; a missing or repeated
        // "from" yields a marker string that can never equal real file bytes, so the row fails and
        // names the text instead of editing the wrong line.
        if (base.count(e.first) != 1)
            return "<edit does not apply: " + e.first + '>';
        // replace changes every occurrence, but the count check above guarantees there is only
        // one.
        base.replace(e.first, e.second);
    }
    return base;
}

// Names are "N" plus eight zero-padded digits, e.g. numbered(2) is N00000001, N00000002: nine
// bytes each, ten with a terminating zero, which the keyListBuffer rows count on.
QStringList numbered(int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(QStringLiteral("N%1").arg(i, 8, 10, QLatin1Char('0')));
    return names;
}

} // namespace

// QtTest runs the private slots in declaration order and feeds each _data slot's rows to the slot
// of the same name without the suffix.
class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void spliceAsTheLines_data();
    void spliceAsTheLines();
    void sectionAsTheLines_data();
    void sectionAsTheLines();
    void readSection_data();
    void readSection();
    void keyListBuffer_data();
    void keyListBuffer();
    void valueBuffer_data();
    void valueBuffer();
    void unstorableWriteIsRefused_data();
    void unstorableWriteIsRefused();
    void deleteOnMissingFileCreatesNothing();
    void creatingTouchesNoFile();
    void errorText_data();
    void errorText();
    void permissionsKept_data();
    void permissionsKept();
    void newFileFollowsUmask_data();
    void newFileFollowsUmask();
    void symlinkStaysALink();
};

// Sections and keys match without regard to case or surrounding blanks. ReadInteger accepts
// decimal with a sign and hex after 0x, 0X, $ or x. Empty text, trailing letters or more than 32
// bits fall back to 4242. Hex is taken as a 32-bit pattern, so "0x80000000" gives -2147483648,
// while decimal "2147483648" overflows and gives the default.
void TestIniFile::reads_data()
{
    QTest::addColumn<QString>("fixture"); // empty: no file
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text"); // ReadString with default "<default>"
    QTest::addColumn<int>("number");   // ReadInteger with default 4242

    const QString d = QStringLiteral("<default>");
    QTest::newRow("section and key in other case") << "mixed.ini"
                                                   << "PROFILE"
                                                   << "DEFAULT"
                                                   << "65535" << 65535;
    QTest::newRow("key in mixed case") << "mixed.ini"
                                       << "Profile"
                                       << "night"
                                       << "3000" << 3000;
    QTest::newRow("blanks around name and value") << "mixed.ini"
                                                  << "profile"
                                                  << "Late"
                                                  << "1200" << 1200;
    QTest::newRow("header with blanks, 0x64") << "mixed.ini"
                                              << "Window"
                                              << "Top"
                                              << "0x64" << 100;
    QTest::newRow("abc gives the default") << "mixed.ini"
                                           << "Window"
                                           << "Left"
                                           << "abc" << 4242;
    QTest::newRow("unknown section read") << "mixed.ini"
                                          << "colours"
                                          << "background"
                                          << "#ffffff" << 4242;
    QTest::newRow("missing key") << "mixed.ini"
                                 << "Window"
                                 << "Width" << d << 4242;
    QTest::newRow("missing section") << "mixed.ini"
                                     << "Nowhere"
                                     << "Top" << d << 4242;
    // An empty fixture puts no file at all, so both reads must give their defaults.
    QTest::newRow("missing file") << ""
                                  << "Window"
                                  << "Top" << d << 4242;
    QTest::newRow("empty file") << "empty.ini"
                                << "Window"
                                << "Top" << d << 4242;
    QTest::newRow("CRLF value") << "crlf.ini"
                                << "Window"
                                << "Top"
                                << "108" << 108;
    QTest::newRow("CRLF negative") << "crlf.ini"
                                   << "window"
                                   << "left"
                                   << "-1280" << -1280;
    QTest::newRow("CRLF last section") << "crlf.ini"
                                       << "Profile"
                                       << "Default"
                                       << "65535" << 65535;
    // A key standing before any section header belongs to no section, so even the empty section
    // name does not find it.
    QTest::newRow("key before any section") << "oddities.ini"
                                            << ""
                                            << "Orphan" << d << 4242;
    QTest::newRow("line without = and first duplicate") << "oddities.ini"
                                                        << "Window"
                                                        << "Top"
                                                        << "12" << 12;
    QTest::newRow("comment is no key, quotes dropped") << "oddities.ini"
                                                       << "Window"
                                                       << "Left"
                                                       << "33" << 33;
    QTest::newRow("first of duplicate keys") << "oddities.ini"
                                             << "Profile"
                                             << "Night"
                                             << "3000" << 3000;
    QTest::newRow("byte order mark") << "bom.ini"
                                     << "Window"
                                     << "Top"
                                     << "7" << 7;
    QTest::newRow("no final line end") << "noeol.ini"
                                       << "Window"
                                       << "Top"
                                       << "1" << 1;
    QTest::newRow("0X upper case") << "values.ini"
                                   << "Values"
                                   << "upper"
                                   << "0X1f" << 31;
    QTest::newRow("$ prefix") << "values.ini"
                              << "Values"
                              << "dollar"
                              << "$10" << 16;
    QTest::newRow("x prefix") << "values.ini"
                              << "Values"
                              << "xprefix"
                              << "x10" << 16;
    QTest::newRow("plus sign") << "values.ini"
                               << "Values"
                               << "plus"
                               << "+5" << 5;
    QTest::newRow("empty value") << "values.ini"
                                 << "Values"
                                 << "empty"
                                 << "" << 4242;
    QTest::newRow("blank value") << "values.ini"
                                 << "Values"
                                 << "blanks"
                                 << "" << 4242;
    QTest::newRow("0x alone") << "values.ini"
                              << "Values"
                              << "zerox"
                              << "0x" << 4242;
    QTest::newRow("0x then a sign") << "values.ini"
                                    << "Values"
                                    << "zeroxsign"
                                    << "0x-5" << 4242;
    QTest::newRow("letters") << "values.ini"
                             << "Values"
                             << "text"
                             << "abc" << 4242;
    QTest::newRow("trailing letters") << "values.ini"
                                      << "Values"
                                      << "trailing"
                                      << "12a" << 4242;
    QTest::newRow("above 32 bits") << "values.ini"
                                   << "Values"
                                   << "big"
                                   << "2147483648" << 4242;
    QTest::newRow("lowest 32-bit") << "values.ini"
                                   << "Values"
                                   << "min"
                                   << "-2147483648" << int(-2147483648LL);
    QTest::newRow("0x80000000 negative") << "values.ini"
                                         << "Values"
                                         << "hexmin"
                                         << "0x80000000" << int(-2147483648LL);
    QTest::newRow("nine hex digits") << "values.ini"
                                     << "Values"
                                     << "hex9"
                                     << "0x123456789" << 4242;
    QTest::newRow("single quotes dropped") << "values.ini"
                                           << "Values"
                                           << "quoted"
                                           << "-7" << -7;
}

// The ReadString and ReadInteger answers for the same key must agree with each row.
void TestIniFile::reads()
{
    QFETCH(QString, fixture);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(int, number);

    // Every row gets its own folder, removed with its contents when dir goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    if (!fixture.isEmpty())
        putFile(path, fixtureBytes(fixture));

    const TIniFile ini(path);
    QCOMPARE(ini.ReadString(section, key, QStringLiteral("<default>")), text);
    QCOMPARE(ini.ReadInteger(section, key, 4242), number);
    // Comparing the bytes again after both reads proves that reading neither rewrote nor
    // reformatted the file.
    if (!fixture.isEmpty())
        QCOMPARE(fileBytes(path), fixtureBytes(fixture)); // reading changes nothing
}

// Each row applies its operations in order and expects bytes that keep the file's own style. A
// changed line keeps its line end, the blanks before its value and the existing spelling of the
// key. A new key follows its section's last entry. A missing section is appended, and a new file
// gets LF ends.
void TestIniFile::writes_data()
{
    QTest::addColumn<QString>("fixture"); // empty: no file at first
    QTest::addColumn<QStringList>("ops"); // "W|section|key|value" or "D|section|key"
    QTest::addColumn<QByteArray>("expected");

    const QByteArray mixed = fixtureBytes("mixed.ini");
    const QByteArray crlf = fixtureBytes("crlf.ini");
    const QByteArray odd = fixtureBytes("oddities.ini");
    const QByteArray noeol = fixtureBytes("noeol.ini");
    const QByteArray sparse = fixtureBytes("sparse.ini");
    const QByteArray mixedEnds = fixtureBytes("mixedends.ini");

    QTest::newRow("in place keeps a line's own end in a file of mixed ends")
        << "mixedends.ini" << QStringList{"W|Profile|default|10"}
        << edited(mixedEnds, {{"Default=1\r\n", "Default=10\r\n"}});
    // The lower-case argument matches the file's upper-case non-ASCII key; only the value changes,
    // and the key keeps the file's spelling.
    QTest::newRow("non-ASCII key in other case, in place")
        << "mixedends.ini" << QStringList{"W|profile|\u00e4RGER|30"}
        << edited(mixedEnds, {{"\xc3\x84rger=3\r\n", "\xc3\x84rger=30\r\n"}});
    // Per the row's name, the added line takes the end of the file's first line rather than of its
    // neighbour.
    QTest::newRow("new key in a file of mixed ends takes the first line's end")
        << "mixedends.ini" << QStringList{"W|Window|Left|5"}
        << edited(mixedEnds, {{"Top=4\n", "Top=4\nLeft=5\n"}});
    QTest::newRow("in place, key in other case")
        << "mixed.ini" << QStringList{"W|Profile|NIGHT|2500"}
        << edited(mixed, {{"NiGhT=3000\n", "NiGhT=2500\n"}});
    // Blanks before the value survive, while the trailing blanks after the old value are dropped
    // with it.
    QTest::newRow("in place keeps the blanks before the value")
        << "mixed.ini" << QStringList{"W|PROFILE|default|100"}
        << edited(mixed, {{"  Default = 65535  \n", "  Default = 100\n"}});
    QTest::newRow("header with blanks matched") << "mixed.ini" << QStringList{"W|window|TOP|108"}
                                                << edited(mixed, {{"Top=0x64\n", "Top=108\n"}});
    QTest::newRow("new key after its section's last entry")
        << "mixed.ini" << QStringList{"W|Profile|Dawn|800"}
        << edited(mixed, {{"Late =   1200\n", "Late =   1200\nDawn=800\n"}});
    QTest::newRow("missing section appended")
        << "mixed.ini" << QStringList{"W|Extra|Key|1"} << edited(mixed, {{"", "[Extra]\nKey=1\n"}});
    // The second write, in other case, finds the line the first one changed, so one line remains
    // with the last value.
    QTest::newRow("key written twice")
        << "mixed.ini" << QStringList{"W|Window|Left|10", "W|WINDOW|left|-20"}
        << edited(mixed, {{"Left=abc\n", "Left=-20\n"}});
    QTest::newRow("negative coordinates")
        << "crlf.ini" << QStringList{"W|Window|Top|-1080", "W|Window|Left|-1920"}
        << edited(crlf, {{"Top=108\r\n", "Top=-1080\r\n"}, {"Left=-1280\r\n", "Left=-1920\r\n"}});
    QTest::newRow("CRLF for added lines")
        << "crlf.ini" << QStringList{"W|Profile|Night|3000", "W|New|A|1"}
        << edited(crlf, {{"Default=65535\r\n", "Default=65535\r\nNight=3000\r\n"},
                         {"", "[New]\r\nA=1\r\n"}});
    QTest::newRow("new file, LF")
        << "" << QStringList{"W|Window|Top|-5", "W|Window|Left|10", "W|Profile|Default|65535"}
        << QByteArray("[Window]\nTop=-5\nLeft=10\n[Profile]\nDefault=65535\n");
    QTest::newRow("empty file") << "empty.ini" << QStringList{"W|Window|Top|1"}
                                << QByteArray("[Window]\nTop=1\n");
    // The last line gets a line end before the new key is added after it.
    QTest::newRow("no final line end, same section")
        << "noeol.ini" << QStringList{"W|Window|Left|3"} << QByteArray("[Window]\nTop=1\nLeft=3\n");
    QTest::newRow("no final line end, new section")
        << "noeol.ini" << QStringList{"W|Other|K|1"}
        << QByteArray("[Window]\nTop=1\n[Other]\nK=1\n");
    QTest::newRow("section without entries")
        << "sparse.ini" << QStringList{"W|Profile|Night|3000"}
        << edited(sparse, {{"[Profile]\n", "[Profile]\nNight=3000\n"}});
    // Section and key are trimmed, but the value is stored with its leading blanks; writes() then
    // expects it read back trimmed.
    QTest::newRow("names trimmed, value as given")
        << "sparse.ini" << QStringList{"W| Profile | Late Night |  42"}
        << edited(sparse, {{"[Profile]\n", "[Profile]\nLate Night=  42\n"}});
    QTest::newRow("empty key name") << "sparse.ini" << QStringList{"W|Profile||7"}
                                    << edited(sparse, {{"[Profile]\n", "[Profile]\n=7\n"}});
    QTest::newRow("first duplicate key of first duplicate section")
        << "oddities.ini" << QStringList{"W|WINDOW|top|13"}
        << edited(odd, {{"Top=12\n", "Top=13\n"}});
    QTest::newRow("new key in the first of duplicate sections")
        << "oddities.ini" << QStringList{"W|Window|Width|300"}
        << edited(odd, {{"Left=44\n", "Left=44\nWidth=300\n"}});
    QTest::newRow("byte order mark kept") << "bom.ini" << QStringList{"W|Window|Top|8"}
                                          << QByteArray("\xEF\xBB\xBF[Window]\nTop=8\n");
    // Expecting the fixture unchanged also makes writes() require the same inode, so an unchanged
    // value must not even replace the file.
    QTest::newRow("same value rewrites nothing")
        << "crlf.ini" << QStringList{"W|window|top|108"} << crlf;
    QTest::newRow("delete removes only the line")
        << "mixed.ini" << QStringList{"D|profile|night"} << edited(mixed, {{"NiGhT=3000\n", ""}});
    QTest::newRow("delete removes every duplicate")
        << "oddities.ini" << QStringList{"D|Profile|NIGHT"}
        << edited(odd, {{"Night=3000\nNight=4000\n", ""}});
    // None of the three deletes finds a line, so the bytes and the inode must stay as they were.
    QTest::newRow("delete of missing key or section")
        << "mixed.ini" << QStringList{"D|Profile|Nobody", "D|Nosuch|Top", "D|Profile|quiet hours"}
        << mixed;
    // Deleting the only key leaves the header with its own line end.
    QTest::newRow("delete the last line")
        << "noeol.ini" << QStringList{"D|Window|Top"} << QByteArray("[Window]\n");
    QTest::newRow("delete CRLF line")
        << "crlf.ini" << QStringList{"D|Window|Top"} << edited(crlf, {{"Top=108\r\n", ""}});
    QTest::newRow("delete, then write again")
        << "crlf.ini" << QStringList{"D|Profile|Default", "W|Profile|Default|1"}
        << edited(crlf, {{"Default=65535\r\n", "Default=1\r\n"}});
}

void TestIniFile::writes()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, ops);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    QByteArray original;
    if (!fixture.isEmpty()) {
        original = fixtureBytes(fixture);
        putFile(path, original);
    }
    // statOf gives inode 0 when there is no file yet.
    const ino_t inodeBefore = statOf(path).st_ino;

    // Keyed by the trimmed, lower-cased "section|key", so "W|Window|Left|10" then
    // "W|WINDOW|left|-20" collapse into one entry holding the later operation.
    QHash<QString, QStringList> last; // the last operation on each key
    {
        // ini is destroyed when the block ends, before any of the checks below look at the file.
        TIniFile ini(path);
        for (const QString& op : ops) {
            const QStringList f = op.split(u'|');
            if (f[0] == u'W')
                ini.WriteString(f[1], f[2], f[3]);
            else
                ini.DeleteKey(f[1], f[2]);
            // insert replaces an earlier operation on the same key, so only the last one is
            // checked.
            last.insert((f[1].trimmed() + u'|' + f[2].trimmed()).toLower(), f);
        }
    }

    QCOMPARE(fileBytes(path), expected);
    // Bytes equal to the fixture mean the file must also be the same inode, not a copy that
    // replaced it.
    if (!fixture.isEmpty() && expected == original)
        QCOMPARE(statOf(path).st_ino, inodeBefore);                            // not even rewritten
    // The folder must hold only the settings file, so nothing temporary from a write is left
    // behind.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("kelvaro.ini")}); // no temporaries

    // A fresh reader proves the result is what a later run of the program would see.
    const TIniFile ini(path);
    for (const QStringList& f : std::as_const(last)) {
        if (f[0] == u'D') {
            QCOMPARE(ini.ReadString(f[1], f[2], QStringLiteral("<gone>")),
                     QStringLiteral("<gone>"));
            continue;
        }
        // ReadString trims, so a value written as "  42" reads back as "42".
        QCOMPARE(ini.ReadString(f[1], f[2], QString()), f[3].trimmed());
        int n = 0;
        // ReadInteger is checked only for values TryStrToInt accepts; for the rest, the default or
        // a fallback is not defined by this row.
        if (TryStrToInt(f[3].trimmed(), n))
            QCOMPARE(ini.ReadInteger(f[1], f[2], 4242), n);
    }
}

void TestIniFile::spliceAsTheLines_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("present key") << "Profile"
                                 << "Default"
                                 << "7";
    QTest::newRow("present key, other case and blanks") << " PROFILE "
                                                        << " default"
                                                        << "8";
    QTest::newRow("key that is not there") << "Profile"
                                           << "Dawn"
                                           << "9";
    QTest::newRow("second section") << "Window"
                                    << "Left"
                                    << "-20";
    QTest::newRow("missing section") << "Extra"
                                     << "Key"
                                     << "1";
    QTest::newRow("non-ASCII names") << "profile"
                                     << "\u00e4RGER"
                                     << "30";
    QTest::newRow("value with blanks and quotes") << "Window"
                                                  << "Top"
                                                  << " \"5\" ";
    QTest::newRow("empty value") << "Window"
                                 << "Top"
                                 << "";
}

// The one edit of a Save, spliced in the bytes, gives what the text held as lines gives, on
// every fixture: line ends, a last line without one, a byte order mark, sections repeated.
void TestIniFile::spliceAsTheLines()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    // Every row must be storable; withValue's result for text it cannot store is not what this
    // test compares.
    QVERIFY(TIniText::canStore(section, key, value));
    // All fixture files take part, so each new fixture is covered without touching this test.
    QStringList fixtures = QDir(QStringLiteral(SETTINGS_FIXTURES)).entryList(QDir::Files);
    QVERIFY(!fixtures.isEmpty());
    QList<QByteArray> files;
    for (const QString& name : fixtures)
        files.append(fixtureBytes(name));
    // Two extra inputs without a fixture: no bytes at all, and a last line ending in a bare CR.
    fixtures << QStringLiteral("(no file)") << QStringLiteral("(ends in CR)");
    files << QByteArray() << QByteArray("[Profile]\r\nDefault=1\r");
    for (qsizetype i = 0; i < files.size(); ++i) {
        // The line-based model, parsed, set and turned back into bytes, is the reference the byte
        // splice must equal exactly.
        TIniText lines(files[i]);
        lines.setValue(section, key, value);
        QVERIFY2(TIniText::withValue(files[i], section, key, value) == lines.bytes(),
                 qPrintable(fixtures[i]));
    }
}

void TestIniFile::sectionAsTheLines_data()
{
    QTest::addColumn<QString>("section");
    QTest::newRow("profiles") << "Profile";
    QTest::newRow("other case and blanks") << " WINDOW ";
    QTest::newRow("non-ASCII folding") << "Fold";
    QTest::newRow("missing section") << "Extra";
}

// A read's one pass over a section finds what the text held as lines finds, on every fixture:
// the keys in order, each key's value (its first line, as any spelling of its name finds it),
// and for every line the first line of its name, names folded as Qt compares them (the Kelvin
// sign is a "k", the long s an "s").
void TestIniFile::sectionAsTheLines()
{
    QFETCH(QString, section);
    QStringList fixtures = QDir(QStringLiteral(SETTINGS_FIXTURES)).entryList(QDir::Files);
    QVERIFY(!fixtures.isEmpty());
    QList<QByteArray> files;
    for (const QString& name : fixtures)
        files.append(fixtureBytes(name));
    fixtures << QStringLiteral("(folding)");
    // The second [Fold], after [Window], checks that a repeated section is searched too and that
    // its k=8 counts as a duplicate of the earlier names.
    files << QStringLiteral("[Fold]\nK=1\n\u212a=2\nk=3\n\u017f=4\nS=5\n\u00c4=6\n\u00e4=7\n"
                            "[Window]\nTop=9\n[Fold]\nk=8\n")
                 .toUtf8();
    for (qsizetype f = 0; f < files.size(); ++f) {
        const TIniText lines(files[f]);
        // The section is parsed once from the raw bytes; names, find, value and firstLines all
        // answer from that one pass.
        const TIniText::Section one(files[f], section);
        const QStringList keys = lines.keys(section);
        QVERIFY2(one.names() == keys, qPrintable(fixtures[f]));
        // For each entry index, firstLines gives the index of the first entry whose name folds to
        // the same as that entry's name.
        const std::vector<qsizetype> first = one.firstLines(one.size());
        QCOMPARE(qsizetype(first.size()), keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QString at = fixtures[f] + u':' + keys[i];
            // The entry's own spelling and its upper- and lower-case forms must agree between find
            // and value on whether the key exists and what it holds.
            for (const QString& spelling : {keys[i], keys[i].toUpper(), keys[i].toLower()}) {
                const qsizetype found = one.find(spelling);
                const std::optional<QString> value = lines.value(section, spelling);
                QVERIFY2((found >= 0) == value.has_value(), qPrintable(at));
                if (found >= 0)
                    QVERIFY2(one.value(found) == *value, qPrintable(at));
            }
            // An entry's first line is what find returns for its name, i.e. the earliest entry
            // that folds equal, e.g. every "k" spelling in the folding text points at K=1.
            QVERIFY2(first[size_t(i)] == one.find(keys[i]), qPrintable(at));
        }
    }
}

void TestIniFile::readSection_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("file order, names trimmed")
        << "mixed.ini"
        << "PROFILE" << QStringList{"Default", "NiGhT", "Late"};
    QTest::newRow("comments and lines without = skipped, duplicates listed")
        << "oddities.ini"
        << "window" << QStringList{"Top", "Top", "Left", "Left"};
    QTest::newRow("duplicate keys") << "oddities.ini"
                                    << "Profile" << QStringList{"Night", "Night"};
    QTest::newRow("CRLF") << "crlf.ini"
                          << "Window" << QStringList{"Top", "Left"};
    QTest::newRow("section without keys") << "sparse.ini"
                                          << "Profile" << QStringList{};
    QTest::newRow("missing section") << "mixed.ini"
                                     << "Nowhere" << QStringList{};
    QTest::newRow("missing file") << ""
                                  << "Profile" << QStringList{};
}

void TestIniFile::readSection()
{
    QFETCH(QString, fixture);
    QFETCH(QString, section);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    if (!fixture.isEmpty())
        putFile(path, fixtureBytes(fixture));
    // The list starts with a stale entry, so each row also shows that ReadSection clears it, even
    // when nothing is found.
    QStringList keys{QStringLiteral("stale entry")};
    TIniFile(path).ReadSection(section, keys);
    QCOMPARE(keys, expected);
}

void TestIniFile::keyListBuffer_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");

    // Each numbered name takes 10 bytes with its terminating zero.
    QTest::newRow("all fit") << numbered(1638) << numbered(1638);
    // The names and their zeros fit in 16383 bytes: 1637 × 10 = 16370, plus 12 letters and a zero
    // is exactly 16383.
    QTest::newRow("exactly full") << numbered(1637) + QStringList{"ABCDEFGHIJKL"}
                                  << numbered(1637) + QStringList{"ABCDEFGHIJKL"};
    // Thirteen letters and a zero would need 16384 bytes, so the last letter is cut.
    QTest::newRow("one byte over: last name cut") << numbered(1637) + QStringList{"ABCDEFGHIJKLM"}
                                                  << numbered(1637) + QStringList{"ABCDEFGHIJKL"};
    // 1638 names use 16380 bytes; the three left hold "N0" and its zero, and the remaining names
    // are dropped.
    QTest::newRow("later names left out") << numbered(2000) << numbered(1638) + QStringList{"N0"};
    // "Z" and its zero take 16382 bytes; the one byte left can hold no name, so "YYYY" disappears.
    QTest::newRow("cut on a separator")
        << numbered(1638) + QStringList{"Z", "YYYY"} << numbered(1638) + QStringList{"Z"};
    // Three bytes remain: "a" plus one byte of the two-byte é; the half character is dropped,
    // leaving "a".
    QTest::newRow("cut inside a character")
        << numbered(1638) + QStringList{QStringLiteral("aé")} << numbered(1638) + QStringList{"a"};
    QTest::newRow("cut after a character") << numbered(1638) + QStringList{QStringLiteral("éé")}
                                           << numbered(1638) + QStringList{QStringLiteral("é")};
}

// Sections before and after Profile show that the listing neither starts early nor runs into
// [Other].
void TestIniFile::keyListBuffer()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    QByteArray text = "[Window]\nTop=1\n[Profile]\n";
    for (const QString& name : names)
        text += name.toUtf8() + "=1\n";
    text += "[Other]\nAfter=1\n";
    putFile(path, text);

    QStringList keys;
    TIniFile(path).ReadSection(QStringLiteral("Profile"), keys);
    // Comparing sizes first gives a short message when the lists of thousands of names differ.
    QCOMPARE(keys.size(), expected.size());
    QCOMPARE(keys, expected);
}

// Values up to 2047 characters come back whole; longer ones are cut to 2047.
void TestIniFile::valueBuffer_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expectedLength");
    QTest::newRow("below the buffer") << 2046 << 2046;
    QTest::newRow("fills the buffer") << 2047 << 2047;
    QTest::newRow("one over") << 2048 << 2047;
    QTest::newRow("far over") << 5000 << 2047;
}

void TestIniFile::valueBuffer()
{
    QFETCH(int, length);
    QFETCH(int, expectedLength);

    QString value;
    for (int i = 0; i < length; ++i)
        value += QChar(u'0' + i % 10);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    // The number behind the zeros is beyond the buffer, so only zeros are converted.
    putFile(path,
            "[Values]\nlong=" + value.toUtf8() + "\nzeros=" + QByteArray(length - 1, '0') + "5\n");
    const TIniFile ini(path);
    QCOMPARE(ini.ReadString(QStringLiteral("Values"), QStringLiteral("long"), QString()),
             value.left(expectedLength));
    // The zeros line has length characters with the 5 last; at 2047 all of it is read and gives 5,
    // at 2048 the 5 falls beyond the cut and the zeros read as 0.
    QCOMPARE(ini.ReadInteger(QStringLiteral("Values"), QStringLiteral("zeros"), 4242),
             length <= 2047 ? 5 : 0);
}

void TestIniFile::unstorableWriteIsRefused_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("line break in key") << "Profile"
                                       << "Top\r\n[Window]\r\nTop"
                                       << "1";
    QTest::newRow("LF in key") << "Profile"
                               << "a\nb"
                               << "1";
    QTest::newRow("line break in value") << "Profile"
                                         << "Night"
                                         << "1\n[Window]\nTop=0";
    QTest::newRow("line break in section") << "Pro\nfile"
                                           << "Night"
                                           << "1";
    QTest::newRow("NUL in value") << "Profile"
                                  << "Night" << QStringLiteral("1") + QChar(0) + "2";
    QTest::newRow("key like a header") << "Profile"
                                       << "[Window]"
                                       << "1";
    QTest::newRow("key like a comment") << "Profile"
                                        << " ;Night"
                                        << "1";
    QTest::newRow("= in key") << "Profile"
                              << "a=b"
                              << "1";
    QTest::newRow("] in section") << "Pro]file"
                                  << "Night"
                                  << "1";
}

// Each row is text that, written as it is, would break or change the file's line structure.
void TestIniFile::unstorableWriteIsRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    const QByteArray original = fixtureBytes("crlf.ini");
    putFile(path, original);
    TIniFile ini(path);
    // WriteString must throw ESettingsWriteError naming this path; reaching QFAIL means the write
    // went through.
    try {
        ini.WriteString(section, key, value);
        QFAIL("the write was accepted");
    } catch (const ESettingsWriteError& e) {
        QCOMPARE(e.path(), path);
    }
    // The refused write must leave the bytes untouched and no temporary in the folder.
    QCOMPARE(fileBytes(path), original);
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("kelvaro.ini")});
}

// Deleting from a file that does not exist must create neither the file nor anything else in the
// folder.
void TestIniFile::deleteOnMissingFileCreatesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    TIniFile(path).DeleteKey(QStringLiteral("Profile"), QStringLiteral("Default"));
    QVERIFY(!QFile::exists(path));
    QVERIFY(entries(dir.path()).isEmpty());
}

void TestIniFile::creatingTouchesNoFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The file lies in a folder that does not exist, so a write has nowhere to go.
    const QString path = dir.filePath(QStringLiteral("missing/kelvaro.ini"));
    {
        TIniFile ini(path);
        QCOMPARE(ini.FileName(), path);
        // Reads give defaults and ReadSection empties the list without any file.
        QCOMPARE(ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), 0), 0);
        QStringList keys{QStringLiteral("stale")};
        ini.ReadSection(QStringLiteral("Profile"), keys);
        QVERIFY(keys.isEmpty());
        ini.DeleteKey(QStringLiteral("Profile"), QStringLiteral("Default")); // never raises
        try {
            ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), 5);
            QFAIL("a write into a missing folder was accepted");
        } catch (const ESettingsWriteError& e) {
            QCOMPARE(e.path(), path);
        }
    }
    // The missing folder was not created by any of the calls above.
    QVERIFY(entries(dir.path()).isEmpty());
}

void TestIniFile::errorText_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<QByteArray>("what");
    // The English texts: no translation is installed here.
    QTest::newRow("plain path") << "/opt/my.tools/kelvaro.ini" << 0
                                << QByteArray("Cannot write to /opt/my.tools/kelvaro.ini");
    // what() carries the path as UTF-8 bytes, so a non-ASCII path stays readable.
    QTest::newRow("non-ASCII path") << QStringLiteral("/home/ユーザー/kelvaro.ini") << 0
                                    << QByteArray("Cannot write to /home/\xE3\x83\xA6\xE3\x83\xBC"
                                                  "\xE3\x82\xB6\xE3\x83\xBC/kelvaro.ini");
    // The reasons the user can mend are named after the path; others are left out.
    const QByteArray start = "Cannot write to /opt/kelvaro.ini";
    QTest::newRow("permission denied")
        << "/opt/kelvaro.ini" << int(EACCES) << start + ": Permission denied";
    QTest::newRow("not permitted")
        << "/opt/kelvaro.ini" << int(EPERM) << start + ": Operation not permitted";
    QTest::newRow("read-only file system")
        << "/opt/kelvaro.ini" << int(EROFS) << start + ": Read-only file system";
    QTest::newRow("no space left")
        << "/opt/kelvaro.ini" << int(ENOSPC) << start + ": No space left on device";
    QTest::newRow("quota exceeded")
        << "/opt/kelvaro.ini" << int(EDQUOT) << start + ": Disk quota exceeded";
    QTest::newRow("no such folder") << "/opt/kelvaro.ini" << int(ENOENT) << start;
    // Like ENOENT, a lock that could not be taken adds no reason after the path.
    QTest::newRow("lock not taken") << "/opt/kelvaro.ini" << int(EWOULDBLOCK) << start;
}

void TestIniFile::errorText()
{
    QFETCH(QString, path);
    QFETCH(int, systemError);
    QFETCH(QByteArray, what);
    // Built directly from a path and an errno value; 0 adds no reason.
    const ESettingsWriteError e(path, systemError);
    QCOMPARE(QByteArray(e.what()), what);
    QCOMPARE(e.path(), path);
    const std::runtime_error& base = e; // reaches the error display as a standard exception
    QCOMPARE(QByteArray(base.what()), what);
}

void TestIniFile::permissionsKept_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0640") << 0640;
    QTest::newRow("0600") << 0600;
    QTest::newRow("0664") << 0664;
}

void TestIniFile::permissionsKept()
{
    QFETCH(int, mode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    putFile(path, fixtureBytes("crlf.ini"));
    const QByteArray native = QFile::encodeName(path);
    QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
    const bool root = ::geteuid() == 0;
    if (root) // then the owner can be someone else's, and has to stay so
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
    const struct stat before = statOf(path);

    TIniFile(path).WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), 42);

    const struct stat after = statOf(path);
    QVERIFY(after.st_ino != before.st_ino); // replaced, not written over
    // The mask 07777 compares the permission bits, including setuid, setgid and sticky, but not
    // the file type.
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // The replaced file must still carry the new value.
    QCOMPARE(TIniFile(path).ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), 0), 42);
}

// The expected modes follow from a new file requested as 0666: 0666 with 022 masked off is 0644,
// and with 077 masked off 0600.
void TestIniFile::newFileFollowsUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("077") << 077 << 0600;
}

void TestIniFile::newFileFollowsUmask()
{
    QFETCH(int, mask);
    QFETCH(int, mode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    // umask is process-wide, so the old mask is put back right after the write.
    const mode_t old = ::umask(mode_t(mask));
    TIniFile(path).WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), 1);
    ::umask(old);
    QCOMPARE(int(statOf(path).st_mode & 07777), mode);
}

// The link target is relative, "store/real.ini", so it resolves against the folder of kelvaro.ini.
void TestIniFile::symlinkStaysALink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("store")));
    const QString real = dir.filePath(QStringLiteral("store/real.ini"));
    const QString link = dir.filePath(QStringLiteral("kelvaro.ini"));
    const QByteArray original = fixtureBytes("crlf.ini");
    putFile(real, original);
    QVERIFY(QFile::link(QStringLiteral("store/real.ini"), link));

    TIniFile(link).WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), 5);

    // statOf uses lstat, so this sees the link itself: the write must not have replaced it with a
    // regular file.
    QVERIFY(S_ISLNK(statOf(link).st_mode));
    // The edit lands in the file the link points at, keeping its CRLF ends.
    QCOMPARE(fileBytes(real), edited(original, {{"Top=108\r\n", "Top=5\r\n"}}));
    // Neither the target's folder nor the link's folder may keep a temporary from the write.
    QCOMPARE(entries(dir.filePath(QStringLiteral("store"))),
             QStringList{QStringLiteral("real.ini")});
    QCOMPARE(entries(dir.path()),
             (QStringList{QStringLiteral("kelvaro.ini"), QStringLiteral("store")}));
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
