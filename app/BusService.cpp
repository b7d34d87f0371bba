// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/BusService.h"

#include "BusAdaptor.h"
#include "app/Command.h"
#include "app/CommandLine.h"
#include "app/DesktopLog.h"
#include "app/RemoteTarget.h"
#include "app/SessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QStringList>

#include <exception>

#include <time.h>

// Writes a profile as a D-Bus structure of its name followed by its level. The reading operator
// below takes the fields in the same order, so the two must change together.
QDBusArgument& operator<<(QDBusArgument& argument, const TProfileEntry& entry)
{
    argument.beginStructure();
    argument << entry.name << entry.level;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, TProfileEntry& entry)
{
    argument.beginStructure();
    argument >> entry.name >> entry.level;
    argument.endStructure();
    return argument;
}

namespace {

// These are the keys of properties() and of the PropertiesChanged signal. They must match the
// Q_PROPERTY names the object exports, or a listener would get changes under names it cannot read
// back.
const QString kVolume = QStringLiteral("Volume");
const QString kMuted = QStringLiteral("Muted");
const QString kCurrentProfile = QStringLiteral("CurrentProfile");

} // namespace

TBusService::TBusService(TRemoteControl& remote, QDBusConnection connection, QObject* parent)
    : QObject(parent), FRemote(remote), FConnection(std::move(connection))
{
    // Both the entry and the list of entries are registered before the adaptor exists, so
    // ListProfiles's return type can be marshalled on the first call.
    qDBusRegisterMetaType<TProfileEntry>();
    qDBusRegisterMetaType<QList<TProfileEntry>>();
    // The adaptor is a child of this object and goes with it. registerObject with ExportAdaptors
    // is what puts it on the bus.
    new TBusAdaptor(this);
    // Without a connection the object stays unexported and ownsName() stays false, so
    // startOnSessionBus drops it.
    if (!FConnection.isConnected())
        return;

    FExported = FConnection.registerObject(QLatin1String(kObjectPath), this,
                                           QDBusConnection::ExportAdaptors);
    if (!FExported) {
        qCDebug(desktopLog) << "session bus: cannot export" << kObjectPath;
        return;
    }
    // The first copy keeps the name; a later one is told no at once rather than queued.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        FConnection.interface()->registerService(QLatin1String(kServiceName),
                                                 QDBusConnectionInterface::DontQueueService,
                                                 QDBusConnectionInterface::DontAllowReplacement);
    // A reply that is not valid counts the same as being refused the name.
    FOwnsName = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    if (!FOwnsName) {
        qCDebug(desktopLog) << "session bus: the name" << kServiceName
                            << "is another copy's; this one runs without it";
        // A copy without the name withdraws its object too, so the path is exported only by the
        // process that holds the name.
        FConnection.unregisterObject(QLatin1String(kObjectPath));
        FExported = false;
        return;
    }
    qCDebug(desktopLog) << "session bus: serving" << kServiceName;
    // The snapshot is taken before the listener is added, so the first announceChanges reports
    // only what moved after this point.
    FAnnounced = properties();
    FListener = FRemote.addChangeListener([this] { announceChanges(); });
}

TBusService::~TBusService()
{
    // The destructor reads zero as no listener. The listener is removed first, so no
    // announceChanges can run while the name and object are being withdrawn.
    if (FListener)
        FRemote.removeChangeListener(FListener);
    if (FOwnsName)
        FConnection.interface()->unregisterService(QLatin1String(kServiceName));
    if (FExported)
        FConnection.unregisterObject(QLatin1String(kObjectPath));
}

bool TBusService::sessionBusExpected()
{
    // This only looks at whether an address is set. No connection is attempted, so no bus is
    // started by asking.
    return !SessionBus::address().isEmpty();
}

std::unique_ptr<TBusService> TBusService::startOnSessionBus(TRemoteControl& remote)
{
    if (!sessionBusExpected()) {
        qCDebug(desktopLog) << "session bus: none (DBUS_SESSION_BUS_ADDRESS is not set)";
        return nullptr;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(desktopLog) << "session bus: not reached:" << bus.lastError().message();
        return nullptr;
    }
    auto service = std::make_unique<TBusService>(remote, bus);
    // A service refused the name is destroyed here, and its destructor unregisters anything it
    // exported.
    if (!service->ownsName())
        return nullptr;
    return service;
}

