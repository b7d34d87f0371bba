// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/RecordingNotifications.h"

#include <QDBusConnectionInterface>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Each instance gets a distinct name because connectToBus under a name already in use hands back
// that same connection, which would leave two daemons on one.
QString uniqueConnectionName()
{
    static int count = 0;
    return QStringLiteral("recording-notifications-%1").arg(++count);
}

} // namespace

// FConnectionName is declared before FConnection, so it is already set when the connection is made
// under it.
RecordingNotifications::RecordingNotifications(const QString& busAddress)
    : FConnectionName(uniqueConnectionName()),
      FConnection(QDBusConnection::connectToBus(busAddress, FConnectionName))
{
}

// The object is unregistered first so the bus stops routing calls to it before the connection
// closes.
RecordingNotifications::~RecordingNotifications()
{
    FConnection.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(FConnectionName);
}

bool RecordingNotifications::start(QString* why)
{
    // Stops at the first step that fails, so lastError describes that step.
    if (!FConnection.isConnected() ||
        !FConnection.registerObject(kPath, this, QDBusConnection::ExportAllSlots) ||
        !FConnection.registerService(kService)) {
        if (why)
            *why = QStringLiteral("the notification service cannot start: ") +
                   FConnection.lastError().message();
        return false;
    }
    return true;
}

uint RecordingNotifications::Notify(const QString& appName, uint replacesId, const QString& icon,
                                    const QString& summary, const QString& body,
                                    const QStringList& actions, const QVariantMap& hints,
                                    int timeout)
{
    Notification n{appName, replacesId, icon, summary, body, actions, hints, timeout, 0};
    // A known id is replaced in place; anything else is a new notification.
    n.id = replacesId != 0 && replacesId <= FLastId ? replacesId : ++FLastId;
    received.append(n);
    return n.id;
}

QStringList RecordingNotifications::GetCapabilities()
{
    return {QStringLiteral("body")};
}

QString RecordingNotifications::GetServerInformation(QString& vendor, QString& version,
                                                     QString& specVersion)
{
    // The reference parameters are returned over D-Bus as output arguments after the name.
    vendor = QStringLiteral("Kelvaro tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("recording-notifications");
}

void RecordingNotifications::CloseNotification(uint id)
{
    // Closing is accepted and ignored, and received keeps the notification.
    Q_UNUSED(id);
}
