// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QDBusPendingCallWatcher;
class TRemoteControl;

// The desktop notification for a change that came from outside the window (the session bus,
// the command line, the panel): "Night — 12%", "12%" without a profile, "Night — Muted" or
// "Muted" while muted, through org.freedesktop.Notifications. Each one replaces the one before
// (the id its Notify answered), and carries the hints that notification daemons draw as a bar
// (value, x-canonical-private-synchronous).
//
// Not every daemon honours that hint (xfce4-notifyd does not), so the id is also kept where
// the next copy of the program finds it (sharedIdFile(): a command after a command, or after
// the window, and the window after a command): with the daemon's unique bus name, so that an
// id is only ever handed back to the daemon that gave it (a daemon started since may have
// given that number to another program's notification).
//
// The calls are asynchronous and never wait for the daemon: while one is on its way the
// latest state waits and goes with the id the answer brings, so a burst shows as one
// notification. No daemon owning the name: nothing is shown, and none is started for it.
// Works without a window too (QCoreApplication): waitForReplies() before the program ends.
class TNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kSynchronousHint = "x-canonical-private-synchronous";
    // How long the notification stays, in ms: long enough to read, short as an OSD.
    static constexpr int kExpireMs = 2000;

    // idFile: where the last notification's id is shared with other copies of the program;
    // empty for none (the id is then this object's alone).
    explicit TNotifier(QDBusConnection connection, QString idFile = QString(),
                       QObject* parent = nullptr);
    ~TNotifier() override;

    // On the user's session bus, sharing the id in sharedIdFile(); null when there is no bus
    // (TBusService::sessionBusExpected).
    static std::unique_ptr<TNotifier> onSessionBus();

    // $XDG_RUNTIME_DIR/kelvaro/notification-id, which ends with the session; empty without a
    // runtime folder. It holds one line: the id, a blank, the daemon's unique bus name.
    static QString sharedIdFile();

    // The text shown for the state: the profile's name (if any), an em dash, and the level's
    // percentage of full volume, or "Muted".
    static QString text(const QString& profile, int level, bool muted);
    // The level as a whole percentage of full volume (65535), rounded.
    static int percent(int level);

    // Shows the state, replacing the last notification.
    void notify(const QString& profile, int level, bool muted);
    // Shows what the window shows now.
    void notifyFrom(const TRemoteControl& remote);
    // The hearing guard's "Limited to 70% on Headphones": another program's raise of the
    // output was brought back to its limit. Replaces the last notification as the others do.
    void notifyLimited(const QString& output, int limit);
    static QString limitedText(const QString& output, int limit);
    // "Lowered to 30% on Headphones": an output that appeared above its safe level.
    void notifyLowered(const QString& output, int level);
    static QString loweredText(const QString& output, int level);

    // Whether a notification is still on its way.
    bool busy() const;
    // Runs the event loop until nothing is on its way, at most timeoutMs; whether it got there.
    bool waitForReplies(int timeoutMs);

Q_SIGNALS:
    // Nothing is on its way any more.
    void idle();

private:
    struct State
    {
        QString profile;
        int level = 0;
        bool muted = false;
        // Shown instead of the state's own text, when set.
        QString text;
    };

    // A notification's id and the unique bus name of the daemon that gave it.
    struct Shown
    {
        uint id = 0;
        QString owner;
    };

    void send();
    void sendNotify(uint replacesId);
    void ownerReplied(QDBusPendingCallWatcher* watcher, const Shown& stored);
    void replied(QDBusPendingCallWatcher* watcher);
    void finished();
    // What the id file holds; none when there is no file to read (no id file, or none yet).
    std::optional<Shown> readShared() const;
    void writeShared(const Shown& shown) const;

    QDBusConnection FConnection;
    QString FIdFile;
    // The notification shown last, replaced by the next; id 0 for none.
    Shown FLast;
    // The call on its way: the daemon's name asked, or the notification itself.
    QDBusPendingCallWatcher* FInFlight = nullptr;
    // The state being sent, and the latest one waiting behind it.
    State FSending;
    std::optional<State> FWaiting;
};
