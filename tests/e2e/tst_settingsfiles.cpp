// SPDX-License-Identifier: GPL-3.0-or-later
// The real program started on damaged, odd and unreachable settings files, one table of them:
// it starts, applies what it can read (the stored window position, a stored profile recalled
// by its first letter), writes the profile "Default" it must write at start, and changes no
// other byte; where the file cannot be written it shows its error box and leaves it as it was.
// The program runs as an ordinary user (uid 65534), so that read-only means read-only, and
// without a sound server, so that "Default" holds 0.

#include "KelvaroRun.h"

#include "support/TestDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr uid_t kUser = 65534;

enum class Kind
{
    File,
    Folder,
    LinkElsewhere,
    LinkNowhere,
    ReadOnlyFile,
    ReadOnlyFolder
};

// What every readable fixture holds somewhere: the window at (300, 200) and a profile "Quiet".
const QByteArray kReadable = "[Window]\nLeft=300\nTop=200\n[Profile]\nQuiet=1234\n";

QByteArray garbage(int size)
{
    QRandomGenerator random(20261216);
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = char(random.bounded(256));
    // No byte of it may name the sections the test reads.
    return bytes.replace('[', '{');
}

QByteArray manyProfiles(int count)
{
    QByteArray text = kReadable;
    text.reserve(count * 16);
    for (int i = 0; i < count; ++i)
        text += "p" + QByteArray::number(i).rightJustified(6, '0') + '=' + QByteArray::number(i) +
                '\n';
    return text;
}

