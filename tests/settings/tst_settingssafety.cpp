// SPDX-License-Identifier: GPL-3.0-or-later

#include "FileChecks.h"

#include "settings/IniFile.h"
#include "settings/SettingsError.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// The uid the helper switches to with --as-nobody, and the owner of links made by linkAsNobody.
// Tests compare the helper's reported euid and st_uid against it.
constexpr uid_t kNobody = 65534;

namespace {

// Path to the helper program, given by the build as SETTINGS_HELPER.
const QString kHelper = QStringLiteral(SETTINGS_HELPER);

// A file's bytes, or "<missing>" when it cannot be opened, so that a QCOMPARE tells a missing file
// apart from an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Creates or truncates the file; the result is true only when every byte was written.
bool putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Uses chmod rather than QFile::setPermissions, because the tests need the sticky bit in 01777,
// which Qt's permission flags cannot express.
bool setMode(const QString& path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// When the tests run as root, the writes under test run as uid 65534, which has to be able to
// reach the test folders: every folder above them must be searchable by others.
QString reachableTempBase()
{
    // A normal user gets the temp folder as it is. As root, the code walks from it up to the root
    // folder, and the first folder without the others-execute bit sends the tests to /tmp instead.
    const QString base = QDir::tempPath();
    if (::geteuid() != 0)
        return base;
    for (QDir d(base);;) {
        if (!(statOf(d.absolutePath()).st_mode & S_IXOTH))
            return QStringLiteral("/tmp");
        if (d.isRoot() || !d.cdUp())
            return base;
    }
}

// Collects the numbers on completed lines of the helper's output. "1\n2\n3" gives [1, 2], since
// the last "3" may have been cut short by a kill. "1\n2\n" also gives [1, 2], because its last
// piece is empty.
QList<int> completedNumbers(const QByteArray& output)
{
    QList<int> numbers;
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) // the last piece is unfinished
        numbers.append(lines[i].toInt());
    return numbers;
}

// Builds the lines for keys K<from> to K<to>, each set to its own number. For example,
// dataSection(1, 3) is "K1=1\nK2=2\nK3=3\n", the form the tests expect in the file.
QByteArray dataSection(int from, int to)
{
    QByteArray text;
    for (int i = from; i <= to; ++i)
        text += "K" + QByteArray::number(i) + '=' + QByteArray::number(i) + '\n';
    return text;
}

// Whether a write of ("Window", "Top") goes through; false when it raises the settings-write
// error.
bool writesTop(const QString& path, int value)
{
    try {
        // Any other exception passes through to the test.
        TIniFile(path).WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), value);
        return true;
    } catch (const ESettingsWriteError&) {
        return false;
    }
}

// Ends a helper the test started, by its id.
void endHelper(QProcess& helper)
{
    // Only a helper that is still running is killed, and the wait after the kill is bounded at 10
    // s.
    if (helper.state() != QProcess::NotRunning) {
        helper.kill();
        helper.waitForFinished(10000);
    }
}

// Starts a helper holding the file's lock for ms, as another copy in mid-write would; true once
// it holds it.
bool startHolder(QProcess& holder, const QString& file, int ms)
{
    // The helper prints "held" once it has the lock. Output is gathered across reads, so a line
    // split between two reads still matches. The loop ends when the line appears, when the helper
    // exits, or after 10 s; the last two cases give false.
    holder.start(kHelper, {QStringLiteral("hold"), file, QString::number(ms)});
    QByteArray output;
    const QDeadlineTimer deadline(10000);
    while (!output.contains("held\n") && holder.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
        holder.waitForReadyRead(100);
        output += holder.readAllStandardOutput();
    }
    return output.contains("held\n");
}

// Has the helper, running as uid 65534, make a symbolic link at link that points to target. A
// helper still running after 30 s is killed, and it then counts as a failure, since it did not
// exit normally with code 0.
bool linkAsNobody(const QString& target, const QString& link)
{
    QProcess helper;
    helper.start(kHelper, {QStringLiteral("link"), QStringLiteral("--as-nobody"), target, link});
    const bool finished = helper.waitForFinished(30000);
    endHelper(helper);
    return finished && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
}

