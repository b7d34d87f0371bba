// SPDX-License-Identifier: GPL-3.0-or-later
// Where the session bus is, by libdbus's own rule, and the connection to it within a bound:
// real private dbus-daemons, one of them stopped, and sockets that are no bus at all.

#include "app/SessionBus.h"

#include "support/TestBus.h"

#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kBoundMs = 1000;
// Far above the bound, far below libdbus's own 25 s: only whether the call returns at all.
constexpr int kReturnsWithinMs = 5000;

// A descriptor of the test's own, closed with it.
class Fd
{
public:
    explicit Fd(int fd = -1) : FFd(fd) {}
    ~Fd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return FFd; }
    explicit operator bool() const { return FFd >= 0; }

private:
    int FFd;
};

sockaddr_un socketAddress(const QByteArray& name, bool abstract, socklen_t& length)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t at = abstract ? 1 : 0;
    std::memcpy(address.sun_path + at, name.constData(), std::size_t(name.size()));
    length = socklen_t(offsetof(sockaddr_un, sun_path) + at + std::size_t(name.size()) +
                       (abstract ? 0 : 1));
    return address;
}

// A socket file at path with nobody listening on it (bound, then closed).
bool leaveSocketAt(const QByteArray& path)
{
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    const sockaddr_un address = socketAddress(path, false, length);
    return fd && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

// A server that takes one connection and then either closes it at once or answers with a line
// that is no D-Bus handshake. It waits for the connection at most kReturnsWithinMs.
class OneShotServer
{
public:
    OneShotServer(const QByteArray& name, bool abstract, QByteArray reply)
        : FReply(std::move(reply))
    {
        socklen_t length = 0;
        const sockaddr_un address = socketAddress(name, abstract, length);
        FListening = std::make_unique<Fd>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!*FListening ||
            ::bind(FListening->get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            ::listen(FListening->get(), 4) != 0)
            return;
        FThread = std::thread([this] { serve(); });
    }
    ~OneShotServer()
    {
        if (FThread.joinable())
            FThread.join();
    }
    bool listening() const { return FThread.joinable(); }
    // Waits for the server's end; whether it took a connection.
    bool served()
    {
        if (FThread.joinable())
            FThread.join();
        return FServed;
    }

private:
    void serve()
    {
        pollfd watched{FListening->get(), POLLIN, 0};
        if (::poll(&watched, 1, kReturnsWithinMs) != 1)
            return;
        Fd peer(::accept4(FListening->get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer)
            return;
        if (!FReply.isEmpty())
            ::send(peer.get(), FReply.constData(), std::size_t(FReply.size()), MSG_NOSIGNAL);
        FServed = true;
    }

    QByteArray FReply;
    std::unique_ptr<Fd> FListening;
    std::thread FThread;
    std::atomic<bool> FServed = false;
};

// The bus's own id (GetId), which tells one bus from another.
QString busId(const QDBusConnection& bus, QString* why)
{
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("GetId")),
                 QDBus::Block, kReturnsWithinMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *why = reply.errorName() + QLatin1Char(' ') + reply.errorMessage();
        return {};
    }
    return reply.arguments().value(0).toString();
}

// The bus's id as a connection made by Qt straight to its address sees it.
QString idAt(const QString& address)
{
    const QString name = QStringLiteral("sessionbus-reference");
    QString id;
    {
        const QDBusConnection reference = QDBusConnection::connectToBus(address, name);
        QString why;
        if (reference.isConnected())
            id = busId(reference, &why);
    }
    QDBusConnection::disconnectFromBus(name);
    return id;
}

QString folderOf(const QString& address)
{
    const QRegularExpression path(QStringLiteral("^unix:path=([^,;]+)/bus(,|$)"));
    return path.match(address).captured(1);
}

// Stops a process for a while, and lets it go on again however the test ends.
class Stopped
{
public:
    explicit Stopped(qint64 pid) : FPid(pid)
    {
        FStopped = pid > 0 && ::kill(pid_t(pid), SIGSTOP) == 0;
    }
    ~Stopped() { resume(); }
    Stopped(const Stopped&) = delete;
    Stopped& operator=(const Stopped&) = delete;
    bool stopped() const { return FStopped; }
    void resume()
    {
        if (FStopped)
            ::kill(pid_t(FPid), SIGCONT);
        FStopped = false;
    }

private:
    qint64 FPid;
    bool FStopped = false;
};

