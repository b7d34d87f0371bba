// SPDX-License-Identifier: GPL-3.0-or-later
// The window's object on a private session bus, over a recording remote control: each method
// reaches the window's side and answers its refusals with the interface's error, the
// properties read what the window shows and are announced with PropertiesChanged at each
// change, the introspection is the interface's XML, and only the first copy gets the name.

#include "support/RecordingRemote.h"
#include "support/TestBus.h"

#include "app/BusService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// The test names the service, object path and interface from TBusService's own constants, so a
// change to any of them still reaches the same object.
const QString kService = QString::fromLatin1(TBusService::kServiceName);
const QString kPath = QString::fromLatin1(TBusService::kObjectPath);
const QString kInterface = QString::fromLatin1(TBusService::kInterface);
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The methods and properties an introspection document gives for the interface, as
// "method Name(in types)(out types)" and "property Name type access".
QStringList membersOf(const QByteArray& xml)
{
    // Each method's argument types are joined in order, so a method with one "i" argument in and
    // none out becomes "method SetVolume(i)()". An arg with no direction counts as in. Sorting at
    // the end makes the result independent of the order of elements in the XML.
    QStringList members;
    QXmlStreamReader reader(xml);
    bool inInterface = false;
    QString method;
    QString in;
    QString out;
    while (!reader.atEnd()) {
        reader.readNext();
        const auto name = reader.name();
        // Only the interface named kInterface switches collection on. The Properties and
        // Introspectable interfaces in the same document are passed over until the next interface
        // element starts.
        if (reader.isStartElement() && name == u"interface")
            inInterface = reader.attributes().value(QLatin1String("name")) == kInterface;
        else if (reader.isEndElement() && name == u"interface")
            inInterface = false;
        if (!inInterface)
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        // Signals are not collected. An arg inside a signal is skipped because the method name is
        // empty outside a method element.
        if (reader.isStartElement() && name == u"method") {
            method = a.value(QLatin1String("name")).toString();
            in.clear();
            out.clear();
        } else if (reader.isStartElement() && name == u"arg" && !method.isEmpty()) {
            (a.value(QLatin1String("direction")) == u"out" ? out : in) +=
                a.value(QLatin1String("type")).toString();
        } else if (reader.isEndElement() && name == u"method") {
            members << QStringLiteral("method %1(%2)(%3)").arg(method, in, out);
            // Clearing the name at the end of a method keeps args of a signal that follows from
            // being added to the last method.
            method.clear();
        } else if (reader.isStartElement() && name == u"property") {
            members << QStringLiteral("property %1 %2 %3")
                           .arg(a.value(QLatin1String("name")), a.value(QLatin1String("type")),
                                a.value(QLatin1String("access")));
        }
    }
    members.sort();
    return members;
}

} // namespace

// Records the PropertiesChanged signals the client's connection receives.
class PropertiesChangedLog : public QObject
{
    Q_OBJECT

public:
    // The two lists are filled together, one entry per signal, so the same index refers to the
    // same signal in both.
    QList<QVariantMap> changes;
    QStringList interfaces;

public Q_SLOTS:
    void changed(const QString& interface, const QVariantMap& properties,
                 const QStringList& invalidated)
    {
        // Only the changed values are checked; the invalidated names are not recorded.
        Q_UNUSED(invalidated);
        interfaces << interface;
        changes << properties;
    }
};

class TestBusService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void methods_data();
    void methods();
    void listProfiles();
    void properties();
    void propertiesChangedOnEveryChange();
    void introspectionIsTheInterfaceXml();
    void secondCopyRunsWithoutTheName();
    void noBusIsNoError();

private:
    // Each call goes out over a new client connection, so a reply never depends on state left on
    // an earlier client.
    QDBusMessage call(const QString& method, const QVariantList& args = {},
                      const QString& interface = kInterface);
    QDBusConnection connection(const QString& name);

    // FConnections keeps every numbered connection name so that cleanup() can disconnect each one.
    // FConnectionCount makes the names unique, since connectToBus with a name already in use
    // returns that same connection.
    TestBus FBus;
    QStringList FConnections;
    int FConnectionCount = 0;
    std::unique_ptr<RecordingRemote> FRemote;
    std::unique_ptr<TBusService> FService;
    int FOutsideChanges = 0;
};