// A tmpfs of 64 KiB mounted on a folder of its own, unmounted when it goes; needs root.
class SmallDisk
{
public:
    // FDir is declared before FMounted, so the folder exists by the time mount runs. If either
    // step fails, FMounted stays false and FError keeps the system's reason.
    SmallDisk()
    {
        FMounted = FDir.isValid() &&
                   ::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs",
                           MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
        if (!FMounted)
            FError = qt_error_string(errno);
    }
    // MNT_DETACH unmounts even while files are still open. The members are destroyed after this
    // body runs, so QTemporaryDir then removes the empty mount point.
    ~SmallDisk()
    {
        if (FMounted)
            ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return FMounted; }
    QString error() const { return FError; }
    QString path() const { return FDir.path(); }

    // Fills the disk with a file of that name until no byte more fits; true once full.
    bool fill(const QString& name) const
    {
        // Writes 4 KiB blocks until a write fails; a short write simply leads to the next write,
        // which fails. Success needs that failure to be ENOSPC and full() to agree that not one
        // byte more fits.
        const int fd = ::open(QFile::encodeName(FDir.filePath(name)).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        int error = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
            if (n < 0) {
                error = errno;
                break;
            }
        }
        ::close(fd);
        return error == ENOSPC && full();
    }

    // Whether a byte more fits in a new file (the probe is removed).
    bool full() const
    {
        const QByteArray probe = QFile::encodeName(FDir.filePath(QStringLiteral(".probe")));
        // O_EXCL makes an existing .probe fail with EEXIST, which counts as not full, so no file
        // it did not create is removed.
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // An open refused for lack of space counts as full; any other failure does not.
        if (fd < 0)
            return errno == ENOSPC;
        // The disk counts as full only when the one-byte write is refused with ENOSPC. The probe
        // is removed either way.
        const bool refused = ::write(fd, "x", 1) < 0 && errno == ENOSPC;
        ::close(fd);
        ::unlink(probe.constData());
        return refused;
    }

private:
    QTemporaryDir FDir;
    bool FMounted = false;
    QString FError;
};

// The text of the settings-write error a write of ("Window", "Top") raises; empty when it
// goes through.
QString writeError(const QString& path, int value)
{
    try {
        TIniFile(path).WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), value);
        return {};
    } catch (const ESettingsWriteError& e) {
        // The message is decoded as UTF-8, so a path with non-ASCII characters compares equal to
        // the QString the test builds.
        return QString::fromUtf8(e.what());
    }
}

// Sorts a copy, so that two listings compare equal whatever order entries returns them in.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Drives TIniFile writes, either in this process or through the helper, then checks the file's
// bytes, its inode and the folder's entries. Each test proves that a refused, killed, concurrent,
// misdirected or full-disk write leaves the file as it was or fully written, and leaves nothing
// beside it.
class TestSettingsSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unwritable_data();
    void unwritable();
    void killedWhileWriting_data();
    void killedWhileWriting();
    void concurrentCopies_data();
    void concurrentCopies();
    void staleTemporaries_data();
    void staleTemporaries();
    void linkInSharedFolder_data();
    void linkInSharedFolder();
    void lockedByAnotherProcess_data();
    void lockedByAnotherProcess();
    void refusedWriteLogged_data();
    void refusedWriteLogged();
    void fullDisk_data();
    void fullDisk();
};

void TestSettingsSafety::unwritable_data()
{
    QTest::addColumn<int>("folderMode"); // -1: no folder
    QTest::addColumn<int>("fileMode");   // -1: no file
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("reason"); // what the error adds to the path

    const QString denied = QStringLiteral(": Permission denied");
    // Modes are set after the file is written, so a 0555 folder still holds its file.
    QTest::newRow("file read-only") << 0777 << 0444 << "5" << false << denied;
    QTest::newRow("folder read-only") << 0555 << 0666 << "5" << false << denied;
    QTest::newRow("folder read-only, no file") << 0555 << -1 << "5" << false << denied;
    // No such file or folder: the path says it all.
    QTest::newRow("folder missing") << -1 << -1 << "5" << false << QString();
    // Writing "1" over Top=1 succeeds even on a read-only file: nothing differs, so nothing has to
    // be written.
    QTest::newRow("file read-only, value unchanged") << 0777 << 0444 << "1" << true << QString();
    QTest::newRow("writable") << 0777 << 0666 << "5" << true << QString();
    QTest::newRow("writable folder, no file") << 0777 << -1 << "5" << true << QString();
}

