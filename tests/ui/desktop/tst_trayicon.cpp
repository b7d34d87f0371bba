// SPDX-License-Identifier: GPL-3.0-or-later
// The panel icon as a StatusNotifierItem, against a watcher and host of the tests' own on a
// private session bus: registration, the properties a panel reads, the clicks, the wheel, the
// exported menu, and the autostart entry behind "Start at login".

#include "support/PopupMenu.h"
#include "support/RecordingRemote.h"
#include "support/StatusNotifierHost.h"
#include "support/TestBus.h"

#include "ui/desktop/Autostart.h"
#include "ui/desktop/TrayIcon.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

namespace {

// Flattens the root's direct children into their labels, a separator as "-", so one comparison
// checks the whole order of the menu; a child without a label gives an empty string.
QStringList labels(const StatusNotifierHost::MenuNode& root)
{
    QStringList out;
    for (const auto& node : root.children)
        out << (node.properties.value(QStringLiteral("type")) == QLatin1String("separator")
                    ? QStringLiteral("-")
                    : node.properties.value(QStringLiteral("label")).toString());
    return out;
}

// The first direct child with this exact label, or a default node when none matches, so a caller
// reading its properties gets their fallbacks (the state lambda below gets -1) rather than a
// crash.
StatusNotifierHost::MenuNode entry(const StatusNotifierHost::MenuNode& root, const QString& label)
{
    for (const auto& node : root.children)
        if (node.properties.value(QStringLiteral("label")) == label)
            return node;
    return {};
}

// The members of com.canonical.dbusmenu in an introspection XML, each as "method EventGroup
// in:a(isvu) out:ai" (the arguments in, then out in the reply's order), "signal LayoutUpdated
// out:u out:i" or "property Version u read".
QStringList menuMembers(const QString& xml)
{
    QStringList members;
    QXmlStreamReader reader(xml);
    // True only between the start and end of the com.canonical.dbusmenu interface; members of
    // every other interface in the XML are skipped.
    bool inMenu = false;
    QString current;
    QStringList in, out;
    // Each member is built as its start and end tags pass: a method or signal is opened, its args
    // are sorted into in and out, and the line is written at its end tag; a property has no
    // children and is written at its start tag.
    while (!reader.atEnd()) {
        reader.readNext();
        const QString name = reader.name().toString();
        const QXmlStreamAttributes a = reader.attributes();
        const auto attribute = [&](const char* key) {
            return a.value(QLatin1String(key)).toString();
        };
        if (reader.isStartElement() && name == QLatin1String("interface")) {
            inMenu = attribute("name") == QLatin1String("com.canonical.dbusmenu");
        } else if (!inMenu) {
            continue;
        } else if (reader.isStartElement() &&
                   (name == QLatin1String("method") || name == QLatin1String("signal"))) {
            // The lists are cleared here so that args of the member before never end up in this
            // one.
            current = name + QLatin1Char(' ') + attribute("name");
            in.clear();
            out.clear();
        } else if (reader.isStartElement() && name == QLatin1String("arg")) {
            // A signal's arguments go out, whether or not the XML says so.
            if (attribute("direction") == QLatin1String("in"))
                in << QStringLiteral("in:") + attribute("type");
            else
                out << QStringLiteral("out:") + attribute("type");
        } else if (reader.isEndElement() &&
                   (name == QLatin1String("method") || name == QLatin1String("signal"))) {
            // Name first, then every in, then every out, each group in XML order; a method without
            // args gives just "method Name".
            members << (QStringList{current} + in + out).join(QLatin1Char(' '));
        } else if (reader.isStartElement() && name == QLatin1String("property")) {
            members << QStringLiteral("property %1 %2 %3")
                           .arg(attribute("name"), attribute("type"), attribute("access"));
        } else if (reader.isEndElement() && name == QLatin1String("interface")) {
            inMenu = false;
        }
    }
    return members;
}

// True only when the file opens, is truncated, and all of the bytes are written; any existing
// contents are lost.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

// Each test starts a fresh watcher and host (init), builds its own icon from FRemote and the
// counting services (makeIcon), and reads what a panel would see through FHost on the private bus.
class TestTrayIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void registersWithTheWatcher();
    void exportsWhatThePanelDraws();
    void activateShowsAndHidesTheWindow();
    void secondaryActivateTogglesMute();
    void wheelMovesTheVolume_data();
    void wheelMovesTheVolume();
    void menuListsProfilesAndCommands();
    void menuAndToolTipFollowChanges();
    void menuEntryDoesItsCommand_data();
    void menuEntryDoesItsCommand();
    void menuIgnoresUnknownAndDisabledEntries();
    void menuInterfaceIsWhole_data();
    void menuInterfaceIsWhole();
    void eventGroupNamesTheIdsNotFound();
    void aboutToShowGroupReadsTheMenuAgain();
    void startAtLoginWritesAndRemovesTheEntry();
    void autostartEntryCounts_data();
    void autostartEntryCounts();
    void autostartSaysWhatFailed();
    void contextMenuPopsUpTheMenu();
    void fillsAQMenu();
    void registersAgainWhenTheWatcherReturns();
    void noPanelSaysWhy();
    void stopsListeningWhenDestroyed();

private:
    std::unique_ptr<TTrayIcon> makeIcon();
    QString showAndWait();

