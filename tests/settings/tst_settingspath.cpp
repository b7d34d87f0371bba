// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/SettingsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one helper run gave back. exitCode stays -1 when the run timed out or did not end normally,
// and out holds the standard output with its ends trimmed.
struct Run
{
    int exitCode = -1;
    QString out;
};

// Runs a program and waits up to 30 s for it. The default env is evaluated at each call, so a HOME
// set with qputenv just before the call is passed on. An empty workDir keeps the test's own
// current folder.
Run runHelper(const QString& program, const QStringList& args, const QString& workDir = QString(),
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    // On a timeout the process is killed and waited for, so none outlives the test, and a Run with
    // exit code -1 and empty output comes back.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // A crash counts as -1, so a QCOMPARE against 0 fails for it just as it does for a timeout.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return r;
}

// Copies the helper program to target with mode 0755, creating its parent folders first.
// QFile::copy does not overwrite, so the target must not exist yet; the result is false if either
// the copy or the permission change fails.
bool installHelper(const QString& target)
{
    QFileInfo(target).dir().mkpath(QStringLiteral("."));
    return QFile::copy(QStringLiteral(SETTINGS_HELPER), target) &&
           QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                             QFile::ExeOther);
}

// The user's home folder in the password database.
QString passwordHome()
{
    // getpwuid returns null when the uid has no entry, and the result is then an empty string. It
    // reads the database, not HOME, so it gives the same answer while HOME is unset.
    const struct passwd* entry = ::getpwuid(::getuid());
    return entry ? QFile::decodeName(entry->pw_dir) : QString();
}

// A file's bytes by a path of bytes, which need not be valid UTF-8; null when it cannot be read.
QByteArray readBytes(const QByteArray& path)
{
    // The path is opened as raw bytes, since a QString would have to be decoded from them first.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // Built from "" so that an empty but readable file gives an empty, not a null, array; a null
    // result then means only that open failed.
    QByteArray all("");
    char buffer[4096];
    ssize_t n;
    // Reads 4 KiB at a time until read returns 0 at the end of the file, or a negative value.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        all.append(buffer, n);
    ::close(fd);
    return all;
}

// Writes a copy of the helper to a path given as bytes, which may hold bytes that are not valid
// UTF-8. O_EXCL makes it fail when target already exists, and the new file gets mode 0755 less the
// umask. The result is true only when the whole program went out in one write and close succeeded.
bool copyHelperTo(const QByteArray& target)
{
    const QByteArray program = readBytes(QFile::encodeName(QStringLiteral(SETTINGS_HELPER)));
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (program.isEmpty() || fd < 0)
        return false;
    const bool written = ::write(fd, program.constData(), size_t(program.size())) == program.size();
    return ::close(fd) == 0 && written;
}

} // namespace

// Checks settingsFilePathFor and installedPrefix when called directly, and also through the helper
// run as a separate process, where the path comes from the running executable's own location.
class TestSettingsPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void pathFor_data();
    void pathFor();
    void installedPrefix_data();
    void installedPrefix();
    void installedCopyKeepsSettingsInUserFolder();
    void programReplacedWhileRunning();
    void folderNamedInLatin1_data();
    void folderNamedInLatin1();
    void folderWithDot();
    void renamedExecutableStartsAfresh();
};

// Runs before every test function and before every data row. This way a row that unsets HOME or
// sets XDG_CONFIG_HOME does not carry over into the next row.
void TestSettingsPath::init()
{
    qputenv("HOME", "/home/tester");
    qunsetenv("XDG_CONFIG_HOME");
}