void TestSettingsSafety::unwritable()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(QString, value);
    QFETCH(bool, succeeds);
    QFETCH(QString, reason);

    // Root ignores file modes, so as root the write is done by the helper as uid 65534.
    const bool root = ::geteuid() == 0;
    QTemporaryDir top(reachableTempBase() + QStringLiteral("/kelvaro-settings-XXXXXX"));
    QVERIFY(top.isValid());
    // QTemporaryDir makes its folder 0700; 0755 lets uid 65534 reach the folders inside it.
    QVERIFY(setMode(top.path(), 0755));
    const QString folder = top.filePath(QStringLiteral("my.tools"));
    const QString path = folder + QStringLiteral("/kelvaro.ini");
    const QByteArray original = "; written by hand\n[Window]\nTop=1\nLeft=2\n";

    auto restore = qScopeGuard([&] { setMode(folder, 0755); }); // lets the folder be removed
    if (folderMode >= 0) {
        QVERIFY(QDir().mkdir(folder));
        if (fileMode >= 0) {
            QVERIFY(putFile(path, original));
            QVERIFY(setMode(path, fileMode));
        }
        QVERIFY(setMode(folder, folderMode));
    }
    // Listed where the file lives, or in top when that folder is missing, to prove later that no
    // temporary or lock file was left.
    const QStringList entriesBefore = entries(folderMode >= 0 ? folder : top.path());
    const struct stat before = statOf(path);

    // As root, the write runs as a user without root's rights, to whom the modes apply.
    QStringList args{QStringLiteral("write")};
    if (root)
        args << QStringLiteral("--as-nobody");
    args << path << QStringLiteral("Window") << QStringLiteral("Top") << value;
    QProcess writer;
    writer.start(kHelper, args);
    QVERIFY(writer.waitForFinished(30000));
    const QList<QByteArray> out = writer.readAllStandardOutput().split('\n');
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    // The helper's first line reports its effective uid, which shows the write ran as the intended
    // user.
    QCOMPARE(out.value(0), "euid " + QByteArray::number(root ? 65534 : ::geteuid()));

    if (succeeds) {
        QCOMPARE(writer.exitCode(), 0);
        QCOMPARE(out.value(1), QByteArray("ok"));
        // An existing file keeps its comment and the Left key, with only the Top line changed.
        // Without a file, only the section and the key are written.
        const QByteArray expected =
            fileMode >= 0 ? QByteArray(original).replace("Top=1\n", "Top=" + value.toUtf8() + '\n')
                          : "[Window]\nTop=" + value.toUtf8() + '\n';
        QCOMPARE(fileBytes(path), expected);
        QCOMPARE(TIniFile(path).ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), 0),
                 value.toInt());
        // No temporary or lock file remains beside the settings file.
        QCOMPARE(entries(folder), QStringList{QStringLiteral("kelvaro.ini")});
        return;
    }

    // The helper exits with 3 when the write raised the settings-write error, and its second line
    // is the error text.
    QCOMPARE(writer.exitCode(), 3);
    QCOMPARE(out.value(1), "error Cannot write to " + path.toUtf8() + reason.toUtf8());
    // The old file is exactly as it was, and nothing was left beside it.
    QCOMPARE(fileBytes(path), fileMode >= 0 ? original : QByteArray("<missing>"));
    const struct stat after = statOf(path);
    // The same inode and mode show that the file was neither replaced nor rewritten.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(entries(folderMode >= 0 ? folder : top.path()), entriesBefore);
}

void TestSettingsSafety::killedWhileWriting_data()
{
    QTest::addColumn<QByteArray>("preamble"); // empty: no file at first
    // The spaces around "=" and the trailing blank line must survive every later write byte for
    // byte.
    QTest::newRow("file with comments")
        << QByteArray("; kept as written\n[Other]\nColour = blue \n\n");
    QTest::newRow("no file at first") << QByteArray();
}