    // Started once for the whole run; every host and the icon's own connection use this bus.
    TestBus FBus;
    QTemporaryDir FConfig;
    // Made anew for each test and dropped in cleanup, so a test that removes it (a panel restart,
    // no panel) leaves no watcher behind for the next.
    std::unique_ptr<StatusNotifierHost> FHost;
    RecordingRemote FRemote;
    // Counted by the notify service: once for each setting changed from the panel, never for a
    // change the remote makes itself.
    int FNotified = 0;
    // Counted by the startMixer service, which the "Mixer..." entry calls.
    int FMixers = 0;
    // What startMixer answers, as if a mixer program was or was not found.
    bool FMixerInstalled = true;
};

void TestTrayIcon::initTestCase()
{
    QVERIFY2(FBus.start(), qPrintable(FBus.errorString()));
    // Before anything asks for the session bus: the program's connection goes to this one.
    FBus.exportToThisProcess();
    QVERIFY(FConfig.isValid());
    // Keeps the autostart entry inside FConfig: startAtLoginWritesAndRemovesTheEntry checks
    // entryPath against FConfig's "autostart/kelvaro.desktop".
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
    // The program's icon, one opaque colour: the images a panel gets must show it.
    QPixmap pixmap(32, 32);
    // The same colour is read back from every exported image in exportsWhatThePanelDraws.
    pixmap.fill(QColor(0x11, 0x22, 0x33));
    QApplication::setWindowIcon(QIcon(pixmap));
}

void TestTrayIcon::init()
{
    FHost = std::make_unique<StatusNotifierHost>();
    QString why;
    QVERIFY2(FHost->start(FBus.address(), &why), qPrintable(why));
    // A whole new remote, so calls, mute and listeners left by the test before don't carry over.
    FRemote = RecordingRemote();
    FRemote.shown = false;
    // 20000 is the level of none of the stored profiles, so no profile starts checked;
    // menuAndToolTipFollowChanges relies on Night being unchecked at first.
    FRemote.level = 20000;
    FRemote.stored = {{QStringLiteral("Day"), 40000},
                      {QStringLiteral("Night"), 8000},
                      {QStringLiteral("Late_night"), 3000}};
    FNotified = 0;
    FMixers = 0;
    FMixerInstalled = true;
    // Every test starts with "Start at login" unchecked; a missing file just makes remove return
    // false.
    QFile::remove(Autostart::entryPath());
}

void TestTrayIcon::cleanup()
{
    FHost.reset();
}

std::unique_ptr<TTrayIcon> TestTrayIcon::makeIcon()
{
    // The services capture this, so every icon must be destroyed before the test object; each test
    // keeps its icon local.
    TTrayIcon::Services services;
    services.startMixer = [this] {
        ++FMixers;
        return FMixerInstalled;
    };
    services.notify = [this] { ++FNotified; };
    // The icon refers to FRemote, whose calls and level the tests check after each panel action.
    return std::make_unique<TTrayIcon>(FRemote, std::move(services));
}

QString TestTrayIcon::showAndWait()
{
    // The item's address, the bus name and the object path joined by '/', or empty when none
    // registered in time.
    return FHost->waitForItem();
}

void TestTrayIcon::registersWithTheWatcher()
{
    auto icon = makeIcon();
    QString why;
    QCOMPARE(icon->show(&why), TTrayIcon::Mode::StatusNotifier);
    QCOMPARE(icon->mode(), TTrayIcon::Mode::StatusNotifier);
    const QString item = showAndWait();
    QVERIFY(!item.isEmpty());
    // The bus name holds this process's id, so two copies of the program register under different
    // names.
    QVERIFY2(item.startsWith(QStringLiteral("org.kde.StatusNotifierItem-%1-")
                                 .arg(QCoreApplication::applicationPid())),
             qPrintable(item));
    // The object path follows the first '/', as split in the next check.
    QVERIFY(item.endsWith(QLatin1String("/StatusNotifierItem")));
    // The name is taken on the bus the item is on.
    QVERIFY(
        FHost->connection().interface()->isServiceRegistered(item.section(QLatin1Char('/'), 0, 0)));
}

