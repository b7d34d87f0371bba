// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/desktop/StatusNotifierItem.h"

#include "app/DesktopLog.h"
#include "ui/desktop/TrayIcon.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QVariantMap>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace {

// The D-Bus structures of the two interfaces.

// An icon image, a(iiay): width, height, ARGB32 pixels in network byte order.
struct DBusImage
{
    // Size in pixels; iconImages fills pixels with exactly width × height × 4 bytes, so a 32×32
    // image carries 4096 bytes.
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using DBusImageList = QList<DBusImage>;

// The tooltip, (sa(iiay)ss): icon name, icon images, title, text.
struct DBusToolTip
{
    // toolTip sets this to the theme's name only when the theme has the icon; when it is empty,
    // images carries the drawn icon instead, so a host always gets one of the two.
    QString iconName;
    DBusImageList images;
    QString title;
    QString text;
};

// A menu entry and its children, (ia{sv}av), each child a variant holding the same structure.
struct DBusMenuLayout
{
    // Entry 0 is the root: GetLayout answers it with the whole flat menu as its children.
    int id = 0;
    QVariantMap properties;
    // GetLayout builds at most one level: the root's children are entries, and each entry's own
    // children stay empty.
    QList<DBusMenuLayout> children;
};

// An entry's properties, (ia{sv}); the names of properties removed from one, (ias).
struct DBusMenuItem
{
    // The answer of GetGroupProperties and the first list of ItemsPropertiesUpdated.
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemList = QList<DBusMenuItem>;
struct DBusMenuItemKeys
{
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

// An event of EventGroup, (isvu).
struct DBusMenuEvent
{
    // Event and EventGroup act on id and eventId only; data and timestamp are read off the bus and
    // then ignored.
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

} // namespace

// The macros specialise a Qt template, so they sit at global scope between the two anonymous
// namespaces; QVariant::fromValue and qdbus_cast below rely on them.
Q_DECLARE_METATYPE(DBusImage)
Q_DECLARE_METATYPE(DBusToolTip)
Q_DECLARE_METATYPE(DBusMenuLayout)
Q_DECLARE_METATYPE(DBusMenuItem)
Q_DECLARE_METATYPE(DBusMenuItemKeys)
Q_DECLARE_METATYPE(DBusMenuEvent)

namespace {

// The fields go out in the order of the signature (iiay), and the reading operator must take them
// back in that same order; qDBusRegisterMetaType in registerTypes uses this pair.
QDBusArgument& operator<<(QDBusArgument& arg, const DBusImage& image)
{
    arg.beginStructure();
    arg << image.width << image.height << image.pixels;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusImage& image)
{
    arg.beginStructure();
    arg >> image.width >> image.height >> image.pixels;
    arg.endStructure();
    return arg;
}

// The image list goes out through QList's own operator, which uses DBusImage's operator to give
// a(iiay).
QDBusArgument& operator<<(QDBusArgument& arg, const DBusToolTip& tip)
{
    arg.beginStructure();
    arg << tip.iconName << tip.images << tip.title << tip.text;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusToolTip& tip)
{
    arg.beginStructure();
    arg >> tip.iconName >> tip.images >> tip.title >> tip.text;
    arg.endStructure();
    return arg;
}

// The children go out as an array of variants (av), each holding a whole DBusMenuLayout;
// beginArray with QDBusVariant's type keeps the signature "av" even when the list is empty.
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayout& layout)
{
    arg.beginStructure();
    arg << layout.id << layout.properties;
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuLayout& child : layout.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}
// The children are cleared first so a reused layout keeps none from an earlier read; each variant
// is unpacked by qdbus_cast, which calls this operator again, one level per nesting.
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayout& layout)
{
    arg.beginStructure();
    arg >> layout.id >> layout.properties;
    arg.beginArray();
    layout.children.clear();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        layout.children.append(qdbus_cast<DBusMenuLayout>(child.variant()));
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& item)
{
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& item)
{
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& keys)
{
    arg.beginStructure();
    arg << keys.id << keys.names;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& keys)
{
    arg.beginStructure();
    arg >> keys.id >> keys.names;
    arg.endStructure();
    return arg;
}

// data goes out as a variant (v) and timestamp as an unsigned 32-bit value (u), completing (isvu).
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event)
{
    arg.beginStructure();
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event)
{
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

// The lambda runs once per process, on the first call, however many TStatusNotifierItem objects
// are built; C++ makes the static's first initialisation thread-safe.
void registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<DBusImage>();
        qDBusRegisterMetaType<DBusImageList>();
        qDBusRegisterMetaType<DBusToolTip>();
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        // Qt D-Bus finds a slot's and a signal's argument types by the names written in their
        // declarations: the lists' own names ("QList<DBusMenuEvent>") do not match the aliases
        // used there, and without these the bus calls EventGroup an unknown method and leaves
        // ItemsPropertiesUpdated out of the interface.
        qRegisterMetaType<DBusImageList>("DBusImageList");
        qRegisterMetaType<DBusMenuItemList>("DBusMenuItemList");
        qRegisterMetaType<DBusMenuItemKeysList>("DBusMenuItemKeysList");
        qRegisterMetaType<DBusMenuEventList>("DBusMenuEventList");
        return true;
    }();
    // The flag exists only to run the lambda once; this silences the unused-variable warning.
    Q_UNUSED(registered);
}