// ListProfiles returns a list of TProfileEntry, so both types are registered once here so that
// listProfiles() can demarshal the reply.
void TestBusService::initTestCase()
{
    if (!TestBus::available())
        QSKIP("dbus-daemon is not installed");
    QVERIFY2(FBus.start(), qPrintable(FBus.errorString()));
    qDBusRegisterMetaType<TProfileEntry>();
    qDBusRegisterMetaType<QList<TProfileEntry>>();
}

QDBusConnection TestBusService::connection(const QString& name)
{
    // The third connection asked for as "client" is named "client3".
    const QString unique = name + QString::number(++FConnectionCount);
    FConnections << unique;
    return QDBusConnection::connectToBus(FBus.address(), unique);
}

void TestBusService::init()
{
    // The expectations in the cases below rely on these values. Level 20000 is also Default's
    // stored level, and the current profile reads "Default". At 3000 it reads "Night", and at
    // 4321, which matches no stored level, it reads empty.
    FRemote = std::make_unique<RecordingRemote>();
    FRemote->level = 20000;
    FRemote->stored = {{QStringLiteral("Night"), 3000},
                       {QStringLiteral("Loud"), 60000},
                       {QStringLiteral("Default"), 20000}};
    // The service gets a connection of its own and must hold the name before any case runs.
    FService = std::make_unique<TBusService>(*FRemote, connection(QStringLiteral("service")));
    QVERIFY(FService->ownsName());
    FOutsideChanges = 0;
    // The counter is reset for each case because the table in methods() expects an exact count of
    // calls to the handler.
    FService->setOutsideChangeHandler([this] { ++FOutsideChanges; });
}

void TestBusService::cleanup()
{
    // The service is built on a reference to *FRemote and removes its listener from it when
    // destroyed, so it must go before the remote.
    FService.reset();
    FRemote.reset();
    for (const QString& name : std::as_const(FConnections))
        QDBusConnection::disconnectFromBus(name);
    FConnections.clear();
}

QDBusMessage TestBusService::call(const QString& method, const QVariantList& args,
                                  const QString& interface)
{
    // The call is addressed to the well-known name, so the bus delivers it to whichever service
    // owns the name; secondCopyRunsWithoutTheName depends on this.
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    message.setArguments(args);
    // The service answers from this thread's event loop: the wait lets it run.
    return connection(QStringLiteral("client")).call(message, QDBus::BlockWithGui, 5000);
}

// "recorded" is the one call the remote should log. An empty "error" means a plain reply is
// expected. "outsideChanges" is the expected number of handler calls.
void TestBusService::methods_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("outsideChanges");

    const QString none;
    // Only a successful recall fires the handler. A refused recall, and saves and deletes, leave
    // the count at 0.
    QTest::newRow("recall") << "RecallProfile" << QVariantList{"Night"} << "recall Night" << none
                            << 1;
    QTest::newRow("recall unknown") << "RecallProfile" << QVariantList{"Nope"} << "recall Nope"
                                    << "There is no profile named \"Nope\"" << 0;
    QTest::newRow("save") << "SaveProfile" << QVariantList{"Eve"} << "save Eve" << none << 0;
    QTest::newRow("save refused") << "SaveProfile" << QVariantList{"a=b"} << "save a=b"
                                  << "The profile name \"a=b\" cannot be saved" << 0;
    QTest::newRow("delete") << "DeleteProfile" << QVariantList{"Loud"} << "delete Loud" << none
                            << 0;
    QTest::newRow("delete unknown") << "DeleteProfile" << QVariantList{"Quiet"} << "delete Quiet"
                                    << "There is no profile named \"Quiet\"" << 0;
    QTest::newRow("volume") << "SetVolume" << QVariantList{3000} << "volume 3000" << none << 1;
    // -7 reaches the remote unchanged, the reply is a plain reply, and the handler still fires
    // once.
    QTest::newRow("volume out of range")
        << "SetVolume" << QVariantList{-7} << "volume -7" << none << 1;
    QTest::newRow("mute") << "SetMuted" << QVariantList{true} << "mute on" << none << 1;
    QTest::newRow("unmute") << "SetMuted" << QVariantList{false} << "mute off" << none << 1;
    QTest::newRow("show") << "Show" << QVariantList{} << "show" << none << 0;
}