void TestTrayIcon::exportsWhatThePanelDraws()
{
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    QVERIFY(!item.isEmpty());
    // Each property is read over the bus as a panel reads it, not from the icon object.
    QCOMPARE(FHost->itemProperty(item, QStringLiteral("Id")).toString(), QStringLiteral("kelvaro"));
    QCOMPARE(FHost->itemProperty(item, QStringLiteral("Title")).toString(),
             QStringLiteral("Kelvaro"));
    QCOMPARE(FHost->itemProperty(item, QStringLiteral("Status")).toString(),
             QStringLiteral("Active"));
    // False: the item takes Activate itself, which activateShowsAndHidesTheWindow uses, rather
    // than only offering its menu.
    QCOMPARE(FHost->itemProperty(item, QStringLiteral("ItemIsMenu")), QVariant(false));
    QCOMPARE(FHost->itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
             QStringLiteral("/MenuBar"));

    // The icon images, a(iiay): each holds width × height ARGB pixels.
    const QDBusArgument images =
        FHost->itemProperty(item, QStringLiteral("IconPixmap")).value<QDBusArgument>();
    QCOMPARE(images.currentSignature(), QStringLiteral("a(iiay)"));
    // Every image in the array is walked, whatever sizes the icon offers; at least one must be
    // present.
    int count = 0;
    images.beginArray();
    while (!images.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        images.beginStructure();
        images >> width >> height >> pixels;
        images.endStructure();
        QVERIFY(width > 0 && height > 0);
        // Four bytes a pixel: a 32 by 32 image gives 4096 bytes.
        QCOMPARE(pixels.size(), qsizetype(width) * height * 4);
        // ARGB in network byte order.
        QCOMPARE(pixels.left(4), QByteArray("\xff\x11\x22\x33"));
        // The last pixel as well as the first, so the image is filled from start to end and not
        // only at its top.
        QCOMPARE(pixels.right(4), QByteArray("\xff\x11\x22\x33"));
        ++count;
    }
    images.endArray();
    QVERIFY(count > 0);

    // The tooltip, (sa(iiay)ss): the level as a percentage and the current profile.
    FRemote.level = 8000;
    // The level was set after show, with no change told: the tooltip is built at the time it is
    // read, so it already shows 8000.
    const QDBusArgument tip =
        FHost->itemProperty(item, QStringLiteral("ToolTip")).value<QDBusArgument>();
    QCOMPARE(tip.currentSignature(), QStringLiteral("(sa(iiay)ss)"));
    QString iconName, title, text;
    tip.beginStructure();
    tip >> iconName;
    // The tooltip's images are not checked, but must be read through to reach the title and text
    // after them.
    tip.beginArray();
    while (!tip.atEnd()) {
        int w = 0, h = 0;
        QByteArray p;
        tip.beginStructure();
        tip >> w >> h >> p;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    QCOMPARE(title, QStringLiteral("Kelvaro"));
    // 8000 of 65535 is 12.2%, shown as 12%; Night is stored at 8000, so it is the current profile.
    QCOMPARE(text, QStringLiteral("12% — Night"));
}

void TestTrayIcon::activateShowsAndHidesTheWindow()
{
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    // The two ints are the click's x and y; the answer must be a reply, not an error.
    QCOMPARE(FHost->callItem(item, QStringLiteral("Activate"), {10, 10}).type(),
             QDBusMessage::ReplyMessage);
    QCOMPARE(FRemote.calls, QStringList{QStringLiteral("show")});
    QCOMPARE(FHost->callItem(item, QStringLiteral("Activate"), {10, 10}).type(),
             QDBusMessage::ReplyMessage);
    // The second Activate hides, as the window was shown by the first; the remote's shown flag
    // picks the command.
    QCOMPARE(FRemote.calls, (QStringList{QStringLiteral("show"), QStringLiteral("hide")}));
    QVERIFY(!FRemote.shown);
    // Showing or hiding the window changes no setting: nothing to tell.
    QCOMPARE(FNotified, 0);
}

void TestTrayIcon::secondaryActivateTogglesMute()
{
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    // Each SecondaryActivate flips the remote's mute, and each flip is a setting changed, so one
    // notification each.
    FHost->callItem(item, QStringLiteral("SecondaryActivate"), {0, 0});
    QVERIFY(FRemote.mute);
    QCOMPARE(FNotified, 1);
    FHost->callItem(item, QStringLiteral("SecondaryActivate"), {0, 0});
    QVERIFY(!FRemote.mute);
    QCOMPARE(FRemote.calls, (QStringList{QStringLiteral("mute on"), QStringLiteral("mute off")}));
    QCOMPARE(FNotified, 2);
}

void TestTrayIcon::wheelMovesTheVolume_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<int>>("deltas");
    QTest::addColumn<QString>("orientation");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("notifications");

    // Every row: the level before, the Scroll deltas sent one call each, the orientation, the
    // level after and how many notifications were sent.
    const QString v = QStringLiteral("vertical");
    // 120 makes one notch, and one notch is 1000 of the level.
    QTest::newRow("a notch up is louder") << 20000 << QList<int>{120} << v << 21000 << 1;
    QTest::newRow("a notch down is softer") << 20000 << QList<int>{-120} << v << 19000 << 1;
    QTest::newRow("three notches at once") << 20000 << QList<int>{360} << v << 23000 << 1;
    // 40 + 40 + 40 = 120: one notch, told once, only when the level changes.
    QTest::newRow("parts of a notch add up") << 20000 << QList<int>{40, 40, 40} << v << 21000 << 1;
    // 100 + 100 = 200: one notch, and the 80 left over stays below a notch.
    QTest::newRow("a part is kept for the next")
        << 20000 << QList<int>{100, 100} << v << 21000 << 1;
    // The -100 turns back, so the +100 kept before is dropped; -100 - 20 = -120 is one notch down,
    // giving 19000.
    QTest::newRow("a turn back starts afresh")
        << 20000 << QList<int>{100, -100, -20} << v << 19000 << 1;
    // 60 is under 120: no change, so no notification.
    QTest::newRow("half a notch changes nothing") << 20000 << QList<int>{60} << v << 20000 << 0;
    // 65000 + 2 notches would be 67000, clamped to 65535.
    QTest::newRow("clamped at full volume") << 65000 << QList<int>{240} << v << 65535 << 1;
    QTest::newRow("clamped at silence") << 500 << QList<int>{-120} << v << 0 << 1;
    // The largest int must not overflow when added to what was kept; it clamps to full volume.
    QTest::newRow("a host's huge delta") << 20000 << QList<int>{2147483647} << v << 65535 << 1;
    // The smallest int, written so as to stay an int literal; it clamps to silence.
    QTest::newRow("a host's huge negative delta")
        << 20000 << QList<int>{-2147483647 - 1} << v << 0 << 1;
    // Only vertical turns move the volume.
    QTest::newRow("horizontal turns count not")
        << 20000 << QList<int>{120} << QStringLiteral("horizontal") << 20000 << 0;
}