// The window icon in the sizes it is drawn in, for hosts that cannot find the icon by its name;
// a host scales the nearest to the size its panel draws.
DBusImageList iconImages()
{
    DBusImageList images;
    const QIcon icon = QGuiApplication::windowIcon();
    // One image per listed size; a size the icon yields no pixmap for gives a null image and is
    // skipped, so the list may be shorter or empty.
    for (const int size : {KELVARO_ICON_SIZES}) {
        const QImage image =
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        DBusImage out{image.width(), image.height(), {}};
        // Multiplying in qsizetype keeps a large width × height from overflowing int.
        out.pixels.resize(qsizetype(image.width()) * image.height() * 4);
        auto* pixel = reinterpret_cast<quint32*>(out.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *pixel++ = qToBigEndian(line[x]);
        }
        images.append(out);
    }
    return images;
}

// The panel's menus mark the mnemonic with '_': a name's own underscores are doubled.
QString menuLabel(const QString& label)
{
    // For example "my_output" becomes "my__output", which the menu shows as "my_output" with no
    // mnemonic.
    QString text = label;
    return text.replace(QLatin1Char('_'), QLatin1String("__"));
}

// A separator gets only its type; other entries get label and enabled, and radio and check entries
// add a toggle type with toggle-state 1 when checked, 0 when not.
QVariantMap entryProperties(const TTrayMenuEntry& entry)
{
    using Kind = TTrayMenuEntry::Kind;
    QVariantMap properties;
    if (entry.kind == Kind::Separator) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return properties;
    }
    properties.insert(QStringLiteral("label"), menuLabel(entry.label));
    properties.insert(QStringLiteral("enabled"), entry.enabled);
    if (entry.kind != Kind::Action) {
        properties.insert(QStringLiteral("toggle-type"), entry.kind == Kind::Radio
                                                             ? QStringLiteral("radio")
                                                             : QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), entry.checked ? 1 : 0);
    }
    return properties;
}

// An empty name list means every property, as the menu calls ask; a requested name the entry lacks
// is left out rather than sent empty, so asking for label and icon-name gives only label.
QVariantMap only(const QVariantMap& properties, const QStringList& names)
{
    if (names.isEmpty())
        return properties;
    QVariantMap out;
    for (const QString& name : names)
        if (properties.contains(name))
            out.insert(name, properties.value(name));
    return out;
}

} // namespace

