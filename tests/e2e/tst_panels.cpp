// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's panel icon (--tray) in the real panels users run, xfce4-panel (its status
// tray plugin) and lxqt-panel (its status notifier plugin): each started on a private X display
// with a window manager and a private session bus that dbus-monitor watches, with a private
// sound server. The panel takes the item, its menu is opened and chosen from with xdotool as a
// user does, the wheel and the middle button turned and pressed over the icon, and the calls
// each panel makes replayed as it makes them; checked on the server.

#include "KelvaroRun.h"

#include "support/SinkLevels.h"
#include "support/StatusNotifierHost.h"
#include "support/TestBus.h"
#include "support/TestDisplay.h"
#include "support/TestProcess.h"
#include "support/TestServers.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// One panel with nothing on it but the tray of StatusNotifierItems, along the top of the screen.
const char kXfceChannel[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

const char kLxqtConfig[] = R"([General]
__userfile__=true
panels=panel1

[panel1]
alignment=-1
position=Top
panelSize=32
iconSize=22
plugins=statusnotifier

[statusnotifier]
type=statusnotifier
)";

const QString kXfce = QStringLiteral("xfce4-panel");
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kXfconfd = QStringLiteral("/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    return QDir().mkpath(QFileInfo(path).path()) && writeBytes(path, bytes);
}

} // namespace

class TestPanels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void panelTakesTheItemAndItsMenu_data() { panels(); }
    void panelTakesTheItemAndItsMenu();
    void menuChosenInThePanel_data() { panels(); }
    void menuChosenInThePanel();
    void panelsCallsReplayed_data() { panels(); }
    void panelsCallsReplayed();
    void wheelAndMiddleButtonOverTheIcon_data() { panels(); }
    void wheelAndMiddleButtonOverTheIcon();

private:
    void panels();
    QProcessEnvironment environment() const;
    // The panel of this row started, with its watcher on the bus; false with why set.
    bool startPanel(QString* why);
    // The program started with --tray, and taken by the panel's watcher; its item, or empty.
    QString startInPanel();
    // What dbus-monitor saw so far.
    QString monitored() const;
    // The panel's window on the display: its top-left corner, or (-1, -1).
    QPoint panelCorner() const;
    // The viewable windows right under the root whose WM_CLASS has the panel's menus' class,
    // other than the panel and too low for the icon's tooltip: the menu when one is open.
    QStringList popups() const;
    // The mouse moved over the icon, and a button clicked there.
    bool clickIcon(const QString& button) const;
    // Opens the item's menu in the panel with the right button and chooses the entry with the
    // keyboard, as a user may; false when no menu came up.
    bool chooseInPanel(const QString& item, const QString& label);

    TestDisplay FDisplay;
    TestSoundServer FServer;
    TestBus FBus;
    std::unique_ptr<QTemporaryDir> FDir;
    QString FPanel;
    QList<QProcess*> FProcesses;
    QString FMonitorLog;
    std::unique_ptr<StatusNotifierHost> FHost;
    std::unique_ptr<KelvaroRun> FRun;
};

void TestPanels::panels()
{
    QTest::addColumn<QString>("panel");
    // The member each panel sends a click on a menu entry with.
    QTest::addColumn<QString>("clickMember");
    QTest::newRow("xfce4-panel") << kXfce << QStringLiteral("EventGroup");
    QTest::newRow("lxqt-panel") << QStringLiteral("lxqt-panel") << QStringLiteral("Event");
}

void TestPanels::initTestCase()
{
    if (!TestDisplay::available(true))
        QSKIP("Xvfb, openbox, xdotool, xwininfo or xprop is missing");
    for (const QString& program :
         {kXfce, QStringLiteral("lxqt-panel"), QStringLiteral("dbus-monitor")})
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP(qPrintable(program + QStringLiteral(" is missing (scripts/install-deps)")));
    if (!QFileInfo(kXfconfd).isExecutable())
        QSKIP("xfconfd is missing (scripts/install-deps)");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    QVERIFY2(FDisplay.start(true), qPrintable(FDisplay.errorString()));
    QVERIFY2(FServer.start(), qPrintable(FServer.errorString()));
}