void TestTrayIcon::wheelMovesTheVolume()
{
    QFETCH(int, start);
    QFETCH(QList<int>, deltas);
    QFETCH(QString, orientation);
    QFETCH(int, level);
    QFETCH(int, notifications);

    FRemote.level = start;
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    // Separate calls, so what is kept between them is tested; each call must still get a reply.
    for (const int delta : deltas)
        QCOMPARE(FHost->callItem(item, QStringLiteral("Scroll"), {delta, orientation}).type(),
                 QDBusMessage::ReplyMessage);
    QCOMPARE(FRemote.level, level);
    QCOMPARE(FNotified, notifications);
}

void TestTrayIcon::menuListsProfilesAndCommands()
{
    // Night's level, so Night is the one radio entry checked.
    FRemote.level = 8000; // Night's
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    const StatusNotifierHost::MenuNode root = FHost->menu(item);
    QCOMPARE(root.signature, QStringLiteral("(ia{sv}av)"));
    // Id 0 is the root, whose children are the entries.
    QCOMPARE(root.id, 0);
    QCOMPARE(root.properties.value(QStringLiteral("children-display")).toString(),
             QStringLiteral("submenu"));
    // A name's own underscore is doubled, else the panel takes it for a mnemonic.
    QCOMPARE(labels(root), (QStringList{QStringLiteral("Day"), QStringLiteral("Night"),
                                        QStringLiteral("Late__night"), QStringLiteral("-"),
                                        QStringLiteral("Mute"), QStringLiteral("Mixer..."),
                                        QStringLiteral("Show Kelvaro"), QStringLiteral("-"),
                                        QStringLiteral("Start at login"), QStringLiteral("Quit")}));
    for (const auto& node : root.children)
        QCOMPARE(node.signature, QStringLiteral("(ia{sv}av)"));
    // -1 when the property is missing, so a missing toggle-state is not mistaken for unchecked.
    const auto state = [&](const QString& label) {
        return entry(root, label).properties.value(QStringLiteral("toggle-state"), -1).toInt();
    };
    const auto type = [&](const QString& label) {
        return entry(root, label).properties.value(QStringLiteral("toggle-type")).toString();
    };
    QCOMPARE(type(QStringLiteral("Night")), QStringLiteral("radio"));
    QCOMPARE(state(QStringLiteral("Night")), 1);
    QCOMPARE(state(QStringLiteral("Day")), 0);
    QCOMPARE(state(QStringLiteral("Late__night")), 0);
    QCOMPARE(type(QStringLiteral("Mute")), QStringLiteral("checkmark"));
    QCOMPARE(state(QStringLiteral("Mute")), 0);
    QCOMPARE(type(QStringLiteral("Start at login")), QStringLiteral("checkmark"));
    QCOMPARE(state(QStringLiteral("Start at login")), 0);
    QCOMPARE(type(QStringLiteral("Quit")), QString());
    // The ids are unique: a click names one entry.
    QSet<int> ids;
    for (const auto& node : root.children)
        ids.insert(node.id);
    QCOMPARE(ids.size(), root.children.size());
    // 0 belongs to the root, so no entry may share it.
    QVERIFY(!ids.contains(0));

    // With no profiles stored, one entry that does nothing says so.
    FRemote.stored.clear();
    // change sets the level and tells the icon's listeners, so the menu is rebuilt without
    // profiles.
    FRemote.change([&] { FRemote.level = 9000; });
    const StatusNotifierHost::MenuNode empty = FHost->menu(item);
    QCOMPARE(labels(empty).value(0), QStringLiteral("No profiles"));
    QCOMPARE(
        entry(empty, QStringLiteral("No profiles")).properties.value(QStringLiteral("enabled")),
        QVariant(false));
}

