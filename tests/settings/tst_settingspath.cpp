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
    void pathFor_data();
    void pathFor();
    void folderWithDot();
    void renamedExecutableStartsAfresh();
};

void TestSettingsPath::pathFor_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("settings");
    QTest::newRow("no extension") << "/usr/local/bin/kelvaro"
                                  << "/usr/local/bin/kelvaro.ini";
    QTest::newRow("dot in a folder") << "/a/my.tools/kelvaro"
                                     << "/a/my.tools/kelvaro.ini";
    QTest::newRow("extension replaced") << "/a/k.bin"
                                        << "/a/k.ini";
    QTest::newRow("last extension only") << "/a.b/k.tar.gz"
                                         << "/a.b/k.tar.ini";
    QTest::newRow("trailing dot") << "/a/kelvaro."
                                  << "/a/kelvaro.ini";
    QTest::newRow("hidden name") << "/a/.kelvaro"
                                 << "/a/.kelvaro.ini";
    QTest::newRow("hidden name with extension") << "/a/.kelvaro.bin"
                                                << "/a/.kelvaro.ini";
    QTest::newRow("bare name") << "kelvaro"
                               << "kelvaro.ini";
    QTest::newRow("blank and non-ASCII")
        << QStringLiteral("/home/ユーザー/my app.v2/Kelvaro X")
        << QStringLiteral("/home/ユーザー/my app.v2/Kelvaro X.ini");
}

void TestSettingsPath::pathFor()
{
    QFETCH(QString, executable);
    QFETCH(QString, settings);
    QCOMPARE(settingsFilePathFor(executable), settings);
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
