// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/WindowTarget.h"

#include "BusProxy.h"
#include "app/BusService.h"
#include "app/CommandLine.h"
#include "app/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingReply>

namespace {

const QString kConnectionName = QStringLiteral("kelvaro-command");

bool windowLost(const QDBusError& error)
{
    return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected ||
           error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

TWindowTarget::TWindowTarget(const QDBusConnection& bus)
    : FBus(bus),
      FWindow(std::make_unique<TBusProxy>(
          QLatin1String(TBusService::kServiceName), QLatin1String(TBusService::kObjectPath), FBus))
{
    // The proxy's ListProfiles carries the profiles' type: known to this client's bus too.
    qDBusRegisterMetaType<TProfileEntry>();
    qDBusRegisterMetaType<QList<TProfileEntry>>();
    FWindow->setTimeout(kTimeoutMs);
}

TWindowTarget::~TWindowTarget()
{
    FWindow.reset();
    QDBusConnection::disconnectFromBus(kConnectionName);
}

std::unique_ptr<TWindowTarget> TWindowTarget::find(QString* error)
{
    // The bus by the window's own rule (the variable, else the user bus in the runtime folder),
    // reached within the bound. None at all: the command does its work itself. One that is
    // there and does not answer may have a window on it that cannot be asked: the command fails.
    const std::optional<QDBusConnection> found =
        SessionBus::connect(kConnectionName, kTimeoutMs - kStartWithinMs, error);
    if (!found)
        return nullptr;
    QDBusConnection bus = *found;
    const QDBusReply<bool> owned =
        bus.interface()->isServiceRegistered(QLatin1String(TBusService::kServiceName));
    if (!owned.isValid() || !owned.value()) {
        QDBusConnection::disconnectFromBus(kConnectionName);
        return nullptr;
    }
    return std::unique_ptr<TWindowTarget>(new TWindowTarget(bus));
}

int TWindowTarget::run(const QStringList& arguments, QString& output, QString& error)
{
    const qint64 deadline = TBusService::monotonicMs() + kTimeoutMs - kStartWithinMs;
    QDBusPendingReply<int, QString, QString> reply = FWindow->RunCommand(arguments, deadline);
    reply.waitForFinished();
    if (reply.isValid()) {
        output = reply.argumentAt<1>();
        error = reply.argumentAt<2>();
        return reply.argumentAt<0>();
    }
    const QDBusError failure = reply.error();
    if (windowLost(failure))
        FGone = true;
    if (failure.type() == QDBusError::NoReply || failure.type() == QDBusError::Timeout ||
        failure.type() == QDBusError::TimedOut)
        error = QCoreApplication::translate("TCommand", "the running Kelvaro window did not "
                                                       "answer within %1 ms; nothing was changed")
                    .arg(kTimeoutMs);
    else
        error = QCoreApplication::translate("TCommand",
                                            "the running Kelvaro window could not be reached: %1")
                    .arg(failure.message());
    return TCommandLine::kExitFailure;
}