void TestTrayIcon::menuAndToolTipFollowChanges()
{
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    // Receives the layout revision the menu has now.
    uint before = 0;
    QCOMPARE(entry(FHost->menu(item, &before), QStringLiteral("Night"))
                 .properties.value(QStringLiteral("toggle-state"))
                 .toInt(),
             0);
    // Only the signals sent after the change below are looked for.
    FHost->clearSignals();

    // A poll finds the level of Night, and the mixer muted.
    FRemote.mute = true;
    FRemote.change([&] { FRemote.level = 8000; });
    QTRY_VERIFY_WITH_TIMEOUT(FHost->signalsSeen().contains(QStringLiteral("NewToolTip")), 5000);
    // One change raises the revision by exactly one: LayoutUpdated carries before + 1.
    QTRY_VERIFY_WITH_TIMEOUT(
        FHost->signalsSeen().contains(QStringLiteral("LayoutUpdated %1").arg(before + 1)), 5000);
    uint after = 0;
    const StatusNotifierHost::MenuNode root = FHost->menu(item, &after);
    QCOMPARE(after, before + 1);
    QCOMPARE(entry(root, QStringLiteral("Night"))
                 .properties.value(QStringLiteral("toggle-state"))
                 .toInt(),
             1);
    QCOMPARE(entry(root, QStringLiteral("Mute"))
                 .properties.value(QStringLiteral("toggle-state"))
                 .toInt(),
             1);
    // The level's percent (12%), muted, and the profile the level matches.
    QCOMPARE(icon->toolTipText(), QStringLiteral("12%, muted — Night"));
    // A change not from the panel is the window's to tell.
    QCOMPARE(FNotified, 0);
}

void TestTrayIcon::menuEntryDoesItsCommand_data()
{
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("mixers");
    QTest::addColumn<int>("notifications");

    // Each entry clicked with Event, as lxqt-panel sends it, and with EventGroup, as
    // xfce4-panel does.
    for (const bool group : {false, true}) {
        const char* how = group ? "EventGroup" : "Event";
        // Each row: how the entry is clicked, its label, the remote calls expected, the level
        // after, the mixers started and the notifications sent.
        QTest::addRow("%s: a profile", how)
            << group << QStringLiteral("Night") << QStringList{QStringLiteral("recall Night")}
            << 8000 << 0 << 1;
        // The recall names the profile with its own single underscore, not the doubled one shown
        // in the menu.
        QTest::addRow("%s: a profile with an underscore", how)
            << group << QStringLiteral("Late_night")
            << QStringList{QStringLiteral("recall Late_night")} << 3000 << 0 << 1;
        QTest::addRow("%s: Mute", how) << group << QStringLiteral("Mute")
                                       << QStringList{QStringLiteral("mute on")} << 20000 << 0 << 1;
        // No remote call and no notification: only the startMixer service runs, once.
        QTest::addRow("%s: Mixer...", how)
            << group << QStringLiteral("Mixer...") << QStringList{} << 20000 << 1 << 0;
        // Showing the window changes no setting, so nothing is told.
        QTest::addRow("%s: Show Kelvaro", how)
            << group << QStringLiteral("Show Kelvaro") << QStringList{QStringLiteral("show")}
            << 20000 << 0 << 0;
        QTest::addRow("%s: Quit", how) << group << QStringLiteral("Quit")
                                       << QStringList{QStringLiteral("quit")} << 20000 << 0 << 0;
    }
}