void TestBusService::methods()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(QString, recorded);
    QFETCH(QString, error);
    QFETCH(int, outsideChanges);

    const QDBusMessage reply = call(method, args);
    // Every row expects exactly one recorded call, refused ones included. The service forwards
    // names such as "Nope" and "a=b", and the refusal comes back from the remote.
    QCOMPARE(FRemote->calls, QStringList{recorded});
    if (error.isEmpty()) {
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    } else {
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        // Every refusal carries the single error name kFailed. Only the message text differs from
        // case to case.
        QCOMPARE(reply.errorName(), QString::fromLatin1(TBusService::kFailed));
        QCOMPARE(reply.errorMessage(), error);
    }
    QCOMPARE(FOutsideChanges, outsideChanges);
}

void TestBusService::listProfiles()
{
    const QDBusMessage reply = call(QStringLiteral("ListProfiles"));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // a(si) is an array of name and level structs. The expected order is the order of the remote's
    // stored list, not sorted by name.
    QCOMPARE(reply.signature(), QStringLiteral("a(si)"));
    QList<TProfileEntry> entries;
    reply.arguments().value(0).value<QDBusArgument>() >> entries;
    QStringList seen;
    for (const TProfileEntry& e : std::as_const(entries))
        seen << e.name + u'=' + QString::number(e.level);
    QCOMPARE(seen, (QStringList{"Night=3000", "Loud=60000", "Default=20000"}));
}

void TestBusService::properties()
{
    // Mute is set on the remote directly, so Muted is read from the window's side and not from an
    // earlier call.
    FRemote->mute = true;
    auto get = [this](const QString& name) {
        const QDBusMessage reply = call(QStringLiteral("Get"), {kInterface, name}, kProperties);
        // Get wraps the value in a D-Bus variant, which is unwrapped here.
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    };
    QCOMPARE(get(QStringLiteral("Volume")), QVariant(20000));
    QCOMPARE(get(QStringLiteral("Muted")), QVariant(true));
    QCOMPARE(get(QStringLiteral("CurrentProfile")), QVariant(QStringLiteral("Default")));

    const QDBusMessage all = call(QStringLiteral("GetAll"), {kInterface}, kProperties);
    QCOMPARE(all.type(), QDBusMessage::ReplyMessage);
    QVariantMap map;
    all.arguments().value(0).value<QDBusArgument>() >> map;
    // QVariantMap keeps its keys sorted, so the three names are compared in alphabetical order.
    QCOMPARE(map.keys(), (QStringList{"CurrentProfile", "Muted", "Volume"}));

    // Read-only: a Set changes nothing.
    const QDBusMessage set = call(
        QStringLiteral("Set"),
        {kInterface, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(5))}, kProperties);
    QCOMPARE(set.type(), QDBusMessage::ErrorMessage);
    // The failed Set left the remote's level at its starting value.
    QCOMPARE(FRemote->level, 20000);
}

void TestBusService::propertiesChangedOnEveryChange()
{
    PropertiesChangedLog log;
    QDBusConnection client = connection(QStringLiteral("listener"));
    QVERIFY(client.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), &log,
                           SLOT(changed(QString, QVariantMap, QStringList))));
    // The match rule reaches the bus before the first change.
    QVERIFY(client.interface()->isServiceRegistered(kService));

    // Another program's change, seen by the window's poll.
    FRemote->change([this] { FRemote->level = 3000; });
    // The level moves to Night's stored 3000, so Volume and CurrentProfile both change and arrive
    // in one signal.
    QTRY_COMPARE_WITH_TIMEOUT(log.changes.size(), 1, 5000);
    QCOMPARE(log.interfaces.value(0), kInterface);
    QCOMPARE(log.changes[0], (QVariantMap{{"Volume", 3000}, {"CurrentProfile", "Night"}}));

    // Only what changed is in the signal.
    FRemote->change([this] { FRemote->mute = true; });
    QTRY_COMPARE_WITH_TIMEOUT(log.changes.size(), 2, 5000);
    QCOMPARE(log.changes[1], (QVariantMap{{"Muted", true}}));

    // A call from the bus.
    QCOMPARE(call(QStringLiteral("SetVolume"), {4321}).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(log.changes.size(), 3, 5000);
    // 4321 matches no stored level, so CurrentProfile is announced as an empty string.
    QCOMPARE(log.changes[2], (QVariantMap{{"Volume", 4321}, {"CurrentProfile", QString()}}));

    // Nothing changed, nothing announced.
    FRemote->change([] {});
    // Nothing arrives to wait for, so a fixed wait gives a late signal time to show up before the
    // count is checked.
    QTest::qWait(200);
    QCOMPARE(log.changes.size(), 3);

    // A service gone no longer listens.
    FService.reset();
    // Destroying the service removed the listener it had set on the remote.
    QCOMPARE(FRemote->listeners(), 0);
}