QByteArray tenMegabytes()
{
    QByteArray text = kReadable + "[Filler]\n";
    const QByteArray line = "; " + QByteArray(97, 'f') + '\n';
    while (text.size() < 10 * 1024 * 1024)
        text += line;
    return text;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Writes a file of that name until the disk holds no byte more; true once it is full.
bool fillDisk(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

QList<QByteArray> linesOf(const QByteArray& bytes)
{
    return bytes.split('\n');
}

// Whether after is before with only the lines the program means to write: the "Default" line
// (replacing an old one, or added with its section header), nothing else.
bool onlyDefaultWritten(const QByteArray& before, const QByteArray& after, QString& why)
{
    const QList<QByteArray> a = linesOf(before);
    const QList<QByteArray> b = linesOf(after);
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    qsizetype tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const auto isOneOf = [](QByteArray line, std::initializer_list<const char*> allowed) {
        if (line.endsWith('\r'))
            line.chop(1);
        for (const char* s : allowed)
            if (line == s)
                return true;
        return false;
    };
    for (qsizetype i = head; i < a.size() - tail; ++i)
        if (!a[i].toLower().startsWith("default")) {
            why = QStringLiteral("line %1 changed or removed: %2")
                      .arg(i + 1)
                      .arg(QString::fromUtf8(a[i].left(80)));
            return false;
        }
    bool defaultSeen = false;
    for (qsizetype i = head; i < b.size() - tail; ++i) {
        if (isOneOf(b[i], {"Default=0"}))
            defaultSeen = true;
        else if (!isOneOf(b[i], {"[Profile]", ""})) {
            why = QStringLiteral("line %1 written: %2")
                      .arg(i + 1)
                      .arg(QString::fromUtf8(b[i].left(80)));
            return false;
        }
    }
    if (!defaultSeen && !after.contains("\nDefault=0")) {
        why = QStringLiteral("no Default=0 written");
        return false;
    }
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestSettingsFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startsOnTheFile_data();
    void startsOnTheFile();
    void fullDisk();

private:
    QPoint framePosition(const QString& window) const;

    TestDisplay FDisplay;
};

void TestSettingsFiles::initTestCase()
{
    if (!TestDisplay::available(true))
        QSKIP("Xvfb, openbox, xdotool, xwininfo or xprop is missing");
    if (::geteuid() != 0)
        QSKIP("needs root: the program runs as another user, for whom read-only holds");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    if (!FDisplay.start(true))
        QFAIL(qPrintable(FDisplay.errorString()));
}

QPoint TestSettingsFiles::framePosition(const QString& window) const
{
    const QString info = FDisplay.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const auto number = [&info](const char* label) {
        const QRegularExpression re(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return re.match(info).captured(1).toInt();
    };
    return {number("Absolute upper-left X") - number("Relative upper-left X"),
            number("Absolute upper-left Y") - number("Relative upper-left Y")};
}

void TestSettingsFiles::startsOnTheFile_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("bytes");
    // Whether the window position and the profile "Quiet" can be read, and whether the file
    // can be written (otherwise an error box is due).
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("writable");

    QTest::newRow("binary garbage") << Kind::File << garbage(65536) + '\n' + kReadable << true
                                    << true;
    QTest::newRow("NUL bytes in names, sections and lines")
        << Kind::File
        << QByteArray("[Win~dow]\nLeft=5\nTop=5\n~~~\n[Window]\nLe~ft=7\nLeft=300\nTop=200\n"
                      "[Pro~file]\nQuiet=5\n[Profile]\nX~y=6\nQuiet=1234\nDef~ault=9\n~=~\n")
               .replace('~', '\0')
        << true << true;
    QTest::newRow("10 MB") << Kind::File << tenMegabytes() << true << true;
    QTest::newRow("100,000 profiles") << Kind::File << manyProfiles(100000) << true << true;
    QTest::newRow("a 100,000-character line")
        << Kind::File << kReadable + "Long=" + QByteArray(100000, 'x') + '\n' + QByteArray(100000, 'k') + "=1\n"
        << true << true;
    QTest::newRow("no final newline")
        << Kind::File << QByteArray("[Window]\nLeft=300\nTop=200\n[Profile]\nQuiet=1234") << true
        << true;
    QTest::newRow("mixed CRLF and LF")
        << Kind::File << QByteArray("[Window]\r\nLeft=300\nTop=200\r\n; note\n[Profile]\r\nQuiet=1234\n")
        << true << true;
    QTest::newRow("a section header without its bracket")
        << Kind::File
        << QByteArray("[Window\nLeft=5\nTop=5\n[Profile\nQuiet=9\n") + kReadable << true << true;
    QTest::newRow("the file a folder") << Kind::Folder << QByteArray() << false << false;
    QTest::newRow("a link to a file elsewhere") << Kind::LinkElsewhere << kReadable << true << true;
    QTest::newRow("a link to nowhere") << Kind::LinkNowhere << QByteArray() << false << false;
    QTest::newRow("a read-only file") << Kind::ReadOnlyFile << kReadable << true << false;
    QTest::newRow("a read-only folder") << Kind::ReadOnlyFolder << kReadable << true << false;
}

void TestSettingsFiles::startsOnTheFile()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, readable);
    QFETCH(bool, writable);

    KelvaroRun run(FDisplay, QStringLiteral(KELVARO_BINARY), kUser);
    const QString ini = run.settingsFile();
    QTemporaryDir elsewhere;
    QVERIFY(::chown(QFile::encodeName(elsewhere.path()).constData(), kUser, kUser) == 0);
    const QString target = elsewhere.filePath(QStringLiteral("real.ini"));
    // The file the program reads and writes, through the link where there is one.
    QString file = ini;
    switch (kind) {
    case Kind::Folder:
        QVERIFY(QDir().mkdir(ini));
        break;
    case Kind::LinkElsewhere:
        QVERIFY(writeBytes(target, bytes));
        QVERIFY(QFile::link(target, ini));
        file = target;
        break;
    case Kind::LinkNowhere:
        QVERIFY(QFile::link(target, ini));
        file = target;
        break;
    default:
        QVERIFY(writeBytes(ini, bytes));
        break;
    }
    if (QFileInfo::exists(file))
        QVERIFY(::chown(QFile::encodeName(file).constData(), kUser, kUser) == 0);
    if (kind == Kind::ReadOnlyFile)
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther));
    const auto folderMode = QFileInfo(run.folder()).permissions();
    if (kind == Kind::ReadOnlyFolder)
        QVERIFY(QFile::setPermissions(run.folder(), QFileDevice::ReadOwner |
                                                        QFileDevice::ExeOwner |
                                                        QFileDevice::ReadOther |
                                                        QFileDevice::ExeOther));
    const QByteArray before = fileBytes(file);
    const QStringList entriesBefore = entriesOf(run.folder());

    // A home of its own, so that what libraries keep in a home (caches, say) is not counted as
    // left beside the file.
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), elsewhere.path());
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), elsewhere.path());
    env.insert(QStringLiteral("PULSE_SERVER"), elsewhere.filePath(QStringLiteral("no-server")));
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(run.start(env, 20000), "no window within 20 s");
    const qint64 firstWindow = clock.elapsed();

    // The error box comes first, before the main window, when the "Default" write fails.
    QStringList boxes;
    if (!writable) {
        QTRY_VERIFY_WITH_TIMEOUT(!(boxes = run.dialogs()).isEmpty(), 5000);
        QVERIFY(run.activate(boxes.first()));
        QVERIFY(run.keys({QStringLiteral("Return")}));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!run.mainWindow().isEmpty(), 10000);
    const qint64 mapped = clock.elapsed();
    QTest::qWait(300);
    QVERIFY2(run.dialogs().isEmpty(), "an error box is shown");
    qInfo("the first window after %lld ms, the main window after %lld ms (%lld bytes)",
          static_cast<long long>(firstWindow), static_cast<long long>(mapped),
          static_cast<long long>(before.size()));

    if (readable) {
        QTRY_COMPARE_WITH_TIMEOUT(framePosition(run.mainWindow()), QPoint(300, 200), 5000);
    }
    if (readable && writable) {
        // "Quiet" is in the list: its first letter in the profile box recalls its level.
        QVERIFY(run.activateMain());
        QVERIFY(run.keys({QStringLiteral("alt+p"), QStringLiteral("ctrl+a"), QStringLiteral("q")}));
        QVERIFY(run.keys({QStringLiteral("alt+v")}));
        QCOMPARE(run.copiedText(), QStringLiteral("1234"));
    }
    QVERIFY(run.running());
    run.end();

    if (kind == Kind::ReadOnlyFolder)
        QVERIFY(QFile::setPermissions(run.folder(), folderMode));
    const QByteArray after = fileBytes(file);
    if (writable) {
        QString why;
        QVERIFY2(onlyDefaultWritten(before, after, why), qPrintable(why));
    } else {
        QVERIFY2(after == before, "the file it could not write has changed");
    }
    // Links stay links, a folder a folder, and no temporary is left beside the file.
    if (kind == Kind::LinkElsewhere || kind == Kind::LinkNowhere)
        QVERIFY(QFileInfo(ini).isSymLink());
    if (kind == Kind::LinkNowhere)
        QVERIFY(!QFileInfo::exists(target));
    if (kind == Kind::Folder)
        QVERIFY(QFileInfo(ini).isDir());
    // By name, so that a failure says which entry it was.
    QCOMPARE(entriesOf(run.folder()).join(QStringLiteral(", ")),
             entriesBefore.join(QStringLiteral(", ")));
}

