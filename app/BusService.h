// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/RemoteControl.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

// A profile as the bus carries it in ListProfiles: (si), its name and level.
QDBusArgument& operator<<(QDBusArgument& argument, const TProfileEntry& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, TProfileEntry& entry);
Q_DECLARE_METATYPE(TProfileEntry)

// The running window on the session bus: the interface org.kelvaro.kelvaro (its introspection
// in res/org.kelvaro.kelvaro.xml, from which the adaptor is generated) at /org/kelvaro/kelvaro
// under the well-known name of the same name, over the window's TRemoteControl. Only the first
// copy of the program gets the name; the others export nothing and run as before.
//
// The bus's methods carry the interface's own names (RecallProfile, ...), as the generated
// adaptor calls them. A refused call answers org.kelvaro.kelvaro.Error.Failed with the
// window's message. Nothing a caller sends is run or opened: a name is only a profile's name.
class TBusService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_PROPERTY(int Volume READ busVolume)
    Q_PROPERTY(bool Muted READ busMuted)
    Q_PROPERTY(QString CurrentProfile READ busCurrentProfile)

public:
    static constexpr const char* kServiceName = "org.kelvaro.kelvaro";
    static constexpr const char* kObjectPath = "/org/kelvaro/kelvaro";
    static constexpr const char* kInterface = "org.kelvaro.kelvaro";
    static constexpr const char* kFailed = "org.kelvaro.kelvaro.Error.Failed";

    // Exports the object on the connection and asks for the name, without queueing for it.
    TBusService(TRemoteControl& remote, QDBusConnection connection, QObject* parent = nullptr);
    ~TBusService() override;

    // The service on the user's session bus; null, saying so only in the desktop log, when
    // there is no session bus or another copy has the name.
    static std::unique_ptr<TBusService> startOnSessionBus(TRemoteControl& remote);
    // Whether a session bus can be reached without starting one: libdbus would otherwise
    // launch a bus of its own on an X display that has none.
    static bool sessionBusExpected();

    bool ownsName() const { return FOwnsName; }
    QDBusConnection connection() const { return FConnection; }

    // Called after each call from the bus that set the volume or mute or recalled a profile,
    // so that the change can be shown (a notification); not for the window's own changes.
    void setOutsideChangeHandler(std::function<void()> handler);

    // The interface's methods, called by the adaptor.
    void RecallProfile(const QString& name);
    void SaveProfile(const QString& name);
    void DeleteProfile(const QString& name);
    QList<TProfileEntry> ListProfiles();
    void SetVolume(int level);
    void SetMuted(bool muted);
    void Show();
    int RunCommand(const QStringList& arguments, qlonglong deadline, QString& output,
                   QString& error);

    // Now on the clock RunCommand's deadline is counted on: CLOCK_MONOTONIC in milliseconds,
    // the same for every process of the machine.
    static qint64 monotonicMs();

    int busVolume() const;
    bool busMuted() const;
    QString busCurrentProfile() const;

private:
    QVariantMap properties() const;
    // PropertiesChanged with the properties that differ from those last announced.
    void announceChanges();
    void refuse(const QString& message);
    void outsideChange();

    TRemoteControl& FRemote;
    QDBusConnection FConnection;
    bool FOwnsName = false;
    bool FExported = false;
    int FListener = 0;
    // The properties as last announced.
    QVariantMap FAnnounced;
    std::function<void()> FOutsideChange;
};