enum class Runtime
{
    Unset,        // no XDG_RUNTIME_DIR
    NoBus,        // the folder, with nothing called bus
    Socket,       // a socket of this user's at bus
    File,         // a plain file at bus
    LinkToSocket, // bus a symbolic link to a socket elsewhere
    OthersSocket, // a socket of another user's at bus
};

enum class Expect
{
    Variable,
    RuntimeBus,
    Nothing,
};

} // namespace

using OptionalBytes = std::optional<QByteArray>;
Q_DECLARE_METATYPE(OptionalBytes)
Q_DECLARE_METATYPE(Runtime)
Q_DECLARE_METATYPE(Expect)

class TestSessionBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void address_data();
    void address();
    void reachesLiveBus_data();
    void reachesLiveBus();
    void stoppedBusEndsWithinBound();
    void noBusGivesNothing_data();
    void noBusGivesNothing();

private:
    void setVariable(const char* name, const std::optional<QByteArray>& value);
    std::optional<QByteArray> FSavedAddress;
    std::optional<QByteArray> FSavedRuntime;
};

void TestSessionBus::setVariable(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

void TestSessionBus::init()
{
    FSavedAddress.reset();
    FSavedRuntime.reset();
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        FSavedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        FSavedRuntime = qgetenv("XDG_RUNTIME_DIR");
}

void TestSessionBus::cleanup()
{
    setVariable("DBUS_SESSION_BUS_ADDRESS", FSavedAddress);
    setVariable("XDG_RUNTIME_DIR", FSavedRuntime);
}

void TestSessionBus::address_data()
{
    QTest::addColumn<OptionalBytes>("variable");
    QTest::addColumn<Runtime>("runtime");
    QTest::addColumn<Expect>("expect");

    const std::optional<QByteArray> unset;
    const std::optional<QByteArray> elsewhere = QByteArray("unix:path=/nowhere/kelvaro/bus");
    QTest::newRow("variable over the runtime bus")
        << elsewhere << Runtime::Socket << Expect::Variable;
    QTest::newRow("variable, no runtime folder") << elsewhere << Runtime::Unset << Expect::Variable;
    QTest::newRow("empty variable, runtime bus")
        << std::optional<QByteArray>(QByteArray()) << Runtime::Socket << Expect::RuntimeBus;
    QTest::newRow("runtime bus") << unset << Runtime::Socket << Expect::RuntimeBus;
    QTest::newRow("runtime bus a file") << unset << Runtime::File << Expect::Nothing;
    QTest::newRow("runtime bus a link") << unset << Runtime::LinkToSocket << Expect::Nothing;
    QTest::newRow("runtime bus another user's")
        << unset << Runtime::OthersSocket << Expect::Nothing;
    QTest::newRow("runtime folder, no bus") << unset << Runtime::NoBus << Expect::Nothing;
    QTest::newRow("nothing at all") << unset << Runtime::Unset << Expect::Nothing;
}

void TestSessionBus::address()
{
    QFETCH(OptionalBytes, variable);
    QFETCH(Runtime, runtime);
    QFETCH(Expect, expect);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder name that must be escaped in an address: a space and a comma.
    const QString folder = dir.filePath(QStringLiteral("run time,1"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9_/.-]+$")).match(dir.path()).hasMatch(),
             qPrintable(dir.path()));
    const QByteArray bus = QFile::encodeName(folder + QStringLiteral("/bus"));
    switch (runtime) {
    case Runtime::Unset:
    case Runtime::NoBus:
        break;
    case Runtime::Socket:
        QVERIFY(leaveSocketAt(bus));
        break;
    case Runtime::File: {
        QFile file(QString::fromLocal8Bit(bus));
        QVERIFY(file.open(QIODevice::WriteOnly));
        break;
    }
    case Runtime::LinkToSocket: {
        const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("real-bus")));
        QVERIFY(leaveSocketAt(target));
        QVERIFY(::symlink(target.constData(), bus.constData()) == 0);
        break;
    }
    case Runtime::OthersSocket:
        if (::geteuid() != 0)
            QSKIP("giving a socket to another user needs root");
        QVERIFY(leaveSocketAt(bus));
        QVERIFY(::lchown(bus.constData(), 65534, 65534) == 0);
        break;
    }
    setVariable("DBUS_SESSION_BUS_ADDRESS", variable);
    setVariable("XDG_RUNTIME_DIR", runtime == Runtime::Unset
                                       ? std::optional<QByteArray>()
                                       : std::optional<QByteArray>(QFile::encodeName(folder)));

    switch (expect) {
    case Expect::Variable:
        QCOMPARE(SessionBus::address(), QString::fromLocal8Bit(*variable));
        break;
    case Expect::RuntimeBus:
        QCOMPARE(SessionBus::address(),
                 QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/run%20time%2c1/bus"));
        break;
    case Expect::Nothing:
        QCOMPARE(SessionBus::address(), QString());
        break;
    }
}

