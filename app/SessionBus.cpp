// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/SessionBus.h"

#include "app/DesktopLog.h"

#include <QDBusError>
#include <QDeadlineTimer>
#include <QList>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct FdHandle
{
    int fd = -1;
    FdHandle() = default;
    FdHandle(std::nullptr_t) {}
    explicit FdHandle(int f) : fd(f) {}
    explicit operator bool() const { return fd >= 0; }
    friend bool operator==(FdHandle a, FdHandle b) { return a.fd == b.fd; }
};

struct FdCloser
{
    using pointer = FdHandle;
    void operator()(FdHandle h) const { ::close(h.fd); }
};
using UniqueFd = std::unique_ptr<FdHandle, FdCloser>;

// The bytes a D-Bus address may hold as they are; every other byte is written %xx.
bool plainInAddress(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '/' || c == '\\' || c == '*' || c == '.';
}

QString escaped(const QByteArray& value)
{
    QString out;
    for (const char c : value) {
        if (plainInAddress(c))
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    }
    return out;
}

std::optional<QByteArray> unescaped(QByteArrayView value)
{
    QByteArray out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        if (i + 2 >= value.size() || !std::isxdigit(uchar(value[i + 1])) ||
            !std::isxdigit(uchar(value[i + 2])))
            return std::nullopt;
        out += char(value.sliced(i + 1, 2).toByteArray().toInt(nullptr, 16));
        i += 2;
    }
    return out;
}

// A socket an address entry names, as connect() takes it.
struct SocketAddress
{
    sockaddr_un address{};
    socklen_t length = 0;
};

// The socket of a unix:path= or unix:abstract= entry; none for any other entry, which is
// passed over. Set invalid when the entry cannot be read at all.
std::optional<SocketAddress> socketOf(const QString& entry, bool& invalid)
{
    invalid = false;
    const QByteArray text = entry.toUtf8();
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0) {
        invalid = true;
        return std::nullopt;
    }
    if (text.left(colon) != "unix")
        return std::nullopt;
    std::optional<QByteArray> path;
    std::optional<QByteArray> abstract;
    for (const QByteArray& pair : text.mid(colon + 1).split(',')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        if (equals <= 0) {
            invalid = true;
            return std::nullopt;
        }
        std::optional<QByteArray> value = unescaped(QByteArrayView(pair).sliced(equals + 1));
        if (!value) {
            invalid = true;
            return std::nullopt;
        }
        const QByteArray key = pair.left(equals);
        if (key == "path")
            path = std::move(value);
        else if (key == "abstract")
            abstract = std::move(value);
    }
    SocketAddress socket;
    socket.address.sun_family = AF_UNIX;
    constexpr qsizetype room = sizeof(socket.address.sun_path);
    const std::size_t offset = offsetof(sockaddr_un, sun_path);
    // A name too long for the socket address is one libdbus cannot reach either: passed over.
    if (path && !path->isEmpty() && !path->contains('\0') && path->size() < room) {
        std::memcpy(socket.address.sun_path, path->constData(), std::size_t(path->size()));
        socket.length = socklen_t(offset + std::size_t(path->size()) + 1);
        return socket;
    }
    if (!path && abstract && abstract->size() < room) {
        socket.address.sun_path[0] = '\0';
        std::memcpy(socket.address.sun_path + 1, abstract->constData(),
                    std::size_t(abstract->size()));
        socket.length = socklen_t(offset + 1 + std::size_t(abstract->size()));
        return socket;
    }
    return std::nullopt;
}

// Waits for events on fd until the deadline; false when the deadline came first.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd watched{fd, events, 0};
        const qint64 left = std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX);
        const int ready = ::poll(&watched, 1, int(left));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        // Anything but an interruption is left to the read or write that follows to report.
        if (errno != EINTR)
            return true;
    }
}

enum class Probe
{
    NotThere,  // nothing listening: libdbus goes on to the address's next entry
    Answered,  // the bus's side of the handshake came back
    NoAnswer,  // taken, but no answer within the bound
    Closed,    // taken, then closed or reset
    NotTheBus, // answered with something that is not a D-Bus handshake
};

// Connects to the socket without blocking, sends the start of libdbus's own handshake (the
// credentials byte and AUTH EXTERNAL with this user's id) and waits for the server's first
// line, all before the deadline. The socket is closed again in every case.
Probe probe(const SocketAddress& socket, const QDeadlineTimer& deadline, int& why)
{
    why = 0;
    UniqueFd fd;
    for (;;) {
        fd.reset(FdHandle(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)));
        if (!fd) {
            why = errno;
            return Probe::NotThere;
        }
        if (::connect(fd.get().fd, reinterpret_cast<const sockaddr*>(&socket.address),
                      socket.length) == 0)
            break;
        if (errno == EINPROGRESS || errno == EINTR) {
            if (!waitFor(fd.get().fd, POLLOUT, deadline))
                return Probe::NoAnswer;
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(fd.get().fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
            if (error != 0) {
                why = error;
                return Probe::NotThere;
            }
            break;
        }
        // A full backlog: a server that does not accept, or is swamped. Again, until the bound.
        if (errno == EAGAIN) {
            if (deadline.hasExpired())
                return Probe::NoAnswer;
            const qint64 left = std::clamp<qint64>(deadline.remainingTime(), 0, 10);
            ::poll(nullptr, 0, int(left));
            continue;
        }
        why = errno;
        return Probe::NotThere;
    }

    QByteArray hello(1, '\0');
    hello += "AUTH EXTERNAL " + QByteArray::number(qulonglong(::geteuid())).toHex() + "\r\n";
    for (qsizetype sent = 0; sent < hello.size();) {
        const ssize_t n = ::send(fd.get().fd, hello.constData() + sent,
                                 std::size_t(hello.size() - sent), MSG_NOSIGNAL);
        if (n >= 0) {
            sent += n;
        } else if (errno == EAGAIN) {
            if (!waitFor(fd.get().fd, POLLOUT, deadline))
                return Probe::NoAnswer;
        } else if (errno != EINTR) {
            why = errno;
            return Probe::Closed;
        }
    }

    // The server's answer is one short line; a long one without an end is not the bus.
    constexpr qsizetype kLongestLine = 4096;
    QByteArray answer;
    while (!answer.contains("\r\n")) {
        if (answer.size() > kLongestLine)
            return Probe::NotTheBus;
        if (!waitFor(fd.get().fd, POLLIN, deadline))
            return Probe::NoAnswer;
        char buffer[512];
        const ssize_t n = ::recv(fd.get().fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            answer.append(buffer, n);
        } else if (n == 0) {
            return Probe::Closed;
        } else if (errno != EINTR && errno != EAGAIN) {
            why = errno;
            return Probe::Closed;
        }
    }
    const QByteArray line = answer.left(answer.indexOf("\r\n"));
    // A refusal of EXTERNAL comes from a live bus too: libdbus then tries its other ways in.
    if (line.startsWith("OK ") || line == "REJECTED" || line.startsWith("REJECTED "))
        return Probe::Answered;
    return Probe::NotTheBus;
}