void TestSettingsSafety::killedWhileWriting()
{
    QFETCH(QByteArray, preamble);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    if (!preamble.isEmpty())
        QVERIFY(putFile(path, preamble));

    // The seed is logged so a failing run can be repeated with the same kills.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("random seed %u", seed);
    QRandomGenerator random(seed);

    int stored = 0; // keys K1..K<stored> are in the file
    for (int round = 0; round < 12; ++round) {
        QProcess writer;
        // Each round writes K<stored+1> to K<stored+400> one at a time into Data, and the helper
        // prints each number once its write is done.
        writer.start(kHelper,
                     {QStringLiteral("sequence"), path, QStringLiteral("Data"), QStringLiteral("K"),
                      QString::number(stored + 1), QString::number(stored + 400)});
        QVERIFY(writer.waitForStarted(10000));

        // Let it complete a random number of writes, then kill it a random moment later.
        const int wanted = int(random.bounded(20));
        QByteArray output;
        const QDeadlineTimer deadline(30000);
        while (output.count('\n') < wanted && writer.state() == QProcess::Running &&
               !deadline.hasExpired()) {
            writer.waitForReadyRead(100);
            output += writer.readAllStandardOutput();
        }
        // The kill comes up to 4 ms after the wanted number of lines, so it can land anywhere
        // inside the next write.
        QThread::usleep(random.bounded(4000));
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        output += writer.readAllStandardOutput();
        // The helper may finish its writes before the kill arrives; in that case it must have
        // succeeded.
        if (writer.exitStatus() == QProcess::NormalExit)
            QCOMPARE(writer.exitCode(), 0);

        const QList<int> done = completedNumbers(output);
        // The printed numbers must run on without a gap from stored+1.
        for (qsizetype i = 0; i < done.size(); ++i)
            QCOMPARE(done[i], stored + 1 + int(i));
        const int completed = stored + int(done.size());

        // Every completed write is there, at most the one in progress besides, and the rest of
        // the file is byte for byte what it was.
        QStringList keys;
        TIniFile(path).ReadSection(QStringLiteral("Data"), keys);
        // One key more than completed is allowed, because a write can land with the kill coming
        // before its line was printed. For example, stored 5 and done [6, 7] give completed 7, so
        // either 7 or 8 keys pass.
        QVERIFY2(keys.size() == completed || keys.size() == completed + 1,
                 qPrintable(QStringLiteral("%1 keys after %2 completed writes")
                                .arg(keys.size())
                                .arg(completed)));
        // The next round carries on from what the file really holds.
        stored = int(keys.size());
        // If no write has landed yet and there was no file at the start, none may have been
        // created.
        if (stored == 0 && preamble.isEmpty()) {
            QVERIFY(!QFile::exists(path));
            continue;
        }
        // The preamble is kept byte for byte, and the Data section follows it directly.
        QCOMPARE(fileBytes(path),
                 preamble + (stored > 0 ? "[Data]\n" + dataSection(1, stored) : QByteArray()));
        const TIniFile ini(path);
        for (int i = 1; i <= stored; ++i)
            QCOMPARE(ini.ReadInteger(QStringLiteral("Data"), QStringLiteral("K%1").arg(i), -1), i);
    }
    // At least one key must have been stored across the twelve rounds.
    QVERIFY(stored > 0);

    // The next write clears what the killed writes left behind.
    qInfo("%lld temporaries left by the kills", qlonglong(entries(dir.path()).size() - 1));
    TIniFile(path).WriteInteger(QStringLiteral("Data"), QStringLiteral("K%1").arg(stored + 1),
                                stored + 1);
    // After that write only the settings file remains.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("kelvaro.ini")});
}

void TestSettingsSafety::concurrentCopies_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("sectionA");
    QTest::addColumn<QString>("sectionB");
    QTest::newRow("same section, existing file") << true << "Profile"
                                                 << "Profile";
    QTest::newRow("same section, new file") << false << "Profile"
                                            << "Profile";
    QTest::newRow("two new sections, new file") << false << "Alpha"
                                                << "Beta";
    // The hearing guard's section of an output beside the profiles.
    QTest::newRow("an output's section beside the profiles")
        << true << "Profile"
        << "Output alsa_output.pci-0000_00_1f.3.analog-stereo:analog-output-headphones";
}