void TestTrayIcon::menuEntryDoesItsCommand()
{
    QFETCH(bool, group);
    QFETCH(QString, label);
    QFETCH(QStringList, calls);
    QFETCH(int, level);
    QFETCH(int, mixers);
    QFETCH(int, notifications);

    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    const int id = FHost->menuEntry(item, label);
    QVERIFY2(id >= 0, qPrintable(label));
    if (group) {
        // Set to a value that cannot be a valid answer, so the empty list below proves
        // clickMenuGroup wrote it.
        QList<int> notFound{-1};
        QVERIFY(FHost->clickMenuGroup(item, {id}, &notFound));
        QCOMPARE(notFound, QList<int>());
    } else {
        QVERIFY(FHost->clickMenu(item, id));
    }
    // The command runs after the reply.
    QTRY_COMPARE_WITH_TIMEOUT(FRemote.calls, calls, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(FMixers, mixers, 5000);
    QCOMPARE(FRemote.level, level);
    // A short wait, then the same check: the command was not run a second time after the first
    // match.
    QTest::qWait(50);
    QCOMPARE(FRemote.calls, calls);
    QCOMPARE(FNotified, notifications);
}

void TestTrayIcon::menuIgnoresUnknownAndDisabledEntries()
{
    FRemote.stored.clear();
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    const int none = FHost->menuEntry(item, QStringLiteral("No profiles"));
    QVERIFY(none >= 0);
    // The disabled "No profiles" entry, an id the menu never gave, and the root: each click is
    // still answered, and none does anything.
    QVERIFY(FHost->clickMenu(item, none));
    QVERIFY(FHost->clickMenu(item, 4711));
    QVERIFY(FHost->clickMenu(item, 0));
    // Leaves time for any command queued after the replies to run before checking that none did.
    QTest::qWait(100);
    QCOMPARE(FRemote.calls, QStringList());
    QCOMPARE(FNotified, 0);
}

void TestTrayIcon::menuInterfaceIsWhole_data()
{
    QTest::addColumn<QString>("member");

    // Every member panels call or listen to, with the types they expect.
    const QStringList members{
        QStringLiteral("method GetLayout in:i in:i in:as out:u out:(ia{sv}av)"),
        QStringLiteral("method GetGroupProperties in:ai in:as out:a(ia{sv})"),
        QStringLiteral("method GetProperty in:i in:s out:v"),
        QStringLiteral("method Event in:i in:s in:v in:u"),
        QStringLiteral("method EventGroup in:a(isvu) out:ai"),
        QStringLiteral("method AboutToShow in:i out:b"),
        QStringLiteral("method AboutToShowGroup in:ai out:ai out:ai"),
        QStringLiteral("signal ItemsPropertiesUpdated out:a(ia{sv}) out:a(ias)"),
        QStringLiteral("signal LayoutUpdated out:u out:i"),
        QStringLiteral("signal ItemActivationRequested out:i out:u"),
        QStringLiteral("property Version u read"),
        QStringLiteral("property TextDirection s read"),
        QStringLiteral("property Status s read"),
        QStringLiteral("property IconThemePath as read"),
    };
    // Each row is named by its first two words, as "method GetLayout".
    for (const QString& member : members)
        QTest::newRow(qPrintable(member.section(QLatin1Char(' '), 0, 1))) << member;
}

void TestTrayIcon::menuInterfaceIsWhole()
{
    QFETCH(QString, member);
    // Qt D-Bus leaves out, with a warning, what has a type it does not know.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Skipped|Unregistered")));
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    // The whole list is printed on failure, so a member with a wrong type is seen beside the
    // expected one.
    const QStringList members = menuMembers(FHost->introspectMenu(item));
    QVERIFY2(members.contains(member), qPrintable(members.join(QLatin1Char('\n'))));
}

void TestTrayIcon::eventGroupNamesTheIdsNotFound()
{
    FRemote.level = 8000;
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    const int mute = FHost->menuEntry(item, QStringLiteral("Mute"));
    const int day = FHost->menuEntry(item, QStringLiteral("Day"));
    QVERIFY(mute >= 0 && day >= 0);
    // Several events in one call, some for entries the menu does not have.
    QList<int> notFound;
    // The root's id 0 counts as found; 4711 and -3 are named in the order they were sent, and the
    // known entries are still run.
    QVERIFY(FHost->clickMenuGroup(item, {4711, mute, 0, -3, day}, &notFound));
    QCOMPARE(notFound, (QList<int>{4711, -3}));
    QTRY_COMPARE_WITH_TIMEOUT(
        FRemote.calls, (QStringList{QStringLiteral("mute on"), QStringLiteral("recall Day")}),
        5000);
    // Day was recalled, so its stored level 40000.
    QCOMPARE(FRemote.level, 40000);
    // Only unknown ids: nothing done, and all of them named.
    FRemote.calls.clear();
    QVERIFY(FHost->clickMenuGroup(item, {900, 901}, &notFound));
    QCOMPARE(notFound, (QList<int>{900, 901}));
    // An empty group is answered with an empty list, not an error.
    QVERIFY(FHost->clickMenuGroup(item, {}, &notFound));
    QCOMPARE(notFound, QList<int>());
    QTest::qWait(100);
    QCOMPARE(FRemote.calls, QStringList());
}

void TestTrayIcon::aboutToShowGroupReadsTheMenuAgain()
{
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    const int login = FHost->menuEntry(item, QStringLiteral("Start at login"));
    QVERIFY(login >= 0);
    uint before = 0;
    FHost->menu(item, &before);
    // Both lists start with a value that cannot be a valid answer, so the checks below prove they
    // were written.
    QList<int> updates{-1}, errors{-1};
    // The root and the login entry are known and unchanged, so no updates; only 4711 is an error.
    QVERIFY(FHost->aboutToShowGroup(item, {0, login, 4711}, &updates, &errors));
    QCOMPARE(updates, QList<int>());
    QCOMPARE(errors, QList<int>{4711});

    // The autostart entry made behind the program's back: the menu is read anew when the
    // panel is about to show it, and says so.
    FHost->clearSignals();
    QVERIFY(QDir().mkpath(FConfig.filePath(QStringLiteral("autostart"))));
    // Written straight to the file, past the icon's own "Start at login" command.
    QVERIFY(writeFile(Autostart::entryPath(), "[Desktop Entry]\nExec=kelvaro --tray\n"));
    QVERIFY(FHost->aboutToShowGroup(item, {0}, &updates, &errors));
    // The root is named as needing an update, since the entry it holds has changed state.
    QCOMPARE(updates, QList<int>{0});
    QCOMPARE(errors, QList<int>());
    QTRY_VERIFY_WITH_TIMEOUT(
        FHost->signalsSeen().contains(QStringLiteral("LayoutUpdated %1").arg(before + 1)), 5000);
    uint after = 0;
    QCOMPARE(entry(FHost->menu(item, &after), QStringLiteral("Start at login"))
                 .properties.value(QStringLiteral("toggle-state"))
                 .toInt(),
             1);
    QCOMPARE(after, before + 1);
    // Asked again with nothing changed: no update.
    QVERIFY(FHost->aboutToShowGroup(item, {0}, &updates, &errors));
    QCOMPARE(updates, QList<int>());
}

void TestTrayIcon::startAtLoginWritesAndRemovesTheEntry()
{
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    const QString path = FConfig.filePath(QStringLiteral("autostart/kelvaro.desktop"));
    // Inside FConfig, since XDG_CONFIG_HOME points there.
    QCOMPARE(Autostart::entryPath(), path);

    const int id = FHost->menuEntry(item, QStringLiteral("Start at login"));
    // The first click turns the entry on; the file is written after the reply, hence the wait.
    QVERIFY(FHost->clickMenu(item, id));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 5000);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nExec=kelvaro --tray\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    QTRY_COMPARE_WITH_TIMEOUT(entry(FHost->menu(item), QStringLiteral("Start at login"))
                                  .properties.value(QStringLiteral("toggle-state"))
                                  .toInt(),
                              1, 5000);
    // No temporary is left beside it.
    QCOMPARE(QDir(FConfig.filePath(QStringLiteral("autostart"))).entryList(QDir::Files),
             QStringList{QStringLiteral("kelvaro.desktop")});

    // The same entry clicked again turns it off and removes the file.
    QVERIFY(FHost->clickMenu(item, id));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(path), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(entry(FHost->menu(item), QStringLiteral("Start at login"))
                                  .properties.value(QStringLiteral("toggle-state"))
                                  .toInt(),
                              0, 5000);
}

