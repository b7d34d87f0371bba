// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/StatusNotifierHost.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// An event of EventGroup, (isvu), as the host sends it.
struct MenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

// Streams the four fields in (isvu) order; the reading operator below must keep the same order, or
// EventGroup arguments stop matching their signature.
QDBusArgument& operator<<(QDBusArgument& arg, const MenuEvent& event)
{
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuEvent& event)
{
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

} // namespace

// Declared at global scope so QVariant can hold a MenuEvent, which clickMenuGroup needs to build
// its argument.
Q_DECLARE_METATYPE(MenuEvent)

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// Splits an entry at its first slash: ":1.42/StatusNotifierItem" gives the bus name ":1.42" and
// the path "/StatusNotifierItem".
QPair<QString, QString> serviceAndPath(const QString& item)
{
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    return {item.left(slash), item.mid(slash)};
}

// A layout entry read field by field, as a host does, so that a wrong signature shows.
StatusNotifierHost::MenuNode readNode(const QDBusArgument& arg)
{
    StatusNotifierHost::MenuNode node;
    // Taken before the structure is entered, so the node records what the item actually sent
    // rather than what the host expected.
    node.signature = arg.currentSignature();
    arg.beginStructure();
    arg >> node.id >> node.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        // Each child arrives as a variant wrapping its own (ia{sv}av) structure, so it is
        // unwrapped and read by this same function, to any depth.
        node.children.append(readNode(child.variant().value<QDBusArgument>()));
    }
    arg.endArray();
    arg.endStructure();
    return node;
}

} // namespace

StatusNotifierHost::StatusNotifierHost(QObject* parent)
    : QObject(parent), FBus(QStringLiteral("none"))
{
    // These registrations let QVariant::fromValue marshal a list of events as a(isvu) for
    // clickMenuGroup.
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<QList<MenuEvent>>();
}

StatusNotifierHost::~StatusNotifierHost()
{
    stop();
}

bool StatusNotifierHost::attach(const QString& address, QString* why)
{
    // Qt hands back the existing connection for a name already in use, so each attach, in any
    // instance, gets a fresh numbered name.
    static int count = 0;
    FName = QStringLiteral("kelvaro-test-host-%1").arg(++count);
    FBus = QDBusConnection::connectToBus(address, FName);
    if (!FBus.isConnected()) {
        if (why)
            *why = QStringLiteral("cannot connect to ") + address + QStringLiteral(": ") +
                   FBus.lastError().message();
        return false;
    }
    // Any item's signals, as a panel listens to them.
    FBus.connect(QString(), QString(), kItemInterface, QStringLiteral("NewToolTip"), this,
                 SLOT(onNewToolTip()));
    // Like the subscription above, empty service and path match every sender, so these record
    // signals from any item on the bus.
    FBus.connect(QString(), QString(), kMenuInterface, QStringLiteral("LayoutUpdated"), this,
                 SLOT(onLayoutUpdated(uint, int)));
    return true;
}

bool StatusNotifierHost::start(const QString& address, QString* why)
{
    if (!attach(address, why))
        return false;
    // Set before registering, so stop also undoes a registration that only half succeeded.
    FWatcher = true;
    // Exporting slots and properties makes RegisterStatusNotifierItem and the three Q_PROPERTY
    // values reachable by items on the bus.
    if (!FBus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                             QDBusConnection::ExportAllSlots |
                                 QDBusConnection::ExportAllProperties |
                                 QDBusConnection::ExportAllSignals) ||
        !FBus.registerService(kWatcher)) {
        if (why)
            *why = QStringLiteral("cannot be the watcher: ") + FBus.lastError().message();
        return false;
    }
    return true;
}

void StatusNotifierHost::stop()
{
    // Empty when never attached or already stopped, so the destructor and repeated calls do
    // nothing.
    if (FName.isEmpty())
        return;
    if (FWatcher) {
        FBus.unregisterService(kWatcher);
        FBus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        FWatcher = false;
    }
    // FBus is released before disconnectFromBus, because Qt closes a named connection only when no
    // QDBusConnection refers to it any more.
    FBus = QDBusConnection(QStringLiteral("none"));
    QDBusConnection::disconnectFromBus(FName);
    FName.clear();
    FItems.clear();
}

void StatusNotifierHost::RegisterStatusNotifierItem(const QString& service,
                                                    const QDBusMessage& message)
{
    // The protocol lets an item give its bus name (the path is then the default) or its path
    // (the bus name is then the caller's).
    const QString item = service.startsWith(QLatin1Char('/'))
                             ? message.service() + service
                             : service + QStringLiteral("/StatusNotifierItem");
    // A repeated registration adds no second entry but still emits the signal.
    if (!FItems.contains(item))
        FItems.append(item);
    Q_EMIT StatusNotifierItemRegistered(item);
}

void StatusNotifierHost::RegisterStatusNotifierHost(const QString& service)
{
    Q_UNUSED(service);
    Q_EMIT StatusNotifierHostRegistered();
}

void StatusNotifierHost::onNewToolTip()
{
    FSignals << QStringLiteral("NewToolTip");
}

void StatusNotifierHost::onLayoutUpdated(uint revision, int parent)
{
    Q_UNUSED(parent);
    // Only the revision is kept, as in "LayoutUpdated 7"; the parent id is dropped.
    FSignals << QStringLiteral("LayoutUpdated %1").arg(revision);
}