// An installed copy whose settings folder is a tmpfs of 64 KiB, filled up: a start whose
// "Default" already holds the level found (0, with no sound server) writes nothing and needs
// no new file, so it shows no error box; a Save, which cannot be written, shows one, and the
// reason is the system's. Nothing is left on the disk.
void TestSettingsFiles::fullDisk()
{
    QTemporaryDir opt(QStringLiteral("/opt/kelvaro-e2e-XXXXXX"));
    QVERIFY(opt.isValid() && QFile::setPermissions(opt.path(), QFileDevice::ReadOwner |
                                                                   QFileDevice::WriteOwner |
                                                                   QFileDevice::ExeOwner |
                                                                   QFileDevice::ReadOther |
                                                                   QFileDevice::ExeOther));
    KelvaroRun run(FDisplay, QStringLiteral(KELVARO_BINARY), kUser);
    QVERIFY(run.installInto(opt.filePath(QStringLiteral("bin"))));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(QStringLiteral(".config/kelvaro"));
    QVERIFY(QDir().mkpath(folder));
    for (const QString& dir : {home.path(), home.filePath(QStringLiteral(".config")), folder})
        QVERIFY(::chown(QFile::encodeName(dir).constData(), kUser, kUser) == 0);
    const QByteArray mountPoint = QFile::encodeName(folder);
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=64k,mode=0755,uid=65534,gid=65534") != 0)
        QSKIP(qPrintable(QStringLiteral("no tmpfs can be mounted here: ") + qt_error_string(errno)));
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });

    const QString ini = folder + QStringLiteral("/kelvaro.ini");
    QVERIFY(writeBytes(ini, kReadable + "Default=0\n"));
    QVERIFY(::chown(QFile::encodeName(ini).constData(), kUser, kUser) == 0);
    QVERIFY2(fillDisk(folder + QStringLiteral("/filler")), "the disk could not be filled");
    const QByteArray before = fileBytes(ini);
    const QStringList entriesBefore = entriesOf(folder);

    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.insert(QStringLiteral("PULSE_SERVER"), home.filePath(QStringLiteral("no-server")));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kelvaro.settings=true"));
    QVERIFY2(run.start(env, 20000), "no window within 20 s");
    QTRY_VERIFY_WITH_TIMEOUT(!run.mainWindow().isEmpty(), 10000);
    // The start's steps run at the first input at the latest: a key in the window.
    QVERIFY(run.activateMain());
    QVERIFY(run.keys({QStringLiteral("alt+p")}));
    QTest::qWait(300);
    QVERIFY2(run.dialogs().isEmpty(), "an error box at a start that had nothing to write");

    QVERIFY(run.keys({QStringLiteral("ctrl+a")}));
    QVERIFY(run.type(QStringLiteral("Evening")));
    QVERIFY(run.keys({QStringLiteral("Return")}));
    QStringList boxes;
    QTRY_VERIFY_WITH_TIMEOUT(!(boxes = run.dialogs()).isEmpty(), 5000);
    QVERIFY(run.activate(boxes.first()));
    // The box's text is the settings error's (tests/settings: its text on a full disk); the
    // log names the write and the system's reason beside it.
    const QString log = QString::fromUtf8(run.errorOutput());
    QVERIFY2(log.contains(ini) && log.contains(qt_error_string(ENOSPC)), qPrintable(log));
    QVERIFY(run.keys({QStringLiteral("Return")}));
    QTRY_VERIFY_WITH_TIMEOUT(run.dialogs().isEmpty(), 5000);
    QVERIFY(run.running());
    run.end();

    QCOMPARE(fileBytes(ini), before);
    QCOMPARE(entriesOf(folder).join(QStringLiteral(", ")), entriesBefore.join(QStringLiteral(", ")));
}

QTEST_GUILESS_MAIN(TestSettingsFiles)
#include "tst_settingsfiles.moc"