// org.kde.StatusNotifierItem, exported with all its slots, properties and signals.
class StatusNotifierItemObject : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(DBusImageList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ noIconName)
    Q_PROPERTY(DBusImageList OverlayIconPixmap READ noIcon)
    Q_PROPERTY(QString AttentionIconName READ noIconName)
    Q_PROPERTY(DBusImageList AttentionIconPixmap READ noIcon)
    Q_PROPERTY(QString AttentionMovieName READ noIconName)
    Q_PROPERTY(DBusToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    // The images are drawn once, here; iconPixmap and toolTip both hand out this copy.
    explicit StatusNotifierItemObject(TTrayIcon& icon) : FIcon(icon), FImages(iconImages())
    {
        // Each change of the tray icon is announced as a new tooltip, so hosts read ToolTip again;
        // its title and text come from FIcon at the time of reading.
        QObject::connect(&FIcon, &TTrayIcon::changed, this, [this] { Q_EMIT NewToolTip(); });
    }

    QString category() const { return QStringLiteral("Hardware"); }
    QString id() const { return QStringLiteral("kelvaro"); }
    QString title() const { return QStringLiteral("Kelvaro"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconThemePath() const { return {}; }
    // The theme's name only when the theme has it; else hosts draw the images.
    QString iconName() const
    {
        // Checked on every read, so the answer follows the icon theme as it is then.
        return QIcon::hasThemeIcon(QStringLiteral("kelvaro")) ? QStringLiteral("kelvaro")
                                                              : QString();
    }
    DBusImageList iconPixmap() const { return FImages; }
    QString noIconName() const { return {}; }
    DBusImageList noIcon() const { return {}; }
    DBusToolTip toolTip() const
    {
        return {iconName(), iconName().isEmpty() ? FImages : DBusImageList(), FIcon.toolTipTitle(),
                FIcon.toolTipText()};
    }
    bool itemIsMenu() const { return false; }
    // Points hosts to the DBusMenuObject that registerItem exports at this path.
    QDBusObjectPath menu() const { return QDBusObjectPath(TStatusNotifierItem::kMenuPath); }

public Q_SLOTS:
    void Activate(int x, int y)
    {
        Q_UNUSED(x);
        Q_UNUSED(y);
        FIcon.activate();
    }
    void SecondaryActivate(int x, int y)
    {
        Q_UNUSED(x);
        Q_UNUSED(y);
        FIcon.secondaryActivate();
    }
    // The position is the one the host sends, passed on unchanged to the icon's popup.
    void ContextMenu(int x, int y) { FIcon.popupMenu(QPoint(x, y)); }
    void Scroll(int delta, const QString& orientation)
    {
        // Qt's hosts (lxqt-panel, Plasma) send a wheel's angle, a notch 120 and up positive;
        // GTK's count steps with down positive, as GDK does: one notch up is -1 there.
        if (calledFromDBus() && countsSteps(message().service()))
            delta = int(std::clamp<qint64>(-qint64(delta) * TTrayIcon::kNotch, INT_MIN, INT_MAX));
        FIcon.scroll(delta,
                     orientation.compare(QLatin1String("horizontal"), Qt::CaseInsensitive) == 0
                         ? Qt::Horizontal
                         : Qt::Vertical);
    }

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    // Part of the interface hosts introspect; of these, only NewToolTip is emitted in this file.
    void NewStatus(const QString& status);

private:
    // Whether the caller is a host that counts the wheel's steps: xfce4-panel's status tray,
    // in the panel or in the wrapper the panel runs its plugins in. Known by its process's
    // name, once a connection.
    bool countsSteps(const QString& caller)
    {
        // Cached by the caller's unique bus name, so the process is looked up only on its first
        // scroll.
        const auto known = FStepHosts.constFind(caller);
        if (known != FStepHosts.constEnd())
            return *known;
        bool steps = false;
        // A synchronous call to the bus daemon, which waits for its answer.
        const QDBusReply<uint> pid = connection().interface()->servicePid(caller);
        if (pid.isValid()) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid.value()));
            if (comm.open(QIODevice::ReadOnly)) {
                const QByteArray name = comm.readAll().trimmed();
                // comm holds the process's name as the kernel keeps it, with a trailing newline
                // that trimmed removes.
                steps = name == "xfce4-panel" || name == "wrapper-2.0";
            }
        }
        // A failed lookup is cached as false too, so such a caller is not asked again.
        FStepHosts.insert(caller, steps);
        return steps;
    }

    TTrayIcon& FIcon;
    DBusImageList FImages;
    QHash<QString, bool> FStepHosts;
};