void TestPanels::init()
{
    // A bus, configuration folder and panel of each test's own: no state is carried over.
    QVERIFY2(FBus.start(), qPrintable(FBus.errorString()));
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    QVERIFY(QDir().mkpath(FDir->filePath(QStringLiteral("runtime"))));
    QFile::setPermissions(FDir->filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString why;
    FMonitorLog = FDir->filePath(QStringLiteral("monitor.log"));
    QProcess* monitor = startTestProcess(QStringLiteral("dbus-monitor"),
                                         {QStringLiteral("--address"), FBus.address()},
                                         environment(), FMonitorLog, why);
    QVERIFY2(monitor, qPrintable(why));
    FProcesses.append(monitor);
    FHost = std::make_unique<StatusNotifierHost>();
    QVERIFY2(FHost->attach(FBus.address(), &why), qPrintable(why));
    FRun = std::make_unique<KelvaroRun>(FDisplay, QStringLiteral(KELVARO_BINARY));
    QVERIFY(setSinkLevel(FServer, 20000, false));
    QVERIFY(writeBytes(FRun->settingsFile(), "[Profile]\nDay=40000\nNight=8000\n"));
}

void TestPanels::cleanup()
{
    FRun.reset();
    FHost.reset();
    // The panel before its configuration service, the monitor last.
    for (auto it = FProcesses.rbegin(); it != FProcesses.rend(); ++it) {
        endTestProcess(*it);
        delete *it;
    }
    FProcesses.clear();
    FBus.stop();
    FDir.reset();
}

QProcessEnvironment TestPanels::environment() const
{
    QProcessEnvironment env = FDisplay.environment(FBus.environment(FServer.clientEnvironment()));
    // The panels' configuration and the program's "Start at login" here, never the user's.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir->filePath(QStringLiteral("runtime")));
    return env;
}

bool TestPanels::startPanel(QString* why)
{
    QFETCH(QString, panel);
    FPanel = panel;
    const QString config = FDir->filePath(QStringLiteral("config"));
    QString error;
    if (panel == kXfce) {
        // xfce4-panel reads its configuration from xfconfd, which only the bus would start.
        if (!writeFile(config + QStringLiteral("/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"),
                       kXfceChannel))
            return *why = QStringLiteral("cannot write the panel's configuration"), false;
        QProcess* xfconfd = startTestProcess(kXfconfd, {}, environment(),
                                             FDir->filePath(QStringLiteral("xfconfd.log")), error);
        if (!xfconfd)
            return *why = error, false;
        FProcesses.append(xfconfd);
        QElapsedTimer waited;
        waited.start();
        while (!FHost->connection().interface()->isServiceRegistered(
                   QStringLiteral("org.xfce.Xfconf")) &&
               waited.elapsed() < 10000)
            QTest::qWait(50);
        QProcess* process = startTestProcess(kXfce, {}, environment(),
                                             FDir->filePath(QStringLiteral("panel.log")), error);
        if (!process)
            return *why = error, false;
        FProcesses.append(process);
    } else {
        const QString file = config + QStringLiteral("/lxqt/panel.conf");
        if (!writeFile(file, kLxqtConfig))
            return *why = QStringLiteral("cannot write the panel's configuration"), false;
        QProcess* process =
            startTestProcess(panel, {QStringLiteral("--config"), file}, environment(),
                             FDir->filePath(QStringLiteral("panel.log")), error);
        if (!process)
            return *why = error, false;
        FProcesses.append(process);
    }
    // The panel's tray is the StatusNotifierWatcher once it runs.
    QElapsedTimer waited;
    waited.start();
    while (!FHost->connection().interface()->isServiceRegistered(kWatcher) &&
           waited.elapsed() < 20000)
        QTest::qWait(50);
    if (!FHost->connection().interface()->isServiceRegistered(kWatcher))
        return *why =
                   panel + QStringLiteral(" took no StatusNotifierWatcher name: ") +
                   QString::fromLocal8Bit(fileBytes(FDir->filePath(QStringLiteral("panel.log")))),
               false;
    return true;
}

QString TestPanels::monitored() const
{
    QByteArray bytes = fileBytes(FMonitorLog);
    return QString::fromUtf8(bytes.replace('\0', ""));
}

QString TestPanels::startInPanel()
{
    FRun->setArguments({QStringLiteral("--tray")});
    if (!FRun->startWithoutWindow(environment()))
        return {};
    const QString service = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(FRun->pid());
    // The panel's watcher lists it, by its name or by its connection's.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        const QString owner = FHost->connection().interface()->serviceOwner(service);
        QDBusMessage get = QDBusMessage::createMethodCall(
            kWatcher, QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << kWatcher << QStringLiteral("RegisteredStatusNotifierItems");
        const QDBusMessage reply = FHost->connection().call(get, QDBus::Block, 5000);
        const QStringList items =
            reply.arguments().value(0).value<QDBusVariant>().variant().toStringList();
        for (const QString& entry : items)
            if (entry.startsWith(service) || (!owner.isEmpty() && entry.startsWith(owner)))
                return service + kItemPath;
        QTest::qWait(100);
    }
    return {};
}

QPoint TestPanels::panelCorner() const
{
    // xfce4-panel's window is of its own class; lxqt-panel's is titled "LXQt Panel". The
    // window manager may have put it in a frame: its place on the screen, at any depth.
    static const QRegularExpression line(
        QStringLiteral("^\\s*0x[0-9a-f]+ \"([^\"]*)\": \\(\"([^\"]*)\" \"[^\"]*\"\\)\\s+"
                       "(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"),
        QRegularExpression::MultilineOption);
    const QString tree = FDisplay.run(QStringLiteral("xwininfo"),
                                      {QStringLiteral("-root"), QStringLiteral("-tree")});
    for (auto it = line.globalMatch(tree); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const bool ours =
            FPanel == kXfce ? m.captured(2) == kXfce : m.captured(1) == QLatin1String("LXQt Panel");
        if (ours && m.captured(3).toInt() > 100)
            return {m.captured(5).toInt(), m.captured(6).toInt()};
    }
    return {-1, -1};
}

QStringList TestPanels::popups() const
{
    // xfce4-panel's tray runs in the panel's plugin wrapper, which shows its menus.
    const QString menuClass = FPanel == kXfce ? QStringLiteral("wrapper-2.0") : FPanel;
    static const QRegularExpression line(
        QStringLiteral("^\\s*(0x[0-9a-f]+) \"([^\"]*)\": \\(\"([^\"]*)\" \"[^\"]*\"\\)\\s+"
                       "(\\d+)x(\\d+)\\+"),
        QRegularExpression::MultilineOption);
    const QString tree = FDisplay.run(QStringLiteral("xwininfo"),
                                      {QStringLiteral("-root"), QStringLiteral("-children")});
    QStringList found;
    for (auto it = line.globalMatch(tree); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(3) != menuClass || m.captured(2) == QLatin1String("LXQt Panel") ||
            m.captured(4).toInt() < 40 || m.captured(5).toInt() < 100)
            continue;
        const QString info =
            FDisplay.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m.captured(1)});
        if (info.contains(QLatin1String("IsViewable")))
            found << m.captured(1);
    }
    return found;
}

