// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Notifier.h"

#include "app/RuntimeFile.h"

#include "mixer/MixerLayer.h"

#include "app/BusService.h"
#include "app/DesktopLog.h"
#include "app/RemoteControl.h"
#include "app/SessionBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace {

// A daemon that does not answer holds back only the notifications after it, and not long.
constexpr int kReplyTimeoutMs = 2000;

} // namespace

TNotifier::TNotifier(QDBusConnection connection, QString idFile, QObject* parent)
    : QObject(parent), FConnection(std::move(connection)), FIdFile(std::move(idFile))
{
}

TNotifier::~TNotifier() = default;

std::unique_ptr<TNotifier> TNotifier::onSessionBus()
{
    // A connection of its own, found by the one rule and made within a bound.
    const std::optional<QDBusConnection> bus =
        SessionBus::connect(QStringLiteral("kelvaro-notifications"), kReplyTimeoutMs);
    if (!bus)
        return nullptr;
    return std::make_unique<TNotifier>(*bus, sharedIdFile());
}

QString TNotifier::sharedIdFile()
{
    return RuntimeFile::path(QStringLiteral("notification-id"));
}

std::optional<TNotifier::Shown> TNotifier::readShared() const
{
    const std::optional<QByteArray> bytes = RuntimeFile::read(FIdFile, 1024);
    if (!bytes)
        return std::nullopt;
    // Anything but "ID NAME" reads as no notification shown.
    const QStringList fields =
        QString::fromUtf8(*bytes).trimmed().split(u' ', Qt::SkipEmptyParts);
    Shown shown;
    bool number = false;
    if (fields.size() == 2 && fields[1].startsWith(u':')) {
        shown.id = fields[0].toUInt(&number);
        shown.owner = fields[1];
    }
    if (!number || !shown.id)
        return Shown();
    return shown;
}

void TNotifier::writeShared(const Shown& shown) const
{
    // Only a convenience: a failure to keep it is no error (this copy still has the id).
    RuntimeFile::write(FIdFile, shown.id ? (QString::number(shown.id) + u' ' + shown.owner +
                                            u'\n')
                                               .toUtf8()
                                         : QByteArray("0\n"));
}

int TNotifier::percent(int level)
{
    return TMixerLayer::percentOfLevel(
        uint16_t(std::clamp<int>(level, TMixerLayer::kVolumeMin, TMixerLayer::kVolumeMax)));
}

QString TNotifier::text(const QString& profile, int level, bool muted)
{
    const QString amount = muted ? tr("Muted") : QStringLiteral("%1%").arg(percent(level));
    if (profile.isEmpty())
        return amount;
    return profile + QStringLiteral(" \u2014 ") + amount;
}

void TNotifier::notifyFrom(const TRemoteControl& remote)
{
    notify(remote.currentProfile(), remote.volume(), remote.muted());
}

QString TNotifier::limitedText(const QString& output, int limit)
{
    return tr("Limited to %1% on %2").arg(percent(limit)).arg(output);
}

void TNotifier::notifyLimited(const QString& output, int limit)
{
    FWaiting = State{QString(), limit, false, limitedText(output, limit)};
    if (!FInFlight)
        send();
}

QString TNotifier::loweredText(const QString& output, int level)
{
    return tr("Lowered to %1% on %2").arg(percent(level)).arg(output);
}

void TNotifier::notifyLowered(const QString& output, int level)
{
    FWaiting = State{QString(), level, false, loweredText(output, level)};
    if (!FInFlight)
        send();
}

void TNotifier::notify(const QString& profile, int level, bool muted)
{
    FWaiting = State{profile, level, muted, QString()};
    // The one on its way brings the id this one replaces.
    if (!FInFlight)
        send();
}

void TNotifier::send()
{
    FSending = *std::exchange(FWaiting, std::nullopt);
    // The id another copy of the program left, else this one's own.
    const std::optional<Shown> stored = readShared();
    if (!stored || (stored->id == FLast.id && stored->owner == FLast.owner)) {
        sendNotify(FLast.id);
        return;
    }
    if (!stored->id) {
        sendNotify(0);
        return;
    }
    // Another copy's id is handed back only to the daemon that gave it: which one has the name
    // now is asked first.
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    message << QLatin1String(kService);
    FInFlight = new QDBusPendingCallWatcher(FConnection.asyncCall(message, kReplyTimeoutMs), this);
    connect(FInFlight, &QDBusPendingCallWatcher::finished, this,
            [this, shown = *stored](QDBusPendingCallWatcher* watcher) {
                ownerReplied(watcher, shown);
            });
}

void TNotifier::ownerReplied(QDBusPendingCallWatcher* watcher, const Shown& stored)
{
    const QDBusPendingReply<QString> reply = *watcher;
    watcher->deleteLater();
    FInFlight = nullptr;
    if (reply.isError()) {
        // No daemon has the name: nothing is shown, as Notify itself would find.
        qCDebug(desktopLog) << "notification not shown:" << reply.error().name()
                            << reply.error().message();
        finished();
        return;
    }
    sendNotify(reply.value() == stored.owner ? stored.id : 0);
}

void TNotifier::sendNotify(uint replacesId)
{
    const State& state = FSending;
    QDBusMessage message =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    // Only a daemon that is running shows it: the bus starts none for it, and answers at once
    // when nobody has the name.
    message.setAutoStartService(false);
    const QVariantMap hints{{QStringLiteral("value"), state.muted ? 0 : percent(state.level)},
                            {QLatin1String(kSynchronousHint), QStringLiteral("kelvaro")}};
    message << QStringLiteral("Kelvaro") << replacesId << QStringLiteral("kelvaro")
            << (state.text.isEmpty() ? text(state.profile, state.level, state.muted) : state.text)
            << QString() << QStringList() << hints
            << kExpireMs;
    FInFlight = new QDBusPendingCallWatcher(FConnection.asyncCall(message, kReplyTimeoutMs), this);
    connect(FInFlight, &QDBusPendingCallWatcher::finished, this, &TNotifier::replied);
}

void TNotifier::replied(QDBusPendingCallWatcher* watcher)
{
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        // No daemon, or another one since: the next starts afresh.
        qCDebug(desktopLog) << "notification not shown:" << reply.error().name()
                            << reply.error().message();
        FLast = Shown();
    } else {
        // The answer comes from the daemon's own connection: its unique name.
        FLast = Shown{reply.value(), reply.reply().service()};
    }
    writeShared(FLast);
    watcher->deleteLater();
    FInFlight = nullptr;
    finished();
}

void TNotifier::finished()
{
    if (FWaiting)
        send();
    else
        Q_EMIT idle();
}

bool TNotifier::busy() const
{
    return FInFlight || FWaiting;
}

bool TNotifier::waitForReplies(int timeoutMs)
{
    if (!busy())
        return true;
    QEventLoop loop;
    connect(this, &TNotifier::idle, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !busy();
}
