// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// A small panel for the tests, on a bus of the test's own: the
// org.kde.StatusNotifierWatcher that records the items registered with it, and the host's
// side of the items: their clicks, wheel and properties, and their com.canonical.dbusmenu menu
// read and clicked as a panel does. Every call to an item is asynchronous with a bounded wait
// in an event loop, so the item may live in the test's own process.
class StatusNotifierHost : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // One entry of an item's menu as GetLayout returned it.
    struct MenuNode
    {
        int id = 0;
        QVariantMap properties;
        QList<MenuNode> children;
        // The signature the entry came in, "(ia{sv}av)" when it keeps to the protocol.
        QString signature;
    };

    explicit StatusNotifierHost(QObject* parent = nullptr);
    ~StatusNotifierHost() override;

    // Connects to the bus at address and takes the watcher's name. False with why set.
    bool start(const QString& address, QString* why);
    // Only connects, for calling the items a real panel's watcher has taken. False with why
    // set.
    bool attach(const QString& address, QString* why);
    void stop();

    // The items registered so far, each as "busname/path" ("busname/StatusNotifierItem" when
    // the item gave only its bus name).
    QStringList registeredItems() const { return FItems; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    // Waits (bounded) until an item is registered; its entry, or an empty string.
    QString waitForItem(int timeoutMs = 5000);

    // A method of an item's interface (org.kde.StatusNotifierItem unless another is named);
    // the reply, an error reply when the item did not answer within timeoutMs.
    QDBusMessage callItem(const QString& item, const QString& method, const QVariantList& args = {},
                          int timeoutMs = 5000);
    // A property of the item's interface, its D-Bus value (a QDBusArgument for structures).
    QVariant itemProperty(const QString& item, const QString& name);
    // The item's menu: its Menu property read and GetLayout(0, -1, []) called.
    MenuNode menu(const QString& item, uint* revision = nullptr);
    // The first entry of the menu whose label, without its mnemonic marks, is label; its id, or
    // -1.
    int menuEntry(const QString& item, const QString& label);
    // Sends the menu a "clicked" event for the entry with Event, as lxqt-panel does (its data
    // an empty string).
    bool clickMenu(const QString& item, int id);
    // Sends the menu "clicked" events for the entries in one EventGroup call, a(isvu), as
    // xfce4-panel (libdbusmenu) does; the ids the menu did not find, as it answered them. False
    // when it did not answer with an ai.
    bool clickMenuGroup(const QString& item, const QList<int>& ids, QList<int>* notFound);
    // AboutToShowGroup(ids): the ids whose entries need updating and the ids not found. False
    // when it did not answer with (ai, ai).
    bool aboutToShowGroup(const QString& item, const QList<int>& ids, QList<int>* updatesNeeded,
                          QList<int>* idErrors);
    // A method of the item's menu (com.canonical.dbusmenu); the reply or an error reply.
    QDBusMessage callMenu(const QString& item, const QString& method, const QVariantList& args);
    // The introspection XML of the item's menu object, as a panel reads it; empty without one.
    QString introspectMenu(const QString& item);

    // Signals of the items seen since the last clear: "NewToolTip", "LayoutUpdated 7".
    QStringList signalsSeen() const { return FSignals; }
    void clearSignals() { FSignals.clear(); }

    QDBusConnection connection() const { return FBus; }

public Q_SLOTS:
    // The watcher's interface.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
    void RegisterStatusNotifierHost(const QString& service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private Q_SLOTS:
    void onNewToolTip();
    void onLayoutUpdated(uint revision, int parent);

private:
    QDBusMessage call(const QDBusMessage& message, int timeoutMs);
    QString menuPath(const QString& item);

    QDBusConnection FBus;
    QString FName;
    QStringList FItems;
    QStringList FSignals;
    bool FWatcher = false;
};
