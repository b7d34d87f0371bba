// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Notifier.h"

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

TNotifier::TNotifier(QDBusConnection connection, QObject* parent)
    : QObject(parent), FConnection(std::move(connection))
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
    return std::make_unique<TNotifier>(*bus);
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
    const State state = *std::exchange(FWaiting, std::nullopt);
    QDBusMessage message =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    // Only a daemon that is running shows it: the bus starts none for it, and answers at once
    // when nobody has the name.
    message.setAutoStartService(false);
    const QVariantMap hints{{QStringLiteral("value"), state.muted ? 0 : percent(state.level)},
                            {QLatin1String(kSynchronousHint), QStringLiteral("kelvaro")}};
    message << QStringLiteral("Kelvaro") << FLastId << QStringLiteral("kelvaro")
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
        FLastId = 0;
    } else {
        FLastId = reply.value();
    }
    watcher->deleteLater();
    FInFlight = nullptr;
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
