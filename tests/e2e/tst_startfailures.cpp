// SPDX-License-Identifier: GPL-3.0-or-later
// The real program started where it cannot run as it should: without a display it can open,
// and with few file descriptors. It either works or ends with a message on standard error and
// a non-zero status; it never aborts with a core file, and never stays up without a window.

#include "KelvaroRun.h"

#include "support/TestDisplay.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Whether something listens on this TCP port of the loopback address.
bool listening(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct sockaddr_in address
    {
    };
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

} // namespace

class TestStartFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void withoutDisplay_data();
    void withoutDisplay();
    void fewDescriptors_data();
    void fewDescriptors();

private:
    QProcessEnvironment baseEnvironment() const;

    TestDisplay FDisplay;
    QTemporaryDir FNoServer;
    std::unique_ptr<KelvaroRun> FRun;
};

void TestStartFailures::initTestCase()
{
    if (!TestDisplay::available(true))
        QSKIP("Xvfb, openbox, xdotool, xwininfo or xprop is missing");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    QVERIFY(FNoServer.isValid());
    if (!FDisplay.start(true))
        QFAIL(qPrintable(FDisplay.errorString()));
}

void TestStartFailures::cleanup()
{
    FRun.reset();
}

QProcessEnvironment TestStartFailures::baseEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("PULSE_SERVER"), FNoServer.filePath(QStringLiteral("no-server")));
    return env;
}

void TestStartFailures::withoutDisplay_data()
{
    QTest::addColumn<QString>("display"); // null: unset
    QTest::addColumn<QString>("shown");   // what the line names
    QTest::newRow("unset") << QString() << "(DISPLAY is not set)";
    QTest::newRow("empty") << ""
                           << "(DISPLAY is empty)";
    QTest::newRow("no server") << ":187"
                               << "\":187\"";
    const QString longName = QStringLiteral(":") + QString(9999, u'7');
    QTest::newRow("10,000 characters") << longName << "(10000 characters)";
    QTest::newRow("format specifiers") << "%s%n%x%p%1:0"
                                       << "\"%s%n%x%p%1:0\"";
    QTest::newRow("control characters") << "a\nb\x1b:0"
                                        << "\"a\\x0ab\\x1b:0\"";
    // X display 1234 over TCP is port 7234, where nothing listens.
    QVERIFY(!listening(6000 + 1234));
    QTest::newRow("TCP, nothing listening") << "127.0.0.1:1234"
                                            << "\"127.0.0.1:1234\"";
    QTest::newRow("a screen that does not exist")
        << FDisplay.display() + QStringLiteral(".7")
        << QLatin1Char('"') + FDisplay.display() + QStringLiteral(".7\"");
}

void TestStartFailures::withoutDisplay()
{
    QFETCH(QString, display);
    QFETCH(QString, shown);
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/.X11-unix/X187")));
    FRun = std::make_unique<KelvaroRun>(FDisplay, QStringLiteral(KELVARO_BINARY));
    QProcessEnvironment env = baseEnvironment();
    if (!display.isNull())
        env.insert(QStringLiteral("DISPLAY"), display);

    const int status = FRun->runToEnd(env, 30000);
    const QByteArray err = FRun->errorOutput();
    QVERIFY2(status == 1, err.left(2000).constData());
    // One line, naming the display and the platform tried.
    QVERIFY2(err.startsWith("kelvaro: cannot open display "), err.left(2000).constData());
    QVERIFY2(err.count('\n') == 1 && err.endsWith('\n'), err.left(2000).constData());
    QVERIFY2(err.contains(shown.toUtf8()), err.constData());
    QVERIFY2(err.contains("(platform xcb)"), err.constData());
    QVERIFY(err.size() < 400);
    QVERIFY(!QFile::exists(FRun->settingsFile()));
}

void TestStartFailures::fewDescriptors_data()
{
    QTest::addColumn<int>("soft");
    QTest::addColumn<int>("hard");
    QTest::addColumn<bool>("works");
    QTest::newRow("10") << 10 << 10 << false;
    QTest::newRow("12") << 12 << 12 << false;
    // The program raises its own soft limit as far as the hard one lets it.
    QTest::newRow("12 of 4096") << 12 << 4096 << true;
    QTest::newRow("32") << 32 << 32 << true;
    QTest::newRow("64") << 64 << 64 << true;
}

void TestStartFailures::fewDescriptors()
{
    QFETCH(int, soft);
    QFETCH(int, hard);
    QFETCH(bool, works);
    FRun = std::make_unique<KelvaroRun>(FDisplay, QStringLiteral(KELVARO_BINARY));
    FRun->limitFiles(rlim_t(soft), rlim_t(hard));
    const QProcessEnvironment env = FDisplay.environment(baseEnvironment());
    if (works) {
        QVERIFY2(FRun->startToMainWindow(env), FRun->errorOutput().constData());
        QVERIFY(FRun->dialogs().isEmpty());
        QCOMPARE(FRun->close(), 0);
        return;
    }
    const int status = FRun->runToEnd(env, 30000);
    const QByteArray err = FRun->errorOutput();
    QVERIFY2(status > 0, err.constData());
    QVERIFY2(err.startsWith("kelvaro: too few file descriptors: the limit is " +
                            QByteArray::number(soft)),
             err.constData());
}

QTEST_GUILESS_MAIN(TestStartFailures)
#include "tst_startfailures.moc"