bool TestPanels::clickIcon(const QString& button) const
{
    // The tray is the panel's only plugin: the icon is its first button, at its left end.
    const QPoint corner = panelCorner();
    if (corner.x() < 0)
        return false;
    const auto xdotool = [&](const QStringList& args) {
        return !FDisplay.run(QStringLiteral("xdotool"), args).isNull();
    };
    // The pointer there first: GTK takes no wheel before the pointer has entered the button.
    if (!xdotool({QStringLiteral("mousemove"), QString::number(corner.x() + 14),
                  QString::number(corner.y() + 16)}))
        return false;
    QTest::qWait(300);
    return xdotool({QStringLiteral("click"), button});
}

bool TestPanels::chooseInPanel(const QString& item, const QString& label)
{
    // A panel may take a moment to fill its menu the first time: the right button again
    // while none came up.
    QElapsedTimer waited;
    waited.start();
    while (popups().isEmpty() && waited.elapsed() < 15000) {
        if (!clickIcon(QStringLiteral("3")))
            return false;
        QElapsedTimer shown;
        shown.start();
        while (popups().isEmpty() && shown.elapsed() < 3000)
            QTest::qWait(100);
    }
    if (popups().isEmpty())
        return false;
    // The menu has the keyboard while it is open: the first Down reaches the first entry.
    QTest::qWait(300);
    // Where the entry is, in the menu as the panel has it now, among those the keyboard stops at
    // (separators are passed over).
    int stops = 0;
    bool found = false;
    for (const auto& node : FHost->menu(item).children) {
        if (node.properties.value(QStringLiteral("type")) == QLatin1String("separator"))
            continue;
        ++stops;
        QString shown = node.properties.value(QStringLiteral("label")).toString();
        if (shown.replace(QLatin1String("__"), QLatin1String("_")) == label) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;

    QStringList keys;
    for (int i = 0; i < stops; ++i)
        keys << QStringLiteral("Down");
    keys << QStringLiteral("Return");
    return !FDisplay
                .run(QStringLiteral("xdotool"),
                     QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                 QStringLiteral("80")} +
                         keys)
                .isNull();
}