void TestBusService::introspectionIsTheInterfaceXml()
{
    const QDBusMessage reply = call(QStringLiteral("Introspect"), {},
                                    QStringLiteral("org.freedesktop.DBus.Introspectable"));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QFile file(QStringLiteral(KELVARO_SOURCE_DIR "/res/org.kelvaro.kelvaro.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList expected = membersOf(file.readAll());
    // Checking the count stops a parse that found nothing from passing, since two empty lists
    // would compare equal.
    QCOMPARE(expected.size(), 11);
    QCOMPARE(membersOf(reply.arguments().value(0).toString().toUtf8()), expected);
}

void TestBusService::secondCopyRunsWithoutTheName()
{
    RecordingRemote other;
    auto second = std::make_unique<TBusService>(other, connection(QStringLiteral("second")));
    // The first service holds the name, so the second cannot take it.
    QVERIFY(!second->ownsName());
    // The calls still reach the first copy, and the second is told of no change.
    QCOMPARE(call(QStringLiteral("SetVolume"), {1000}).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(FRemote->level, 1000);
    // The second service got none of the calls and set no listener on its own remote.
    QVERIFY(other.calls.isEmpty());
    QCOMPARE(other.listeners(), 0);
    second.reset();
    // Destroying the second copy did not release the name held by the first.
    QVERIFY(connection(QStringLiteral("probe")).interface()->isServiceRegistered(kService));

    // Once the first is gone, the name is free for the next.
    FService.reset();
    // The name is released asynchronously by the bus, so the check polls until it is gone.
    QTRY_VERIFY_WITH_TIMEOUT(
        !connection(QStringLiteral("probe")).interface()->isServiceRegistered(kService), 5000);
    TBusService third(other, connection(QStringLiteral("third")));
    QVERIFY(third.ownsName());
}

void TestBusService::noBusIsNoError()
{
    RecordingRemote other;
    {
        // A bus that is not there: the service has no name and calls nothing.
        QDBusConnection gone = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/kelvaro-test-bus"), QStringLiteral("gone"));
        QVERIFY(!gone.isConnected());
        TBusService service(other, gone);
        // With no connection there is no name, and no listener is added to the remote.
        QVERIFY(!service.ownsName());
        QCOMPARE(other.listeners(), 0);
    }
    // The named connection stays registered in Qt until it is disconnected by name, even though it
    // never connected.
    QDBusConnection::disconnectFromBus(QStringLiteral("gone"));

    // No address and no systemd user bus: no bus is looked for, so libdbus launches none.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", "/nonexistent");
    // With no address and a runtime folder that does not exist, no session bus is expected, and
    // starting on it fails without trying to launch one.
    QVERIFY(!TBusService::sessionBusExpected());
    QVERIFY(!TBusService::startOnSessionBus(other));
    // An address alone is enough for a session bus to be expected.
    qputenv("DBUS_SESSION_BUS_ADDRESS", FBus.address().toLocal8Bit());
    QVERIFY(TBusService::sessionBusExpected());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

// Without a GUI there is still an event loop, which the service needs to answer the BlockWithGui
// calls.
QTEST_GUILESS_MAIN(TestBusService)
#include "tst_busservice.moc"