void TestSessionBus::reachesLiveBus_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the variable") << QStringLiteral("variable");
    QTest::newRow("a list, the bus last") << QStringLiteral("list");
    QTest::newRow("the runtime folder") << QStringLiteral("runtime");
}

void TestSessionBus::reachesLiveBus()
{
    QFETCH(QString, how);
    if (!TestBus::available())
        QSKIP("dbus-daemon is not installed");
    TestBus bus;
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    const QString id = idAt(bus.address());
    QVERIFY2(!id.isEmpty(), qPrintable(bus.address()));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (how == QLatin1String("variable")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
    } else if (how == QLatin1String("list")) {
        // Nothing at the first entry, one that cannot be tried within a bound, then the bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                QFile::encodeName(QStringLiteral("unix:path=%1/none;tcp:host=127.0.0.1,port=9;%2")
                                      .arg(dir.path(), bus.address())));
    } else {
        // The daemon's own folder under a name that needs escaping; the socket itself is no
        // link, as libdbus's rule wants.
        const QString folder = folderOf(bus.address());
        QVERIFY2(!folder.isEmpty(), qPrintable(bus.address()));
        const QString runtime = dir.filePath(QStringLiteral("run time,1"));
        QVERIFY(QFile::link(folder, runtime));
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

    const QString name = QStringLiteral("sessionbus-live");
    QString error;
    const std::optional<QDBusConnection> connection = SessionBus::connect(name, kBoundMs, &error);
    QVERIFY2(connection, qPrintable(error));
    QVERIFY(error.isEmpty());
    QString why;
    QCOMPARE(busId(*connection, &why), id);
    // A second call hands back the connection already open, not another one.
    const std::optional<QDBusConnection> again = SessionBus::connect(name, kBoundMs, &error);
    QVERIFY2(again, qPrintable(error));
    QCOMPARE(again->baseService(), connection->baseService());
    QDBusConnection::disconnectFromBus(name);
}

void TestSessionBus::stoppedBusEndsWithinBound()
{
    if (!TestBus::available())
        QSKIP("dbus-daemon is not installed");
    TestBus bus;
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
    const QString name = QStringLiteral("sessionbus-stopped");

    Stopped stopped(bus.processId());
    QVERIFY(stopped.stopped());
    QElapsedTimer took;
    took.start();
    QString error;
    const std::optional<QDBusConnection> connection = SessionBus::connect(name, kBoundMs, &error);
    const qint64 elapsed = took.elapsed();
    QVERIFY(!connection);
    QVERIFY2(error.contains(QLatin1String("did not answer within")), qPrintable(error));
    QVERIFY2(elapsed < kReturnsWithinMs, qPrintable(QString::number(elapsed)));
    QVERIFY(!QDBusConnection(name).isConnected());

    // Going on again, the same bus is reached: the stop alone made the difference.
    stopped.resume();
    const std::optional<QDBusConnection> resumed = SessionBus::connect(name, kBoundMs, &error);
    QVERIFY2(resumed, qPrintable(error));
    QString why;
    QCOMPARE(busId(*resumed, &why), idAt(bus.address()));
    QDBusConnection::disconnectFromBus(name);
    bus.stop();
}

