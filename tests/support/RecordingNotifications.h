// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A notification daemon of the tests' own: org.freedesktop.Notifications on a (private) bus,
// recording every Notify it is sent and answering with an id, the same one for a notification
// that replaces a shown one, as daemons do. It serves from this thread's event loop.
class RecordingNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification
    {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        // What the daemon answered.
        uint id = 0;
    };

    // Connects to the bus at this address under a connection name of its own.
    explicit RecordingNotifications(const QString& busAddress);
    ~RecordingNotifications() override;

    // Takes the name and serves it; false with why when the bus refused.
    bool start(QString* why = nullptr);

    QList<Notification> received;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
    void CloseNotification(uint id);

private:
    QString FConnectionName;
    QDBusConnection FConnection;
    uint FLastId = 0;
};