void TestPanels::panelTakesTheItemAndItsMenu()
{
    QString why;
    QVERIFY2(startPanel(&why), qPrintable(why));
    const QString item = startInPanel();
    QVERIFY2(!item.isEmpty(), FRun->errorOutput().constData());
    const QString owner = FHost->connection().interface()->serviceOwner(kWatcher);
    QVERIFY(!owner.isEmpty());
    // The panel (the watcher's connection) reads the item's properties and its menu.
    const auto called = [&](const QString& path, const QString& interface, const QString& member) {
        return monitored().contains(
            QRegularExpression(QStringLiteral("method call time=\\S+ sender=%1 -> destination=\\S+ "
                                              "serial=\\d+ path=%2; interface=%3; member=%4\\n")
                                   .arg(QRegularExpression::escape(owner), path,
                                        QRegularExpression::escape(interface), member)));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(called(kItemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                     QStringLiteral("(Get|GetAll)")),
                              qPrintable(monitored().right(3000)), 15000);
    QTRY_VERIFY2_WITH_TIMEOUT(called(QStringLiteral("/MenuBar"),
                                     QStringLiteral("com.canonical.dbusmenu"),
                                     QStringLiteral("GetLayout")),
                              qPrintable(monitored().right(3000)), 15000);
    // Reading the menu's interface (lxqt-panel introspects it) costs the program no warning.
    QTest::qWait(500);
    const QByteArray errors = FRun->errorOutput();
    QVERIFY2(!errors.contains("Skipped method") && !errors.contains("Unregistered"),
             errors.constData());
    QVERIFY(FRun->running());
}

void TestPanels::menuChosenInThePanel()
{
    QFETCH(QString, clickMember);
    QString why;
    QVERIFY2(startPanel(&why), qPrintable(why));
    const QString item = startInPanel();
    QVERIFY2(!item.isEmpty(), FRun->errorOutput().constData());
    QTRY_VERIFY_WITH_TIMEOUT(panelCorner().x() >= 0, 10000);

    QVERIFY(chooseInPanel(item, QStringLiteral("Mute")));
    QTRY_VERIFY_WITH_TIMEOUT(FServer.sinkMuted(), 10000);
    // The click came as this panel sends it.
    QVERIFY2(monitored().contains(QStringLiteral("interface=com.canonical.dbusmenu; member=") +
                                  clickMember + QLatin1Char('\n')),
             qPrintable(monitored().right(3000)));
    QTRY_VERIFY_WITH_TIMEOUT(popups().isEmpty(), 10000);

    QVERIFY(chooseInPanel(item, QStringLiteral("Night")));
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(8000), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(popups().isEmpty(), 10000);

    // Quit from the panel's menu ends the program.
    QVERIFY(chooseInPanel(item, QStringLiteral("Quit")));
    QVERIFY(FRun->process().waitForFinished(15000));
    QCOMPARE(FRun->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(FRun->process().exitCode(), 0);
}

void TestPanels::panelsCallsReplayed()
{
    QFETCH(QString, clickMember);
    QString why;
    QVERIFY2(startPanel(&why), qPrintable(why));
    const QString item = startInPanel();
    QVERIFY2(!item.isEmpty(), FRun->errorOutput().constData());
    const int mute = FHost->menuEntry(item, QStringLiteral("Mute"));
    const int day = FHost->menuEntry(item, QStringLiteral("Day"));
    QVERIFY(mute >= 0 && day >= 0);
    // xfce4-panel: EventGroup, a(isvu), an int32 0 as the data and the X time; lxqt-panel:
    // Event, an empty string as the data and no time.
    const auto click = [&](int id) {
        if (clickMember == QLatin1String("EventGroup")) {
            QList<int> notFound{-1};
            return FHost->clickMenuGroup(item, {id}, &notFound) && notFound.isEmpty();
        }
        return FHost->clickMenu(item, id);
    };
    QVERIFY(click(mute));
    QTRY_VERIFY_WITH_TIMEOUT(FServer.sinkMuted(), 10000);
    QVERIFY(click(day));
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(40000), 10000);
    QVERIFY(click(mute));
    QTRY_VERIFY_WITH_TIMEOUT(!FServer.sinkMuted(), 10000);
    QCOMPARE(sinkVolume(FServer), pulseLevel(40000));
}

void TestPanels::wheelAndMiddleButtonOverTheIcon()
{
    QFETCH(QString, panel);
    if (panel == kXfce)
        QSKIP("xdotool's wheel over xfce4-panel's tray reaches no Scroll call under openbox "
              "here; by hand, without a window manager, the panel sends Scroll(-1) a notch up");
    QString why;
    QVERIFY2(startPanel(&why), qPrintable(why));
    const QString item = startInPanel();
    QVERIFY2(!item.isEmpty(), FRun->errorOutput().constData());
    QTRY_VERIFY_WITH_TIMEOUT(panelCorner().x() >= 0, 10000);
    // Wait until the panel shows the icon: it has read the item's properties.
    QTRY_VERIFY_WITH_TIMEOUT(monitored().contains(QStringLiteral("path=/MenuBar")), 15000);
    QTest::qWait(500);

    // The wheel up a notch: one step louder; down two: one step under where it started.
    QVERIFY(clickIcon(QStringLiteral("4")));
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(21000), 10000);
    QVERIFY(clickIcon(QStringLiteral("5")));
    QVERIFY(clickIcon(QStringLiteral("5")));
    QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(FServer), pulseLevel(19000), 10000);
    // The middle button mutes, and again unmutes.
    QVERIFY(clickIcon(QStringLiteral("2")));
    QTRY_VERIFY_WITH_TIMEOUT(FServer.sinkMuted(), 10000);
    QTest::qWait(600);
    QVERIFY(clickIcon(QStringLiteral("2")));
    QTRY_VERIFY_WITH_TIMEOUT(!FServer.sinkMuted(), 10000);
    QCOMPARE(sinkVolume(FServer), pulseLevel(19000));
}

QTEST_GUILESS_MAIN(TestPanels)
#include "tst_panels.moc"