QString StatusNotifierHost::waitForItem(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // Runs the event loop in slices of up to 20 ms so an item in this process can register;
    // returns at once if one already has, and otherwise gives an empty string at the deadline.
    while (FItems.isEmpty() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return FItems.value(0);
}

QDBusMessage StatusNotifierHost::call(const QDBusMessage& message, int timeoutMs)
{
    QDBusPendingCallWatcher watcher(FBus.asyncCall(message, timeoutMs));
    if (!watcher.isFinished()) {
        QEventLoop loop;
        connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // The local timer fires half a second after the call's own timeout, so the bus's timeout
        // error normally arrives first and ends the loop.
        QTimer::singleShot(timeoutMs + 500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Still unfinished means even the local timer fired; a Timeout error reply is made so the
    // caller always gets a message to inspect.
    if (!watcher.isFinished())
        return message.createErrorReply(QDBusError::Timeout, QStringLiteral("no answer"));
    return watcher.reply();
}

QDBusMessage StatusNotifierHost::callItem(const QString& item, const QString& method,
                                          const QVariantList& args, int timeoutMs)
{
    const auto [service, path] = serviceAndPath(item);
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, kItemInterface, method);
    message.setArguments(args);
    return call(message, timeoutMs);
}

QVariant StatusNotifierHost::itemProperty(const QString& item, const QString& name)
{
    const auto [service, path] = serviceAndPath(item);
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Properties.Get returns the value wrapped in a variant, which the last line unwraps.
    message << kItemInterface << name;
    const QDBusMessage reply = call(message, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

StatusNotifierHost::MenuNode StatusNotifierHost::menu(const QString& item, uint* revision)
{
    // Without a Menu property the result is an empty node: id 0 and no children.
    if (menuPath(item).isEmpty())
        return {};
    // Parent 0 is the root, depth -1 asks for the whole tree, and the empty list asks for every
    // property.
    const QDBusMessage reply = callMenu(item, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    // A layout reply carries exactly two values: the revision and the root structure.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {};
    if (revision)
        *revision = reply.arguments().at(0).toUInt();
    return readNode(reply.arguments().at(1).value<QDBusArgument>());
}

int StatusNotifierHost::menuEntry(const QString& item, const QString& label)
{
    // Only the top level of the menu is searched, and each call fetches the layout again.
    for (const MenuNode& node : menu(item).children) {
        // "__" is a literal underscore, a single one marks the mnemonic.
        QString shown = node.properties.value(QStringLiteral("label")).toString();
        // Traced with "A__b_c": the pair becomes a placeholder, the lone mark is removed, and the
        // placeholder turns back into one underscore, giving "A_bc".
        shown.replace(QLatin1String("__"), QLatin1String("\x01"));
        shown.remove(QLatin1Char('_'));
        shown.replace(QLatin1Char('\x01'), QLatin1Char('_'));
        if (shown == label)
            return node.id;
    }
    return -1;
}

QString StatusNotifierHost::menuPath(const QString& item)
{
    // Empty when the property is missing or is not an object path.
    return itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
}

QDBusMessage StatusNotifierHost::callMenu(const QString& item, const QString& method,
                                          const QVariantList& args)
{
    // Read on every call, so each menu call costs one extra Properties.Get round trip.
    const QString path = menuPath(item);
    // An empty path would make an invalid message, so "/" is used; the call still goes out and the
    // caller gets a reply to look at.
    QDBusMessage message = QDBusMessage::createMethodCall(
        serviceAndPath(item).first, path.isEmpty() ? QStringLiteral("/") : path, kMenuInterface,
        method);
    message.setArguments(args);
    return call(message, 5000);
}

bool StatusNotifierHost::clickMenu(const QString& item, int id)
{
    // Success means only that the menu answered with a method return, whatever it contained.
    return callMenu(item, QStringLiteral("Event"),
                    {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())),
                     uint(0)})
               .type() == QDBusMessage::ReplyMessage;
}

bool StatusNotifierHost::clickMenuGroup(const QString& item, const QList<int>& ids,
                                        QList<int>* notFound)
{
    QList<MenuEvent> events;
    // libdbusmenu's "clicked": an int32 0 as its data, the event's X time.
    for (const int id : ids)
        events.append({id, QStringLiteral("clicked"), QDBusVariant(0), 4711});
    const QDBusMessage reply =
        callMenu(item, QStringLiteral("EventGroup"), {QVariant::fromValue(events)});
    // Any other reply shape counts as failure and leaves notFound untouched.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("ai"))
        return false;
    if (notFound)
        *notFound = qdbus_cast<QList<int>>(reply.arguments().at(0));
    return true;
}

bool StatusNotifierHost::aboutToShowGroup(const QString& item, const QList<int>& ids,
                                          QList<int>* updatesNeeded, QList<int>* idErrors)
{
    const QDBusMessage reply =
        callMenu(item, QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(ids)});
    // Both arrays must be present; on failure neither output is written.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("aiai"))
        return false;
    if (updatesNeeded)
        *updatesNeeded = qdbus_cast<QList<int>>(reply.arguments().at(0));
    if (idErrors)
        *idErrors = qdbus_cast<QList<int>>(reply.arguments().at(1));
    return true;
}

QString StatusNotifierHost::introspectMenu(const QString& item)
{
    const QString path = menuPath(item);
    if (path.isEmpty())
        return {};
    const QDBusMessage reply =
        call(QDBusMessage::createMethodCall(serviceAndPath(item).first, path,
                                            QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                            QStringLiteral("Introspect")),
             5000);
    // An error reply also gives an empty string.
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString()
                                                      : QString();
}