// Each row gives an executable path and the settings path expected for it in the given
// environment. A program whose folder the user may write to keeps its settings there, named after
// it with only its last suffix replaced by .ini. For example, "/a.b/k.tar.gz" gives
// "/a.b/k.tar.ini", and the dot in the folder "/a.b" is left alone.
void TestSettingsPath::pathFor_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("xdgConfigHome"); // null: unset
    QTest::addColumn<QString>("home");          // null: unset
    const QString tester = QStringLiteral("/home/tester");
    QTest::newRow("no extension") << "/home/tester/bin/kelvaro"
                                  << "/home/tester/bin/kelvaro.ini" << QString() << tester;
    QTest::newRow("dot in a folder") << "/a/my.tools/kelvaro"
                                     << "/a/my.tools/kelvaro.ini" << QString() << tester;
    QTest::newRow("extension replaced") << "/a/k.bin"
                                        << "/a/k.ini" << QString() << tester;
    QTest::newRow("last extension only") << "/a.b/k.tar.gz"
                                         << "/a.b/k.tar.ini" << QString() << tester;
    QTest::newRow("trailing dot") << "/a/kelvaro."
                                  << "/a/kelvaro.ini" << QString() << tester;
    QTest::newRow("hidden name") << "/a/.kelvaro"
                                 << "/a/.kelvaro.ini" << QString() << tester;
    QTest::newRow("hidden name with extension") << "/a/.kelvaro.bin"
                                                << "/a/.kelvaro.ini" << QString() << tester;
    QTest::newRow("bare name") << "kelvaro"
                               << "kelvaro.ini" << QString() << tester;
    QTest::newRow("blank and non-ASCII")
        << QStringLiteral("/home/ユーザー/my app.v2/Kelvaro X")
        << QStringLiteral("/home/ユーザー/my app.v2/Kelvaro X.ini") << QString() << tester;

    // Installed with the system, where no user can write beside the program: the user's own
    // configuration folder, under the same name.
    QTest::newRow("installed in /usr")
        << "/usr/bin/kelvaro"
        << "/home/tester/.config/kelvaro/kelvaro.ini" << QString() << tester;
    // An absolute XDG_CONFIG_HOME takes the place of HOME/.config. A relative one, as in the next
    // row, is ignored.
    QTest::newRow("installed, XDG_CONFIG_HOME set") << "/usr/bin/kelvaro"
                                                    << "/xdg/config/kelvaro/kelvaro.ini"
                                                    << "/xdg/config" << tester;
    QTest::newRow("installed, XDG_CONFIG_HOME relative")
        << "/usr/bin/kelvaro"
        << "/home/tester/.config/kelvaro/kelvaro.ini"
        << "config" << tester;
    QTest::newRow("installed in /usr/local")
        << "/usr/local/bin/kelvaro"
        << "/home/tester/.config/kelvaro/kelvaro.ini" << QString() << tester;
    // The folder is kelvaro, while the file takes the renamed executable's base name, volume. The
    // trailing slash in "/xdg/" gives no doubled slash.
    QTest::newRow("installed in /opt, renamed") << "/opt/kelvaro/bin/volume.bin"
                                                << "/xdg/kelvaro/volume.ini"
                                                << "/xdg/" << tester;
    // No HOME: the home folder of the password database, not the root folder.
    const QString home = passwordHome() + QStringLiteral("/.config/kelvaro/kelvaro.ini");
    QTest::newRow("installed, HOME unset") << "/usr/bin/kelvaro" << home << QString() << QString();
    // An empty HOME counts as no HOME at all.
    QTest::newRow("installed, HOME empty")
        << "/usr/bin/kelvaro" << home << QString() << QStringLiteral("");
    QTest::newRow("installed, HOME unset, XDG_CONFIG_HOME relative")
        << "/usr/bin/kelvaro" << home << "config" << QString();
    QTest::newRow("installed, HOME unset, XDG_CONFIG_HOME set") << "/usr/bin/kelvaro"
                                                                << "/xdg/config/kelvaro/kelvaro.ini"
                                                                << "/xdg/config" << QString();
    // A prefix has to match whole folder names: "/usrlocal" is not under /usr, so the settings
    // stay beside the program.
    QTest::newRow("a folder that only begins like /usr")
        << "/usrlocal/kelvaro"
        << "/usrlocal/kelvaro.ini" << QString() << tester;
    QTest::newRow("a folder that only begins like /opt")
        << "/optical/kelvaro"
        << "/optical/kelvaro.ini" << QString() << tester;
}

// A null column leaves the variable as init() left it: XDG_CONFIG_HOME unset and HOME
// "/home/tester". An empty but non-null home sets HOME to "".
void TestSettingsPath::pathFor()
{
    QFETCH(QString, executable);
    QFETCH(QString, settings);
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, home);
    if (!xdgConfigHome.isNull())
        qputenv("XDG_CONFIG_HOME", xdgConfigHome.toUtf8());
    if (home.isNull())
        qunsetenv("HOME");
    else
        qputenv("HOME", home.toUtf8());
    QCOMPARE(settingsFilePathFor(executable), settings);
}