void TestSettingsSafety::concurrentCopies()
{
    QFETCH(bool, existing);
    QFETCH(QString, sectionA);
    QFETCH(QString, sectionB);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    // The CRLF line ends in the preamble have to stay byte for byte at the start of the file.
    const QByteArray preamble = "; shared by two copies\r\n[Window]\r\nTop=10\r\n";
    if (existing)
        QVERIFY(putFile(path, preamble));

    constexpr int kCount = 150;
    QProcess a;
    QProcess b;
    a.start(kHelper, {QStringLiteral("sequence"), path, sectionA, QStringLiteral("A"),
                      QStringLiteral("1"), QString::number(kCount)});
    b.start(kHelper, {QStringLiteral("sequence"), path, sectionB, QStringLiteral("B"),
                      QStringLiteral("1"), QString::number(kCount)});
    // The second wait runs only if the first one finished. On a timeout both helpers are killed
    // before QVERIFY fails, so no helper outlives the test.
    const bool finished = a.waitForFinished(120000) && b.waitForFinished(120000);
    if (!finished) {
        a.kill();
        b.kill();
        a.waitForFinished(5000);
        b.waitForFinished(5000);
    }
    QVERIFY(finished);
    QCOMPARE(a.exitStatus(), QProcess::NormalExit);
    QCOMPARE(b.exitStatus(), QProcess::NormalExit);
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);

    const TIniFile ini(path);
    QStringList expectedA;
    QStringList expectedB;
    for (int i = 1; i <= kCount; ++i) {
        expectedA << QStringLiteral("A%1").arg(i);
        expectedB << QStringLiteral("B%1").arg(i);
        // Every key of both copies is present, so neither copy's write dropped the other's.
        QCOMPARE(ini.ReadInteger(sectionA, QStringLiteral("A%1").arg(i), -1), i);
        QCOMPARE(ini.ReadInteger(sectionB, QStringLiteral("B%1").arg(i), -1), i);
    }
    QStringList keysA;
    QStringList keysB;
    ini.ReadSection(sectionA, keysA);
    ini.ReadSection(sectionB, keysB);
    // In one shared section the two copies' keys interleave, so only the sorted sets are compared.
    if (sectionA == sectionB) {
        QStringList both = expectedA + expectedB;
        both.sort();
        keysA.sort();
        QCOMPARE(keysA, both);
    } else {
        QCOMPARE(keysA, expectedA); // each copy's keys in the order it wrote them
        QCOMPARE(keysB, expectedB);
    }
    if (existing)
        QVERIFY(fileBytes(path).startsWith(preamble));
    // Neither copy left a lock or temporary file behind.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("kelvaro.ini")});
}

void TestSettingsSafety::staleTemporaries_data()
{
    // What stands beside kelvaro.ini before the write: "name" a file, "link:name" a symbolic
    // link to a file elsewhere, "dir:name" a folder, "held:name" a file a running process holds
    // locked, as a copy in mid-write does with its temporary.
    QTest::addColumn<QStringList>("made");
    QTest::addColumn<QStringList>("kept"); // the rest are removed

    // These are removed: ".kelvaro.ini." followed by a suffix of lower-case letters and digits.
    QTest::newRow("left by killed writes")
        << QStringList{".kelvaro.ini.0", ".kelvaro.ini.1z141z3", ".kelvaro.ini.k3x9q"}
        << QStringList{};
    // These are kept, as the rows expect: another file's prefix, no leading dot, a suffix that is
    // empty, contains upper case or an inner dot, or is the eight-character "12345678".
    const QStringList similar{".kelvaro.ini-notes", ".other.ini.x",      "kelvaro.ini.abc",
                              ".kelvaro.ini.",      ".kelvaro.ini.Abc",  ".kelvaro.ini.ab.c",
                              "..kelvaro.ini.abc",  ".kelvaro.inix.abc", ".kelvaro.ini.12345678"};
    QTest::newRow("similar names") << similar << similar;
    // A link is kept even with a temporary's name, and the file it points to is left alone.
    QTest::newRow("link named as a temporary")
        << QStringList{"link:.kelvaro.ini.abc"} << QStringList{".kelvaro.ini.abc"};
    QTest::newRow("folder named as a temporary")
        << QStringList{"dir:.kelvaro.ini.abc"} << QStringList{".kelvaro.ini.abc"};
    // The held name stays, while the unheld ".kelvaro.ini.def" beside it is removed.
    QTest::newRow("held by a live writer")
        << QStringList{"held:.kelvaro.ini.abc", ".kelvaro.ini.def"}
        << QStringList{".kelvaro.ini.abc"};
}