std::optional<QDBusConnection> failed(const QString& message, QString* error)
{
    qCInfo(desktopLog).noquote() << "session bus:" << message;
    if (error)
        *error = message;
    return std::nullopt;
}

} // namespace

QString SessionBus::address()
{
    const QString variable = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!variable.isEmpty())
        return variable;
    // The bus a systemd user session keeps at its well-known place, under libdbus's own
    // conditions: the socket itself (lstat), and this user's.
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return {};
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/bus";
    struct stat status;
    if (::lstat(path.constData(), &status) != 0 || status.st_uid != ::getuid() ||
        !S_ISSOCK(status.st_mode))
        return {};
    return QStringLiteral("unix:path=") + escaped(path);
}

std::optional<QDBusConnection> SessionBus::connect(const QString& connectionName, int timeoutMs,
                                                   QString* error)
{
    return connectTo(address(), connectionName, timeoutMs, error);
}

std::optional<QString> SessionBus::answering(const QString& address, int timeoutMs,
                                             QString* error)
{
    if (error)
        error->clear();
    QList<QString> entries;
    for (const QString& entry : address.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!entry.trimmed().isEmpty())
            entries.append(entry);
    }
    if (entries.isEmpty()) {
        qCDebug(desktopLog) << "session bus: none";
        return std::nullopt;
    }

    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    for (const QString& entry : std::as_const(entries)) {
        bool invalid = false;
        const std::optional<SocketAddress> socket = socketOf(entry, invalid);
        if (invalid) {
            failed(QStringLiteral("%1 is not a D-Bus address").arg(address), error);
            return std::nullopt;
        }
        if (!socket) {
            qCDebug(desktopLog).noquote() << "session bus: passing over" << entry;
            continue;
        }
        int why = 0;
        switch (probe(*socket, deadline, why)) {
        case Probe::NotThere:
            qCDebug(desktopLog).noquote()
                << "session bus: nothing at" << entry << ":" << qt_error_string(why);
            continue;
        case Probe::NoAnswer:
            // In one pass: an entry holds escapes such as %2c.
            failed(QStringLiteral("the bus at %1 did not answer within %2 ms")
                       .arg(entry, QString::number(timeoutMs)),
                   error);
            return std::nullopt;
        case Probe::Closed:
            failed(QStringLiteral("the bus at %1 closed the connection%2")
                       .arg(entry, why ? QStringLiteral(": ") + qt_error_string(why) : QString()),
                   error);
            return std::nullopt;
        case Probe::NotTheBus:
            failed(QStringLiteral("what listens at %1 is not a D-Bus bus").arg(entry), error);
            return std::nullopt;
        case Probe::Answered:
            return entry;
        }
    }
    qCDebug(desktopLog).noquote() << "session bus: none reachable at" << address;
    return std::nullopt;
}

std::optional<QDBusConnection> SessionBus::connectTo(const QString& address,
                                                     const QString& connectionName, int timeoutMs,
                                                     QString* error)
{
    if (error)
        error->clear();
    {
        const QDBusConnection open(connectionName);
        if (open.isConnected())
            return open;
    }
    // A connection of that name that failed before would be handed back as it is.
    QDBusConnection::disconnectFromBus(connectionName);

    const std::optional<QString> entry = answering(address, timeoutMs, error);
    if (!entry)
        return std::nullopt;
    // Only the entry that answered: libdbus would otherwise start again at the first.
    QDBusConnection bus = QDBusConnection::connectToBus(*entry, connectionName);
    if (!bus.isConnected()) {
        const QString message = bus.lastError().message();
        QDBusConnection::disconnectFromBus(connectionName);
        return failed(
            QStringLiteral("the bus at %1 refused the connection: %2").arg(*entry, message),
            error);
    }
    return bus;
}

void SessionBus::settleForQt(int timeoutMs)
{
    const QString found = address();
    if (found.isEmpty())
        return;
    QString why;
    const std::optional<QString> entry = answering(found, timeoutMs, &why);
    // Qt's own session connection (the accessibility bridge, the panel, the window's object)
    // goes to the entry that answered, or, when none did, to none: libdbus would otherwise wait
    // a minute and more for a bus that never answers, with the window not yet shown.
    qputenv("DBUS_SESSION_BUS_ADDRESS", entry ? entry->toUtf8() : QByteArray("disabled:"));
}