void TBusService::setOutsideChangeHandler(std::function<void()> handler)
{
    FOutsideChange = std::move(handler);
}

// ---- the interface's methods ---------------------------------------------------------------

void TBusService::refuse(const QString& message)
{
    // calledFromDBus() is false for a direct C++ call, so such a caller gets no error reply and
    // sees only the void return.
    if (calledFromDBus())
        sendErrorReply(QLatin1String(kFailed), message);
}

void TBusService::outsideChange()
{
    if (FOutsideChange)
        FOutsideChange();
}

void TBusService::RecallProfile(const QString& name)
{
    QString error;
    if (!FRemote.recallProfile(name, &error)) {
        refuse(error);
        return;
    }
    // Only a successful recall is an outside change. SaveProfile and DeleteProfile do not move the
    // level, so they never call the handler.
    outsideChange();
}

void TBusService::SaveProfile(const QString& name)
{
    QString error;
    if (!FRemote.saveProfile(name, &error))
        refuse(error);
}

void TBusService::DeleteProfile(const QString& name)
{
    QString error;
    if (!FRemote.deleteProfile(name, &error))
        refuse(error);
}

QList<TProfileEntry> TBusService::ListProfiles()
{
    return FRemote.profiles();
}

void TBusService::SetVolume(int level)
{
    FRemote.setVolume(level);
    // The handler runs after every SetVolume or SetMuted from the bus, even when the value was
    // already set.
    outsideChange();
}

void TBusService::SetMuted(bool muted)
{
    FRemote.setMuted(muted);
    outsideChange();
}

void TBusService::Show()
{
    FRemote.showWindow();
}

int TBusService::busVolume() const
{
    return FRemote.volume();
}

bool TBusService::busMuted() const
{
    return FRemote.muted();
}

QString TBusService::busCurrentProfile() const
{
    return FRemote.currentProfile();
}

// ---- PropertiesChanged ---------------------------------------------------------------------

QVariantMap TBusService::properties() const
{
    return {{kVolume, busVolume()}, {kMuted, busMuted()}, {kCurrentProfile, busCurrentProfile()}};
}

void TBusService::announceChanges()
{
    const QVariantMap now = properties();
    QVariantMap changed;
    // Each value is compared with the one last announced. For example, a volume going from 30000
    // to 32000 with mute unchanged sends only Volume=32000.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (FAnnounced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    // The snapshot is replaced even when nothing differs, so the next comparison starts from the
    // present state.
    FAnnounced = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The arguments are the standard signal's interface name, changed values and invalidated
    // names. The empty list means no property is reported only as invalidated.
    signal << QLatin1String(kInterface) << changed << QStringList();
    FConnection.send(signal);
}

qint64 TBusService::monotonicMs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 12 s and 345678901 ns give 12000 + 345 = 12345 ms, since the nanoseconds are
    // divided as integers.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int TBusService::RunCommand(const QStringList& arguments, qlonglong deadline, QString& output,
                            QString& error)
{
    // The caller has given up and said the command failed: it must not happen now.
    if (monotonicMs() > deadline) {
        error = tr("the command arrived after its caller stopped waiting; nothing was changed");
        return TCommandLine::kExitFailure;
    }
    const TCommandLine::Result parsed =
        TCommandLine::parse(QStringList{QStringLiteral("kelvaro")} + arguments);
    if (parsed.status != TCommandLine::Status::Ok) {
        error = parsed.error;
        // A value the parser rejected exits as a failure; any other parse error exits as usage.
        return parsed.status == TCommandLine::Status::BadValue ? TCommandLine::kExitFailure
                                                               : TCommandLine::kExitUsage;
    }
    const TCommand command(parsed.options);
    // None, help, version and anything with --tray are refused, because runsOnWindow is false for
    // them.
    if (!command.runsOnWindow()) {
        error = tr("not a command for the running window");
        return TCommandLine::kExitUsage;
    }
    TRemoteTarget target(FRemote);
    int status = TCommandLine::kExitFailure;
    // Any std::exception from the command becomes exit status 1 with its message, so none leaves
    // the bus call.
    try {
        status = command.run(target, output, error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return TCommandLine::kExitFailure;
    }
    // Only a command that succeeded and changes the level calls the handler; a failed one or a
    // --get does not.
    if (status == 0 && command.changesLevel())
        outsideChange();
    return status;
}
