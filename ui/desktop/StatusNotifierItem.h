// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QString>

#include <memory>

class DBusMenuObject;
class QDBusServiceWatcher;
class StatusNotifierItemObject;
class TTrayIcon;

// The panel icon as a StatusNotifierItem of the program's own on the session bus: the item at
// /StatusNotifierItem (org.kde.StatusNotifierItem) and its menu at /MenuBar
// (com.canonical.dbusmenu), registered with the org.kde.StatusNotifierWatcher, and again
// whenever a watcher comes back (a panel restarted). Qt's own item drops the wheel (Scroll);
// this one hands the clicks, the wheel and the menu to the TTrayIcon.
class TStatusNotifierItem
{
public:
    static inline const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString kItemPath = QStringLiteral("/StatusNotifierItem");
    static inline const QString kMenuPath = QStringLiteral("/MenuBar");

    TStatusNotifierItem(TTrayIcon& icon, QDBusConnection bus);
    ~TStatusNotifierItem();
    TStatusNotifierItem(const TStatusNotifierItem&) = delete;
    TStatusNotifierItem& operator=(const TStatusNotifierItem&) = delete;

    // Takes the item's bus name, exports the two objects and asks the watcher to show the item
    // (its answer comes later; an error then is logged). False with error set when the name or
    // an object cannot be had.
    bool registerItem(QString* error);

private:
    void askWatcher();

    TTrayIcon& FIcon;
    QDBusConnection FBus;
    QString FService;
    std::unique_ptr<StatusNotifierItemObject> FItem;
    std::unique_ptr<DBusMenuObject> FMenu;
    std::unique_ptr<QDBusServiceWatcher> FWatcher;
};