void TestSettingsSafety::staleTemporaries()
{
    QFETCH(QStringList, made);
    QFETCH(QStringList, kept);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    QVERIFY(putFile(path, "[Window]\nTop=1\n"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("elsewhere")));
    const QString linked = dir.filePath(QStringLiteral("elsewhere/notes"));
    QVERIFY(putFile(linked, "not a temporary\n"));

    QList<QProcess*> holders;
    // The guard kills and deletes every holder, including when a QVERIFY returns early.
    auto endHolders = qScopeGuard([&] {
        for (QProcess* holder : holders) {
            endHelper(*holder);
            delete holder;
        }
    });
    for (const QString& entry : made) {
        // For example, "held:.kelvaro.ini.abc" gives the kind "held" and the name
        // ".kelvaro.ini.abc"; a plain entry has no kind.
        const QString kind = entry.contains(u':') ? entry.section(u':', 0, 0) : QString();
        const QString name = dir.filePath(entry.section(u':', -1));
        if (kind == u"link") {
            QVERIFY(QFile::link(linked, name));
        } else if (kind == u"dir") {
            QVERIFY(QDir().mkdir(name));
        } else {
            QVERIFY(putFile(name, "[Window]\nTop=partly written"));
            if (kind == u"held") {
                holders.append(new QProcess);
                // The lock is held for 60 s, longer than the test runs, so it is still held when
                // the write happens.
                QVERIFY(startHolder(*holders.last(), name, 60000));
            }
        }
    }

    // The write runs in this process and must go through despite the leftovers.
    QVERIFY(writesTop(path, 2));

    QCOMPARE(fileBytes(path), QByteArray("[Window]\nTop=2\n"));
    QCOMPARE(
        sorted(entries(dir.path())),
        sorted(kept + QStringList{QStringLiteral("elsewhere"), QStringLiteral("kelvaro.ini")}));
    QCOMPARE(fileBytes(linked), QByteArray("not a temporary\n"));
    // The write neither waited for the live holders nor disturbed them.
    for (QProcess* holder : holders)
        QCOMPARE(holder->state(), QProcess::Running);
}

// The rows follow the kernel's protected-symlink rule. In a sticky, world-writable folder, a link
// is followed only when its owner is the writer or the folder's owner; in any other folder it is
// followed.
void TestSettingsSafety::linkInSharedFolder_data()
{
    QTest::addColumn<int>("folderMode");          // of the folder the other user's link is in
    QTest::addColumn<bool>("folderOwnedByOther"); // else by the writer
    QTest::addColumn<bool>("otherMadeLink");      // else the writer made it
    QTest::addColumn<bool>("throughOwnLink");     // reached from a link of the writer's own
    QTest::addColumn<bool>("followed");

    QTest::newRow("other's link, sticky world-writable folder")
        << 01777 << false << true << false << false;
    // The first link belongs to the writer, but the shared link it leads to still does not.
    QTest::newRow("other's link reached through the writer's own")
        << 01777 << false << true << true << false;
    QTest::newRow("writer's own link, sticky world-writable folder")
        << 01777 << false << false << false << true;
    QTest::newRow("other's link, world-writable folder, not sticky")
        << 0777 << false << true << false << true;
    QTest::newRow("other's link, sticky folder, not world-writable")
        << 01755 << false << true << false << true;
    QTest::newRow("other's link, folder of the link's owner")
        << 01777 << true << true << false << true;
}

