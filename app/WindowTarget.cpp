// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/WindowTarget.h"

#include "mixer/MixerLayer.h"
#include "ui/desktop/BusService.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

// The names the window's bus service is exported under.
constexpr const char* kService = TBusService::kServiceName;
constexpr const char* kPath = TBusService::kObjectPath;
constexpr const char* kInterface = TBusService::kInterface;

const QString kConnectionName = QStringLiteral("kelvaro-command");

bool windowLost(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

TWindowTarget::TWindowTarget(const QDBusConnection& bus) : FBus(bus) {}

TWindowTarget::~TWindowTarget()
{
    QDBusConnection::disconnectFromBus(kConnectionName);
}

std::unique_ptr<TWindowTarget> TWindowTarget::find()
{
    // With no address libdbus would start a bus of its own (X11 autolaunch); a command with no
    // session bus simply does its work itself.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return nullptr;
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(kConnectionName);
        return nullptr;
    }
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << QString::fromLatin1(kService);
    const QDBusMessage reply = bus.call(ask, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toBool() != true) {
        QDBusConnection::disconnectFromBus(kConnectionName);
        return nullptr;
    }
    return std::unique_ptr<TWindowTarget>(new TWindowTarget(bus));
}

bool TWindowTarget::call(const QString& method, const QVariantList& arguments, QString* error,
                         QDBusMessage* reply)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), method);
    message.setArguments(arguments);
    const QDBusMessage answer = FBus.call(message, QDBus::Block, kTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage) {
        if (reply)
            *reply = answer;
        return true;
    }
    if (windowLost(answer))
        FGone = true;
    if (answer.errorName() == QLatin1String("org.kelvaro.kelvaro.Error.Failed"))
        *error = answer.errorMessage();
    else if (answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
             answer.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        *error = QStringLiteral("the running Kelvaro window did not answer within %1 ms")
                     .arg(kTimeoutMs);
    else
        *error = QStringLiteral("the running Kelvaro window could not be reached: %1")
                     .arg(answer.errorMessage());
    return false;
}

bool TWindowTarget::property(const char* name, QVariant& value, QString* error)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QString::fromLatin1(kInterface) << QString::fromLatin1(name);
    const QDBusMessage answer = FBus.call(message, QDBus::Block, kTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        if (windowLost(answer))
            FGone = true;
        *error = QStringLiteral("the running Kelvaro window did not give its %1: %2")
                     .arg(QLatin1String(name), answer.errorMessage());
        return false;
    }
    value = answer.arguments().constFirst().value<QDBusVariant>().variant();
    return true;
}

bool TWindowTarget::volume(uint16_t& level, QString* error)
{
    QVariant value;
    if (!property("Volume", value, error))
        return false;
    level = static_cast<uint16_t>(
        qBound<int>(TMixerLayer::kVolumeMin, value.toInt(), TMixerLayer::kVolumeMax));
    return true;
}

bool TWindowTarget::muted(bool& muted, QString* error)
{
    QVariant value;
    if (!property("Muted", value, error))
        return false;
    muted = value.toBool();
    return true;
}

bool TWindowTarget::currentProfile(QString& name, QString* error)
{
    QVariant value;
    if (!property("CurrentProfile", value, error))
        return false;
    name = value.toString();
    return true;
}

bool TWindowTarget::profiles(QList<TProfileStore::Entry>& list, QString* error)
{
    QDBusMessage reply;
    if (!call(QStringLiteral("ListProfiles"), {}, error, &reply))
        return false;
    const QVariant value = reply.arguments().value(0);
    if (!value.canConvert<QDBusArgument>()) {
        *error = QStringLiteral("the running Kelvaro window listed no profiles");
        return false;
    }
    // a(si): name and level.
    const QDBusArgument argument = value.value<QDBusArgument>();
    list.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        int level = 0;
        argument.beginStructure();
        argument >> name >> level;
        argument.endStructure();
        list.append({name, qBound<int>(TMixerLayer::kVolumeMin, level, TMixerLayer::kVolumeMax)});
    }
    argument.endArray();
    return true;
}

bool TWindowTarget::setVolume(uint16_t level, QString* error)
{
    return call(QStringLiteral("SetVolume"), {int(level)}, error);
}

bool TWindowTarget::setMuted(bool muted, QString* error)
{
    return call(QStringLiteral("SetMuted"), {muted}, error);
}

bool TWindowTarget::recallProfile(const QString& name, QString* error)
{
    return call(QStringLiteral("RecallProfile"), {name}, error);
}

bool TWindowTarget::saveProfile(const QString& name, QString* error)
{
    return call(QStringLiteral("SaveProfile"), {name}, error);
}
