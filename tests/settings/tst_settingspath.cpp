// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/SettingsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int exitCode = -1;
    QString out;
};

Run runHelper(const QString& program, const QStringList& args, const QString& workDir = QString())
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return r;
}

bool installHelper(const QString& target)
{
    QFileInfo(target).dir().mkpath(QStringLiteral("."));
    return QFile::copy(QStringLiteral(SETTINGS_HELPER), target) &&
           QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                             QFile::ExeOther);
}

} // namespace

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
    void folderWithDot();
    void renamedExecutableStartsAfresh();
};

void TestSettingsPath::init()
{
    qputenv("HOME", "/home/tester");
    qunsetenv("XDG_CONFIG_HOME");
}

void TestSettingsPath::pathFor_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("xdgConfigHome"); // null: unset
    QTest::newRow("no extension") << "/home/tester/bin/kelvaro"
                                  << "/home/tester/bin/kelvaro.ini" << QString();
    QTest::newRow("dot in a folder") << "/a/my.tools/kelvaro"
                                     << "/a/my.tools/kelvaro.ini" << QString();
    QTest::newRow("extension replaced") << "/a/k.bin"
                                        << "/a/k.ini" << QString();
    QTest::newRow("last extension only") << "/a.b/k.tar.gz"
                                         << "/a.b/k.tar.ini" << QString();
    QTest::newRow("trailing dot") << "/a/kelvaro."
                                  << "/a/kelvaro.ini" << QString();
    QTest::newRow("hidden name") << "/a/.kelvaro"
                                 << "/a/.kelvaro.ini" << QString();
    QTest::newRow("hidden name with extension") << "/a/.kelvaro.bin"
                                                << "/a/.kelvaro.ini" << QString();
    QTest::newRow("bare name") << "kelvaro"
                               << "kelvaro.ini" << QString();
    QTest::newRow("blank and non-ASCII")
        << QStringLiteral("/home/ユーザー/my app.v2/Kelvaro X")
        << QStringLiteral("/home/ユーザー/my app.v2/Kelvaro X.ini") << QString();

    // Installed with the system, where no user can write beside the program: the user's own
    // configuration folder, under the same name.
    QTest::newRow("installed in /usr")
        << "/usr/bin/kelvaro" << "/home/tester/.config/kelvaro/kelvaro.ini" << QString();
    QTest::newRow("installed, XDG_CONFIG_HOME set")
        << "/usr/bin/kelvaro" << "/xdg/config/kelvaro/kelvaro.ini" << "/xdg/config";
    QTest::newRow("installed, XDG_CONFIG_HOME relative")
        << "/usr/bin/kelvaro" << "/home/tester/.config/kelvaro/kelvaro.ini" << "config";
    QTest::newRow("installed in /usr/local")
        << "/usr/local/bin/kelvaro" << "/home/tester/.config/kelvaro/kelvaro.ini" << QString();
    QTest::newRow("installed in /opt, renamed")
        << "/opt/kelvaro/bin/volume.bin" << "/xdg/kelvaro/volume.ini" << "/xdg/";
    QTest::newRow("a folder that only begins like /usr")
        << "/usrlocal/kelvaro" << "/usrlocal/kelvaro.ini" << QString();
    QTest::newRow("a folder that only begins like /opt")
        << "/optical/kelvaro" << "/optical/kelvaro.ini" << QString();
}

void TestSettingsPath::pathFor()
{
    QFETCH(QString, executable);
    QFETCH(QString, settings);
    QFETCH(QString, xdgConfigHome);
    if (!xdgConfigHome.isNull())
        qputenv("XDG_CONFIG_HOME", xdgConfigHome.toUtf8());
    QCOMPARE(settingsFilePathFor(executable), settings);
}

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
    QTemporaryDir opt(QStringLiteral("/opt/kelvaro-test-XXXXXX"));
    if (!opt.isValid())
        QSKIP("/opt cannot be written here (the tests are not run as root)");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString exe = opt.filePath(QStringLiteral("bin/kelvaro"));
    QVERIFY(installHelper(exe));
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString expected = home.filePath(QStringLiteral(".config/kelvaro/kelvaro.ini"));

    const Run path = runHelper(exe, {QStringLiteral("path")}, QStringLiteral("/"));
    QCOMPARE(path.exitCode, 0);
    QCOMPARE(path.out, expected);
    const Run w = runHelper(exe, {QStringLiteral("write-top"), QStringLiteral("25")},
                            QStringLiteral("/"));
    QCOMPARE(w.exitCode, 0);
    QFile f(expected);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Window]\nTop=25\n"));
    QVERIFY(!QFile::exists(opt.filePath(QStringLiteral("bin/kelvaro.ini"))));
}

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

void TestSettingsPath::renamedExecutableStartsAfresh()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    const QString exe = base + QStringLiteral("/kelvaro");
    QVERIFY(installHelper(exe));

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
    QCOMPARE(fresh.out, QStringLiteral("0"));

    QCOMPARE(runHelper(renamed, {QStringLiteral("write-top"), QStringLiteral("-40")}).exitCode, 0);
    QCOMPARE(runHelper(renamed, {QStringLiteral("read-top")}).out, QStringLiteral("-40"));
    // The old name's file is left alone.
    QFile old(base + QStringLiteral("/kelvaro.ini"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("[Window]\nTop=321\n"));
}

QTEST_GUILESS_MAIN(TestSettingsPath)
#include "tst_settingspath.moc"