void TestSettingsSafety::linkInSharedFolder()
{
    QFETCH(int, folderMode);
    QFETCH(bool, folderOwnedByOther);
    QFETCH(bool, otherMadeLink);
    QFETCH(bool, throughOwnLink);
    QFETCH(bool, followed);

    if (::geteuid() != 0)
        QSKIP("needs root: the link is made by uid 65534 and the write done by another user");

    QTemporaryDir top(reachableTempBase() + QStringLiteral("/kelvaro-links-XXXXXX"));
    QVERIFY(top.isValid());
    QVERIFY(setMode(top.path(), 0755));
    const QString own = top.filePath(QStringLiteral("own"));
    const QString shared = top.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(own));
    QVERIFY(QDir().mkdir(shared));
    // The folder is made world-writable first so that uid 65534 can create its link there. The
    // row's own mode and owner are set only afterwards.
    QVERIFY(setMode(shared, 01777));
    const QString victim = own + QStringLiteral("/victim.ini");
    const QByteArray original = "[Window]\nTop=1\n";
    QVERIFY(putFile(victim, original));
    const struct stat victimBefore = statOf(victim);

    const QString sharedLink = shared + QStringLiteral("/kelvaro.ini");
    if (otherMadeLink)
        QVERIFY(linkAsNobody(victim, sharedLink));
    else
        QVERIFY(QFile::link(victim, sharedLink));
    QCOMPARE(statOf(sharedLink).st_uid, otherMadeLink ? kNobody : ::geteuid());
    QVERIFY(setMode(shared, folderMode));
    if (folderOwnedByOther)
        QVERIFY(::chown(QFile::encodeName(shared).constData(), kNobody, kNobody) == 0);
    // With throughOwnLink the write goes through own/kelvaro.ini, the writer's own link that leads
    // to the shared link.
    const QString path = throughOwnLink ? own + QStringLiteral("/kelvaro.ini") : sharedLink;
    if (throughOwnLink)
        QVERIFY(QFile::link(sharedLink, path));

    // A refused link reads as a missing file, as the kernel's protection would have it.
    QCOMPARE(TIniFile(path).ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), -1),
             followed ? 1 : -1);
    QCOMPARE(writesTop(path, 5), followed);

    // A followed write changes the file the link points to; the link itself stays a link.
    QVERIFY(S_ISLNK(statOf(path).st_mode));
    QCOMPARE(fileBytes(victim), followed ? QByteArray("[Window]\nTop=5\n") : original);
    if (!followed)
        QCOMPARE(statOf(victim).st_ino, victimBefore.st_ino);
    // Nothing was created beside either link.
    QCOMPARE(entries(shared), QStringList{QStringLiteral("kelvaro.ini")});
    QCOMPARE(entries(own), throughOwnLink ? (QStringList{QStringLiteral("kelvaro.ini"),
                                                         QStringLiteral("victim.ini")})
                                          : QStringList{QStringLiteral("victim.ini")});
}

void TestSettingsSafety::lockedByAnotherProcess_data()
{
    QTest::addColumn<int>("holdMs");
    QTest::addColumn<bool>("succeeds");
    // A hold longer than the write is willing to wait makes the write fail, while a short hold,
    // like one taken by a copy's own write, is waited out.
    QTest::newRow("held for 3 s") << 3000 << false;
    QTest::newRow("held for 50 ms, as by a copy's own write") << 50 << true;
}