void TestSessionBus::noBusGivesNothing_data()
{
    // <dir> stands for a folder of the test's own; a server, when there is one, listens at
    // <dir>/server (or at the abstract name <abstract>) and closes or answers as given.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("fault");

    const QString none;
    QTest::newRow("no address") << QString() << none << QString();
    QTest::newRow("nothing at the path")
        << QStringLiteral("unix:path=<dir>/none") << none << QString();
    QTest::newRow("a file at the path")
        << QStringLiteral("unix:path=<dir>/file") << none << QString();
    QTest::newRow("a socket nobody listens on")
        << QStringLiteral("unix:path=<dir>/stale") << none << QString();
    QTest::newRow("nothing at the abstract name")
        << QStringLiteral("unix:abstract=<abstract>") << none << QString();
    QTest::newRow("autolaunch only") << QStringLiteral("autolaunch:") << none << QString();
    QTest::newRow("tcp only") << QStringLiteral("tcp:host=127.0.0.1,port=9") << none << QString();
    QTest::newRow("closes at once")
        << QStringLiteral("unix:path=<dir>/server,guid=0123456789abcdef0123456789abcdef")
        << QStringLiteral("path") << QStringLiteral("closed the connection");
    QTest::newRow("closes at once, abstract")
        << QStringLiteral("unix:abstract=<abstract>") << QStringLiteral("abstract")
        << QStringLiteral("closed the connection");
    QTest::newRow("answers no handshake")
        << QStringLiteral("unix:path=<dir>/server") << QStringLiteral("garbage")
        << QStringLiteral("is not a D-Bus bus");
    QTest::newRow("a broken escape") << QStringLiteral("unix:path=<dir>/bus%zz") << none
                                     << QStringLiteral("is not a D-Bus address");
}

void TestSessionBus::noBusGivesNothing()
{
    QFETCH(QString, address);
    QFETCH(QString, server);
    QFETCH(QString, fault);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        QFile file(dir.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(leaveSocketAt(QFile::encodeName(dir.filePath(QStringLiteral("stale")))));
    const QByteArray abstract =
        "kelvaro-test-" + QByteArray::number(qint64(::getpid())) + '-' + QTest::currentDataTag();
    std::unique_ptr<OneShotServer> listener;
    if (server == QLatin1String("path") || server == QLatin1String("garbage"))
        listener = std::make_unique<OneShotServer>(
            QFile::encodeName(dir.filePath(QStringLiteral("server"))), false,
            server == QLatin1String("garbage") ? QByteArray("HTTP/1.1 400 Bad Request\r\n")
                                               : QByteArray());
    else if (server == QLatin1String("abstract"))
        listener = std::make_unique<OneShotServer>(abstract, true, QByteArray());
    if (listener)
        QVERIFY(listener->listening());

    // Abstract names are escaped in an address like any value.
    QString abstractInAddress = QString::fromLatin1(abstract);
    abstractInAddress.replace(QLatin1Char(' '), QStringLiteral("%20"))
        .replace(QLatin1Char(','), QStringLiteral("%2c"));
    const QString full = QString(address)
                             .replace(QLatin1String("<dir>"), dir.path())
                             .replace(QLatin1String("<abstract>"), abstractInAddress);
    qputenv("DBUS_SESSION_BUS_ADDRESS", full.toLocal8Bit());
    const QString name = QStringLiteral("sessionbus-none");
    QString error = QStringLiteral("not cleared");
    const std::optional<QDBusConnection> connection = SessionBus::connect(name, kBoundMs, &error);
    QVERIFY(!connection);
    QVERIFY(!QDBusConnection(name).isConnected());
    if (fault.isEmpty())
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else
        QVERIFY2(error.contains(fault), qPrintable(error));
    if (listener) {
        QVERIFY(listener->served());
        // The server's end came before the bound did, and was seen as what it was.
        QVERIFY(!error.contains(QLatin1String("did not answer")));
    }
    QDBusConnection::disconnectFromBus(name);
}

QTEST_GUILESS_MAIN(TestSessionBus)
#include "tst_sessionbus.moc"