// com.canonical.dbusmenu: the menu as a flat list under the root entry 0.
class DBusMenuObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    // The menu as first taken; refresh compares later menus with this copy.
    explicit DBusMenuObject(TTrayIcon& icon) : FIcon(icon), FEntries(icon.menu())
    {
        // Each change of the icon may change the menu; refresh sends LayoutUpdated only when it
        // did.
        QObject::connect(&FIcon, &TTrayIcon::changed, this, [this] { refresh(); });
    }

    // The dbusmenu protocol version this object follows.
    uint version() const { return 3; }
    QString textDirection() const
    {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                     : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // The layout is an out-argument, which Qt D-Bus sends as a second reply value after the
    // returned revision. A depth of 0 asks for the parent alone; any other depth, -1 included,
    // gets the whole flat list. An unknown non-root id gets its id back with no properties.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   DBusMenuLayout& layout)
    {
        layout = {};
        layout.id = parentId;
        if (parentId == 0) {
            // Tells the host that the root's entries open as a menu.
            layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            if (recursionDepth != 0)
                for (const TTrayMenuEntry& entry : std::as_const(FEntries))
                    layout.children.append(
                        {entry.id, only(entryProperties(entry), propertyNames), {}});
        } else if (const TTrayMenuEntry* entry = find(parentId)) {
            layout.properties = only(entryProperties(*entry), propertyNames);
        }
        // The revision lets a host match this layout with the LayoutUpdated signals it has seen.
        return FRevision;
    }

    // Ids with no entry are left out of the answer without an error.
    DBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
    {
        DBusMenuItemList items;
        for (const int id : ids)
            if (const TTrayMenuEntry* entry = find(id))
                items.append({id, only(entryProperties(*entry), propertyNames)});
        return items;
    }

    QDBusVariant GetProperty(int id, const QString& name)
    {
        const TTrayMenuEntry* entry = find(id);
        // An unknown id or property name gives an invalid QVariant inside the variant.
        return QDBusVariant(entry ? entryProperties(*entry).value(name) : QVariant());
    }

    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp)
    {
        Q_UNUSED(data);
        Q_UNUSED(timestamp);
        // Other events (hovered, opened, closed) and clicks on disabled entries or separators do
        // nothing.
        const TTrayMenuEntry* entry = find(id);
        if (eventId != QLatin1String("clicked") || !entry || !entry->enabled ||
            entry->kind == TTrayMenuEntry::Kind::Separator)
            return;
        // After the reply: Quit ends the program, and a recall changes this menu.
        QTimer::singleShot(0, &FIcon, [icon = &FIcon, id] { icon->trigger(id); });
    }

    QList<int> EventGroup(const DBusMenuEventList& events)
    {
        // The root, 0, is an entry too, though a click on it does nothing.
        QList<int> unknown;
        // For example, events on entries 3 and 99 where only 3 exists trigger 3 and return [99].
        for (const DBusMenuEvent& event : events) {
            if (find(event.id))
                Event(event.id, event.eventId, event.data, event.timestamp);
            else if (event.id != 0)
                unknown.append(event.id);
        }
        return unknown;
    }

    // The panel is about to show the menu: the autostart entry may have changed on disk.
    bool AboutToShow(int id)
    {
        Q_UNUSED(id);
        return refresh();
    }

    // idErrors is an out-argument, sent after the returned list; the list names 0 when the menu
    // changed, telling the host to take the whole layout again. The menu is refreshed once per
    // call, whatever ids were asked for.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
    {
        idErrors.clear();
        for (const int id : ids)
            if (id != 0 && !find(id))
                idErrors.append(id);
        return refresh() ? QList<int>{0} : QList<int>{};
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const DBusMenuItemList& updatedProps,
                                const DBusMenuItemKeysList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    // A linear search over the small menu; the pointer points into FEntries and stays valid only
    // until refresh assigns a new list.
    const TTrayMenuEntry* find(int id) const
    {
        for (const TTrayMenuEntry& entry : FEntries)
            if (entry.id == id)
                return &entry;
        return nullptr;
    }

    // Takes the menu anew; a new revision and LayoutUpdated when it changed.
    bool refresh()
    {
        const QList<TTrayMenuEntry> entries = FIcon.menu();
        // The four-iterator std::equal compares lengths too, so an added or removed entry counts
        // as a change; only the five listed fields are compared.
        const bool same = std::equal(entries.begin(), entries.end(), FEntries.begin(),
                                     FEntries.end(), [](const auto& a, const auto& b) {
                                         return a.id == b.id && a.kind == b.kind &&
                                                a.label == b.label && a.checked == b.checked &&
                                                a.enabled == b.enabled;
                                     });
        if (same)
            return false;
        FEntries = entries;
        // The revision starts at 1 and grows by one with each change; GetLayout returns it.
        ++FRevision;
        // Parent 0 tells hosts that the whole menu, from the root, is to be read again.
        Q_EMIT LayoutUpdated(FRevision, 0);
        return true;
    }

    TTrayIcon& FIcon;
    QList<TTrayMenuEntry> FEntries;
    uint FRevision = 1;
};