// Expected prefixes are "/usr" or "/usr/local" for their bin folders, and the folder right under
// /opt with or without a bin level. Anything else gives a null string, including "/usrx".
void TestSettingsPath::installedPrefix_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("/usr/bin") << "/usr/bin/kelvaro"
                              << "/usr";
    QTest::newRow("/usr/local/bin") << "/usr/local/bin/kelvaro"
                                    << "/usr/local";
    QTest::newRow("/opt, bin folder") << "/opt/kelvaro/bin/kelvaro"
                                      << "/opt/kelvaro";
    QTest::newRow("/opt, no bin folder") << "/opt/kelvaro/kelvaro"
                                         << "/opt/kelvaro";
    QTest::newRow("build folder") << "/home/tester/kelvaro/build/kelvaro" << QString();
    QTest::newRow("/usrx") << "/usrx/bin/kelvaro" << QString();
}

void TestSettingsPath::installedPrefix()
{
    QFETCH(QString, executable);
    QFETCH(QString, prefix);
    QCOMPARE(::installedPrefix(executable), prefix);
}

// The real thing: a copy of a program under /opt keeps its settings in the user's folder,
// which it creates, whatever the current folder.
void TestSettingsPath::installedCopyKeepsSettingsInUserFolder()
{
    // A QTemporaryDir with a template makes a fresh folder under /opt and removes it afterwards.
    // It is invalid when /opt cannot be written, and the test is then skipped.
    QTemporaryDir opt(QStringLiteral("/opt/kelvaro-test-XXXXXX"));
    if (!opt.isValid())
        QSKIP("/opt cannot be written here (the tests are not run as root)");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString exe = opt.filePath(QStringLiteral("bin/kelvaro"));
    QVERIFY(installHelper(exe));
    // The helper inherits this HOME, because runHelper reads the system environment at the call.
    // init() resets HOME for the next test.
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString expected = home.filePath(QStringLiteral(".config/kelvaro/kelvaro.ini"));

    // The helper runs from "/", so a path taken relative to the current folder would not match
    // expected.
    const Run path = runHelper(exe, {QStringLiteral("path")}, QStringLiteral("/"));
    QCOMPARE(path.exitCode, 0);
    QCOMPARE(path.out, expected);
    // The write has to create .config/kelvaro under the temporary home, which does not exist yet.
    const Run w =
        runHelper(exe, {QStringLiteral("write-top"), QStringLiteral("25")}, QStringLiteral("/"));
    QCOMPARE(w.exitCode, 0);
    QFile f(expected);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Window]\nTop=25\n"));
    // Nothing was written beside the program under /opt.
    QVERIFY(!QFile::exists(opt.filePath(QStringLiteral("bin/kelvaro.ini"))));
}

// An upgrade replaces the program's file while it runs: the settings file stays the one of the
// name it was started under, not one named after the kernel's "(deleted)".
void TestSettingsPath::programReplacedWhileRunning()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // canonicalFilePath resolves links in the temporary folder's path, so base matches the
    // executable path the kernel reports.
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString exe = base + QStringLiteral("/kelvaro");
    QVERIFY(installHelper(exe));
    QProcess p;
    // path-after-line waits for a line on standard input before it prints its path, which leaves
    // time to swap the file underneath it.
    p.start(exe, {QStringLiteral("path-after-line")});
    QVERIFY(p.waitForStarted(10000));
    // Removing and reinstalling puts a new file under the same name, while the running process
    // still runs from the old, now deleted one.
    QVERIFY(QFile::remove(exe));
    QVERIFY(installHelper(exe));
    p.write("go\n");
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
             base + QStringLiteral("/kelvaro.ini"));
}

// The same check runs under a UTF-8 and a Latin-1 locale, since the locale decides how the process
// decodes file names.
void TestSettingsPath::folderNamedInLatin1_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("UTF-8 locale") << "C.UTF-8";
    QTest::newRow("Latin-1 locale") << "de_DE.ISO-8859-1";
}