void TestSettingsSafety::lockedByAnotherProcess()
{
    QFETCH(int, holdMs);
    QFETCH(bool, succeeds);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kelvaro.ini"));
    const QByteArray original = "[Window]\nTop=1\n";
    QVERIFY(putFile(path, original));

    QProcess holder;
    auto end = qScopeGuard([&] { endHelper(holder); });
    QVERIFY(startHolder(holder, path, holdMs));
    QElapsedTimer timer;
    timer.start();
    // The write runs in this process while the helper holds the lock.
    const bool wrote = writesTop(path, 5);
    const qint64 ms = timer.elapsed();
    qInfo("the write returned after %lld ms", qlonglong(ms));

    QCOMPARE(wrote, succeeds);
    QCOMPARE(fileBytes(path), succeeds ? QByteArray("[Window]\nTop=5\n") : original);
    // Neither outcome leaves a lock or temporary file behind.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("kelvaro.ini")});
    if (!succeeds) // the window waits this long
        QVERIFY2(ms < 1000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
}

void TestSettingsSafety::refusedWriteLogged_data()
{
    QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES; empty: not set
    QTest::addColumn<bool>("logged");
    // The kelvaro.settings category logs only when the rules enable it, either by wildcard or by
    // name.
    QTest::newRow("kelvaro.* on") << "kelvaro.*=true" << true;
    QTest::newRow("kelvaro.settings on") << "kelvaro.settings=true" << true;
    QTest::newRow("no rules") << QString() << false;
}

void TestSettingsSafety::refusedWriteLogged()
{
    QFETCH(QString, rules);
    QFETCH(bool, logged);

    QTemporaryDir top(reachableTempBase() + QStringLiteral("/kelvaro-log-XXXXXX"));
    QVERIFY(top.isValid());
    QVERIFY(setMode(top.path(), 0755));
    const QString folder = top.filePath(QStringLiteral("closed"));
    const QString path = folder + QStringLiteral("/kelvaro.ini");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(putFile(path, "[Window]\nTop=1\n"));
    QVERIFY(setMode(path, 0666));
    // The file itself is writable but its folder is not. As the "folder read-only" row of
    // unwritable shows, this refuses the write with Permission denied.
    QVERIFY(setMode(folder, 0555));
    // Restores the folder's mode so the temporary folder can be removed.
    auto restore = qScopeGuard([&] { setMode(folder, 0755); });

    QStringList args{QStringLiteral("write")};
    if (::geteuid() == 0)
        args << QStringLiteral("--as-nobody");
    args << path << QStringLiteral("Window") << QStringLiteral("Top") << QStringLiteral("5");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These are removed so that only the row's rules apply, and lines keep Qt's default "category:
    // message" form.
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    if (!rules.isEmpty())
        env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    QProcess writer;
    writer.setProcessEnvironment(env);
    writer.start(kHelper, args);
    auto end = qScopeGuard([&] { endHelper(writer); });
    QVERIFY(writer.waitForFinished(30000));
    QCOMPARE(writer.exitCode(), 3);
    QCOMPARE(fileBytes(path), QByteArray("[Window]\nTop=1\n"));

    const QByteArray err = writer.readAllStandardError();
    if (!logged) {
        QCOMPARE(err, QByteArray());
        return;
    }
    const QList<QByteArray> lines = err.trimmed().split('\n');
    // One refused write logs exactly one line.
    QCOMPARE(lines.size(), 1);
    const QString line = QString::fromUtf8(lines[0]);
    QVERIFY2(line.startsWith(u"kelvaro.settings: "), qPrintable(line));
    QVERIFY2(line.contains(path), qPrintable(line));
    // The system's own reason for the refusal.
    QVERIFY2(line.contains(qt_error_string(EACCES)), qPrintable(line));
}

void TestSettingsSafety::fullDisk_data()
{
    QTest::addColumn<QByteArray>("original"); // empty: no file
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("succeeds");

    const QByteArray top1 = "[Window]\nTop=1\n";
    // Nothing to write: nothing is made either, not even a lock file.
    QTest::newRow("the value already stored") << top1 << 1 << true;
    // A changed value has to be written, and a full disk refuses it.
    QTest::newRow("a new value") << top1 << 2 << false;
    QTest::newRow("no file, a value to store") << QByteArray() << 2 << false;
}

void TestSettingsSafety::fullDisk()
{
    QFETCH(QByteArray, original);
    QFETCH(int, value);
    QFETCH(bool, succeeds);

    if (::geteuid() != 0)
        QSKIP("needs root: the test mounts a small tmpfs to fill");
    // The tmpfs is unmounted by the destructor when the test returns.
    const SmallDisk disk;
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs can be mounted here: ") + disk.error()));
    const QString path = disk.path() + QStringLiteral("/kelvaro.ini");
    if (!original.isEmpty())
        QVERIFY(putFile(path, original));
    // The disk is filled after the original file is written, so that file sits on it and not one
    // byte more fits.
    QVERIFY2(disk.fill(QStringLiteral("filler")), "the disk could not be filled");
    // These snapshots prove afterwards that no lock, temporary or partial file appeared.
    const QStringList entriesBefore = entries(disk.path());
    const struct stat before = statOf(path);

    // A refusal names the system's reason, as the error box shows it.
    QCOMPARE(writeError(path, value),
             succeeds ? QString()
                      : QStringLiteral("Cannot write to ") + path +
                            QStringLiteral(": No space left on device"));
    QCOMPARE(fileBytes(path), original.isEmpty() ? QByteArray("<missing>") : original);
    // The same inode shows the file was not replaced.
    QCOMPARE(statOf(path).st_ino, before.st_ino);
    QCOMPARE(entries(disk.path()), entriesBefore);
}

// Provides main with a QCoreApplication and no GUI. The .moc include is needed for the Q_OBJECT
// class declared in this file.
QTEST_GUILESS_MAIN(TestSettingsSafety)
#include "tst_settingssafety.moc"