TStatusNotifierItem::TStatusNotifierItem(TTrayIcon& icon, QDBusConnection bus)
    : FIcon(icon), FBus(std::move(bus))
{
    // The types must be known before registerItem exports objects whose properties, slots and
    // signals use them.
    registerTypes();
}

TStatusNotifierItem::~TStatusNotifierItem()
{
    // The objects exist only once registerItem got past the service name; both paths are
    // unregistered before the name is released.
    if (FItem) {
        FBus.unregisterObject(kItemPath);
        FBus.unregisterObject(kMenuPath);
    }
    if (!FService.isEmpty())
        FBus.unregisterService(FService);
}

bool TStatusNotifierItem::registerItem(QString* error)
{
    // The name the protocol suggests: unique for this process and this item.
    static int count = 0;
    const QString service =
        QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++count);
    // On failure nothing is kept: FService stays empty and no object is built.
    if (!FBus.registerService(service)) {
        if (error)
            *error = FBus.lastError().message();
        return false;
    }
    // Kept before the export so the destructor releases the name even when the export fails.
    FService = service;
    FItem = std::make_unique<StatusNotifierItemObject>(FIcon);
    // Both objects keep a reference to FIcon, which must outlive them.
    FMenu = std::make_unique<DBusMenuObject>(FIcon);
    constexpr auto kExport = QDBusConnection::ExportAllSlots |
                             QDBusConnection::ExportAllProperties |
                             QDBusConnection::ExportAllSignals;
    if (!FBus.registerObject(kItemPath, FItem.get(), kExport) ||
        !FBus.registerObject(kMenuPath, FMenu.get(), kExport)) {
        if (error)
            *error = QStringLiteral("cannot export the objects: ") + FBus.lastError().message();
        return false;
    }
    // The watcher service may start after this program, or restart with the panel; each time it
    // appears on the bus, the item is registered with it again.
    FWatcher = std::make_unique<QDBusServiceWatcher>(kWatcherService, FBus,
                                                     QDBusServiceWatcher::WatchForRegistration);
    // The item is the connection's context, so the handler goes away with it.
    QObject::connect(FWatcher.get(), &QDBusServiceWatcher::serviceRegistered, FItem.get(),
                     [this] { askWatcher(); });
    // Asked at once for a watcher already running; if there is none yet, the call fails with a
    // logged warning and the registration handler above asks again later.
    askWatcher();
    return true;
}

void TStatusNotifierItem::askWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
        QStringLiteral("RegisterStatusNotifierItem"));
    // The watcher is given this item's service name, under which the host then finds the item.
    call << FService;
    // The call is asynchronous so registerItem does not wait on the watcher; the pending watcher
    // is a child of FItem, so it is deleted with the item if no reply has come.
    auto* pending = new QDBusPendingCallWatcher(FBus.asyncCall(call), FItem.get());
    QObject::connect(
        pending, &QDBusPendingCallWatcher::finished, pending, [](QDBusPendingCallWatcher* done) {
            if (done->isError())
                qCWarning(desktopLog) << "The StatusNotifierWatcher refused the panel icon:"
                                      << done->error().message();
            // deleteLater, because the watcher is still sending this signal while the handler
            // runs.
            done->deleteLater();
        });
}

#include "StatusNotifierItem.moc"