void TestTrayIcon::autostartEntryCounts_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("enabled");

    // Each row: the entry's contents and whether it counts as this program's autostart; only an
    // Exec key in [Desktop Entry] naming kelvaro, by name or full path, with --tray as a word of
    // its own counts.
    QTest::newRow("ours") << QByteArray("[Desktop Entry]\nType=Application\nExec=kelvaro --tray\n")
                          << true;
    QTest::newRow("a full path") << QByteArray("[Desktop Entry]\nExec=/usr/bin/kelvaro --tray\n")
                                 << true;
    QTest::newRow("blanks around =")
        << QByteArray("[Desktop Entry]\nExec = kelvaro --tray\n") << true;
    QTest::newRow("without --tray") << QByteArray("[Desktop Entry]\nExec=kelvaro\n") << false;
    QTest::newRow("another program")
        << QByteArray("[Desktop Entry]\nExec=notkelvaro --tray\n") << false;
    // Quoted, the command is one word, so --tray is not an argument of its own.
    QTest::newRow("--tray quoted into one word")
        << QByteArray("[Desktop Entry]\nExec=\"kelvaro --tray\"\n") << false;
    // The right Exec sits in an action's group; the [Desktop Entry] group's own Exec lacks --tray.
    QTest::newRow("in another group")
        << QByteArray("[Desktop Action x]\nExec=kelvaro --tray\n[Desktop Entry]\nExec=kelvaro\n")
        << false;
    QTest::newRow("a key that only begins with Exec")
        << QByteArray("[Desktop Entry]\nExecutable=kelvaro --tray\n") << false;
    QTest::newRow("an open quote")
        << QByteArray("[Desktop Entry]\nExec=\"kelvaro --tray\n") << false;
    // An empty file, which is not the same as no file.
    QTest::newRow("empty") << QByteArray() << false;
}

void TestTrayIcon::autostartEntryCounts()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, enabled);
    QVERIFY(QDir().mkpath(FConfig.filePath(QStringLiteral("autostart"))));
    QFile file(Autostart::entryPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    // Read back from the file just written, not from anything the icon holds.
    QCOMPARE(Autostart::enabled(), enabled);
    // A relative XDG_CONFIG_HOME is not used, as the XDG rule says.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(Autostart::entryPath(),
             QDir::homePath() + QStringLiteral("/.config/autostart/kelvaro.desktop"));
    // Put back so that the tests after this one write inside FConfig again.
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
}

void TestTrayIcon::autostartSaysWhatFailed()
{
    // The configuration folder is a file: the autostart folder cannot be made.
    const QString blocked = FConfig.filePath(QStringLiteral("blocked"));
    QVERIFY(writeFile(blocked, "not a folder"));
    qputenv("XDG_CONFIG_HOME", blocked.toUtf8());
    QString error;
    // setEnabled fails, and its error names the path that could not be used.
    QVERIFY(!Autostart::setEnabled(true, &error));
    QVERIFY2(error.contains(blocked), qPrintable(error));
    QVERIFY(!Autostart::enabled());

    // The menu's entry stays unchecked, and the program goes on.
    auto icon = makeIcon();
    // Triggered on the icon itself, without a bus or a shown item.
    icon->trigger(TTrayIcon::StartAtLoginEntry);
    const QList<TTrayMenuEntry> menu = icon->menu();
    const auto entry = std::find_if(menu.begin(), menu.end(), [](const TTrayMenuEntry& e) {
        return e.id == TTrayIcon::StartAtLoginEntry;
    });
    QVERIFY(entry != menu.end());
    QVERIFY(!entry->checked);
    // Put back so that the tests after this one write inside FConfig again.
    qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
}

