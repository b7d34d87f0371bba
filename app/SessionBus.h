// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

// Where the user's session bus is, and a connection to it made within a bound. The window and
// the command line both find the bus here, so they never disagree about whether there is one.
namespace SessionBus {

// The address libdbus itself takes for the session bus: DBUS_SESSION_BUS_ADDRESS when set and
// not empty, else "unix:path=$XDG_RUNTIME_DIR/bus" (escaped as a D-Bus address) when that is a
// socket (not a link to one) owned by this user, as systemd's user bus is; else empty. Empty
// means no bus: libdbus would then start one of its own through X11, which Kelvaro never wants.
QString address();

// A connection named connectionName to address(); see connectTo().
std::optional<QDBusConnection> connect(const QString& connectionName, int timeoutMs,
                                       QString* error = nullptr);

// A connection named connectionName to the bus at address (one entry or a list separated by
// ';', tried in order as libdbus does), or nothing. A bus that takes the connection but never
// answers (a stopped dbus-daemon: the kernel still accepts for it) costs at most timeoutMs,
// not libdbus's own wait (a minute and more): the entry libdbus would use is tried here first,
// a non-blocking connect and the handshake's first step, and only an entry that answered in
// time is handed to libdbus. Only unix:path= and unix:abstract= entries can be tried so; others
// (tcp:, autolaunch:, ...) are passed over. A connection of that name already open is returned
// as it is. error is left empty when there is simply no bus (no address, nothing listening), which
// is no fault; it says what went wrong when a bus was there and failed: did not answer within
// the bound, closed the connection, did not speak D-Bus, or refused the connection.
std::optional<QDBusConnection> connectTo(const QString& address, const QString& connectionName,
                                         int timeoutMs, QString* error = nullptr);

// The entry of address (as connectTo takes it) that answered within timeoutMs, or nothing, with
// error set as connectTo sets it.
std::optional<QString> answering(const QString& address, int timeoutMs, QString* error = nullptr);

// Before the application object: points Qt's own session connection (and libdbus's) at the
// bus that answered within timeoutMs, or at none when none did, so that nothing in Qt waits on
// a bus that never answers. DBUS_SESSION_BUS_ADDRESS is set for the process either way, to the
// answering entry or to an address that fails at once.
void settleForQt(int timeoutMs);

} // namespace SessionBus
