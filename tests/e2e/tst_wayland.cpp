// SPDX-License-Identifier: GPL-3.0-or-later
// The program on a native Wayland compositor (a private weston, no XWayland): a maximize
// request, as the title bar's button makes it, followed by the version menu, leaves it running
// with its fixed size; and closing it there leaves the stored window position alone, as
// Wayland tells a client nothing of where its window is.

#include "support/TestCompositor.h"

#include "settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {

const QByteArray kStored = "[Window]\nTop=50\nLeft=60\n[Profile]\nQuiet=1234\n";

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void maximizeThenMenuKeepsRunning();

private:
    TestCompositor FCompositor;
};

void TestWayland::initTestCase()
{
    if (!TestCompositor::available())
        QSKIP("weston is missing");
    QVERIFY2(QFile::exists(QStringLiteral(MAXIMIZING_KELVARO)), MAXIMIZING_KELVARO);
    if (!FCompositor.start())
        QFAIL(qPrintable(FCompositor.errorString()));
}

void TestWayland::maximizeThenMenuKeepsRunning()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("kelvaro"));
    QVERIFY(QFile::copy(QStringLiteral(MAXIMIZING_KELVARO), program));
    const QString ini = dir.filePath(QStringLiteral("kelvaro.ini"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kStored);
    }

    QProcessEnvironment env = FCompositor.environment(QProcessEnvironment::systemEnvironment());
    env.insert(QStringLiteral("PULSE_SERVER"), dir.filePath(QStringLiteral("no-server")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.start(program, {});
    QVERIFY(p.waitForStarted(5000));
    const bool ended = p.waitForFinished(30000);
    if (!ended) {
        p.terminate();
        p.waitForFinished(5000);
    }
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(ended, out + err);
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, out + err);
    QVERIFY2(!err.contains("Protocol error") && !err.contains("fatal error"), err.constData());
    QVERIFY2(!FCompositor.log().contains("error"), FCompositor.log().constData());

    // It stayed the fixed size it is, no maximize offered: its smallest and largest size are
    // one, before and after the request.
    const QRegularExpression shown(QStringLiteral("shown min=(\\d+x\\d+) max=(\\d+x\\d+)"));
    const QRegularExpressionMatch before = shown.match(QString::fromUtf8(out));
    QVERIFY2(before.hasMatch(), out.constData());
    QCOMPARE(before.captured(1), before.captured(2));
    QVERIFY2(out.contains("after min=" + before.captured(1).toUtf8() +
                          " max=" + before.captured(2).toUtf8() + " maximized=0"),
             out.constData());

    // Closed on Wayland: the position is the one stored before, the start's profile written.
    TIniFile file(ini);
    QCOMPARE(file.ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), -1), 50);
    QCOMPARE(file.ReadInteger(QStringLiteral("Window"), QStringLiteral("Left"), -1), 60);
    QCOMPARE(file.ReadInteger(QStringLiteral("Profile"), QStringLiteral("Default"), -1), 0);
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