// A folder whose name is "café" in Latin-1, not valid UTF-8: the settings land in kelvaro.ini
// beside the program, not in a file named ".ini" in the folder it was started from.
void TestSettingsPath::folderNamedInLatin1()
{
    QFETCH(QString, locale);
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QVERIFY(dir.isValid() && elsewhere.isValid());
    // Built as bytes, because this folder name cannot pass through a QString unchanged.
    const QByteArray folder =
        QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath()) + QByteArray("/caf\xe9");
    QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    const QByteArray exe = folder + "/kelvaro";
    // copyHelperTo is used rather than installHelper because it takes the path as bytes.
    QVERIFY(copyHelperTo(exe));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    // QProcess takes the program as a QString; a link with a plain name leads to it, and the
    // kernel still reports the program's own path.
    const QString link = elsewhere.filePath(QStringLiteral("link-to-kelvaro"));
    QVERIFY(::symlink(exe.constData(), QFile::encodeName(link).constData()) == 0);
    // Run from elsewhere, so a settings file resolved against the current folder would land there
    // instead.
    const Run w =
        runHelper(link, {QStringLiteral("write-top"), QStringLiteral("25")}, elsewhere.path(), env);
    QCOMPARE(w.exitCode, 0);
    QCOMPARE(readBytes(folder + "/kelvaro.ini"), QByteArray("[Window]\nTop=25\n"));
    // A base name lost in decoding would give ".ini", and a name taken from the link would give
    // "link-to-kelvaro.ini".
    QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral(".ini"))));
    QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral("link-to-kelvaro.ini"))));
    // And it reads back what it wrote.
    const Run r = runHelper(link, {QStringLiteral("read-top")}, elsewhere.path(), env);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("25"));
    ::unlink((folder + "/kelvaro.ini").constData());
    ::unlink(exe.constData());
    // rmdir succeeds only on an empty folder, so it also proves nothing else was written beside
    // the program.
    QVERIFY(::rmdir(folder.constData()) == 0);
}

// Checks that a dot in the folder name is not taken as the start of the program's suffix. It uses
// the real running executable, not a path handed to settingsFilePathFor.
void TestSettingsPath::folderWithDot()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString exe = base + QStringLiteral("/my.tools/kelvaro");
    QVERIFY(installHelper(exe));
    const QString expected = base + QStringLiteral("/my.tools/kelvaro.ini");

    // The same file whatever the current folder.
    for (const QString& cwd : {QStringLiteral("/"), base, base + QStringLiteral("/my.tools")}) {
        // Each working folder gives the same absolute path.
        const Run r = runHelper(exe, {QStringLiteral("path")}, cwd);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, expected);
    }
    const Run w =
        runHelper(exe, {QStringLiteral("write-top"), QStringLiteral("17")}, QStringLiteral("/"));
    QCOMPARE(w.exitCode, 0);
    QFile f(expected);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Window]\nTop=17\n"));
}

// Settings follow the executable's current name. After a rename the helper uses a new file, and
// the file of the old name stays as it was.
void TestSettingsPath::renamedExecutableStartsAfresh()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString exe = base + QStringLiteral("/kelvaro");
    QVERIFY(installHelper(exe));

    // With no workDir given, these runs share the test's own current folder.
    QCOMPARE(runHelper(exe, {QStringLiteral("write-top"), QStringLiteral("321")}).exitCode, 0);
    const Run before = runHelper(exe, {QStringLiteral("read-top")});
    QCOMPARE(before.exitCode, 0);
    QCOMPARE(before.out, QStringLiteral("321"));

    const QString renamed = base + QStringLiteral("/volume.bin");
    QVERIFY(QFile::rename(exe, renamed));
    const Run path = runHelper(renamed, {QStringLiteral("path")});
    QCOMPARE(path.exitCode, 0);
    QCOMPARE(path.out, base + QStringLiteral("/volume.ini"));
    const Run fresh = runHelper(renamed, {QStringLiteral("read-top")});
    QCOMPARE(fresh.exitCode, 0);
    // With no file for the new name yet, read-top prints the default 0.
    QCOMPARE(fresh.out, QStringLiteral("0"));

    // A negative value is stored and read back unchanged.
    QCOMPARE(runHelper(renamed, {QStringLiteral("write-top"), QStringLiteral("-40")}).exitCode, 0);
    QCOMPARE(runHelper(renamed, {QStringLiteral("read-top")}).out, QStringLiteral("-40"));
    // The old name's file is left alone.
    QFile old(base + QStringLiteral("/kelvaro.ini"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("[Window]\nTop=321\n"));
}

// Provides main with a QCoreApplication and no GUI. The .moc include after it is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettingsPath)
#include "tst_settingspath.moc"