void TestTrayIcon::contextMenuPopsUpTheMenu()
{
    // Day's level, so the first entry of the menu is checked.
    FRemote.level = 40000;
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    QCOMPARE(FHost->callItem(item, QStringLiteral("ContextMenu"), {30, 40}).type(),
             QDBusMessage::ReplyMessage);
    // The menu opens after the reply, hence the wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(poppedUpMenu(), 5000);
    QMenu* menu = poppedUpMenu();
    const QStringList texts = entryTexts(menu);
    // A QMenu shows the profile's underscore single; only the bus menu doubles it.
    QCOMPARE(texts.mid(0, 3), (QStringList{QStringLiteral("Day"), QStringLiteral("Night"),
                                           QStringLiteral("Late_night")}));
    QVERIFY(menu->actions().first()->isChecked());
    // Closed so that no popup stays open after the test.
    menu->close();
}

void TestTrayIcon::fillsAQMenu()
{
    // A '&' in a name, which a QAction would otherwise take for a mnemonic.
    FRemote.stored.append({QStringLiteral("Rock & Roll"), 50000});
    FRemote.mute = true;
    auto icon = makeIcon();
    QMenu menu;
    icon->fillMenu(&menu);
    QAction* rock = nullptr;
    QAction* mute = nullptr;
    for (QAction* action : menu.actions()) {
        if (action->text() == QLatin1String("Rock && Roll"))
            rock = action;
        if (action->text() == QLatin1String("Mute"))
            mute = action;
    }
    QVERIFY2(rock, "the '&' of a name is doubled");
    QVERIFY(rock->isCheckable() && !rock->isChecked());
    QVERIFY(mute && mute->isCheckable() && mute->isChecked());
    // Filling again replaces the entries.
    const qsizetype count = menu.actions().size();
    icon->fillMenu(&menu);
    QCOMPARE(menu.actions().size(), count);
    // Triggering an entry refills no menu under the action that fired.
    rock = nullptr;
    for (QAction* action : menu.actions())
        if (action->text() == QLatin1String("Rock && Roll"))
            rock = action;
    QVERIFY(rock);
    // The recall runs after the trigger has returned, hence the wait below.
    rock->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(FRemote.calls, QStringList{QStringLiteral("recall Rock & Roll")},
                              5000);
    QCOMPARE(FRemote.level, 50000);
}

void TestTrayIcon::registersAgainWhenTheWatcherReturns()
{
    auto icon = makeIcon();
    icon->show(nullptr);
    const QString item = showAndWait();
    QVERIFY(!item.isEmpty());
    // The panel restarts: a new watcher knows no items until they register again.
    FHost.reset();
    FHost = std::make_unique<StatusNotifierHost>();
    QString why;
    QVERIFY2(FHost->start(FBus.address(), &why), qPrintable(why));
    // The same address as before: the icon registers again with the new watcher, without being
    // made anew.
    QCOMPARE(FHost->waitForItem(), item);
    // The item still answers clicks after registering again.
    QCOMPARE(FHost->callItem(item, QStringLiteral("SecondaryActivate"), {0, 0}).type(),
             QDBusMessage::ReplyMessage);
    QVERIFY(FRemote.mute);
}

void TestTrayIcon::noPanelSaysWhy()
{
    // No watcher on the bus, and no X tray on the offscreen platform.
    FHost.reset();
    auto icon = makeIcon();
    QString why;
    // No watcher, so the icon is not shown at all, and show says why.
    QCOMPARE(icon->show(&why), TTrayIcon::Mode::None);
    QCOMPARE(icon->mode(), TTrayIcon::Mode::None);
    QVERIFY(why.contains(QLatin1String("StatusNotifierWatcher")));
    // One line, so the reason fits a single message.
    QVERIFY(!why.contains(QLatin1Char('\n')));
}

void TestTrayIcon::stopsListeningWhenDestroyed()
{
    {
        auto icon = makeIcon();
        icon->show(nullptr);
        // One listener on the remote while the icon lives.
        QCOMPARE(FRemote.listeners(), 1);
    }
    QCOMPARE(FRemote.listeners(), 0);
    // A change told after the icon is gone reaches no listener.
    FRemote.change([&] { FRemote.level = 1000; });
    // The item's name is given back with it.
    QTRY_VERIFY_WITH_TIMEOUT(!FHost->connection()
                                  .interface()
                                  ->registeredServiceNames()
                                  .value()
                                  .join(QLatin1Char(' '))
                                  .contains(QLatin1String("StatusNotifierItem")),
                             5000);
}

// QTEST_MAIN gives the test a QApplication, which the pixmap, the icon and the QMenus need.
QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
