// SPDX-License-Identifier: GPL-3.0-or-later
// The notification of an outside change, against a recording notification daemon on a private
// session bus, in a program without a window: the text, the hints, one notification replaced
// rather than piled up, a burst shown as one, and nothing at all when no daemon runs.

#include "support/RecordingNotifications.h"
#include "support/RecordingRemote.h"
#include "support/TestBus.h"

#include "app/Notifier.h"

#include <QDBusConnection>
#include <QTest>

class TestNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void text_data();
    void text();
    void notificationCarriesTextAndHints();
    void nextReplacesThePrevious();
    void burstShowsTheLatestOnce();
    void noDaemonNothingShown();
    void daemonGoneAndBackStartsAfresh();

private:
    QDBusConnection connection();

    TestBus FBus;
    std::unique_ptr<RecordingNotifications> FDaemon;
    QStringList FConnections;
};

void TestNotifier::initTestCase()
{
    if (!TestBus::available())
        QSKIP("dbus-daemon is not installed");
    QVERIFY2(FBus.start(), qPrintable(FBus.errorString()));
}

void TestNotifier::init()
{
    FDaemon = std::make_unique<RecordingNotifications>(FBus.address());
    QString why;
    QVERIFY2(FDaemon->start(&why), qPrintable(why));
}

void TestNotifier::cleanup()
{
    FDaemon.reset();
    for (const QString& name : std::as_const(FConnections))
        QDBusConnection::disconnectFromBus(name);
    FConnections.clear();
}

QDBusConnection TestNotifier::connection()
{
    const QString name = QStringLiteral("notifier-%1").arg(FConnections.size());
    FConnections << name;
    return QDBusConnection::connectToBus(FBus.address(), name);
}

void TestNotifier::text_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("percent");

    QTest::newRow("profile") << "Night" << 7864 << false << u"Night \u2014 12%"_qs << 12;
    QTest::newRow("no profile") << "" << 7864 << false << "12%" << 12;
    QTest::newRow("muted") << "" << 7864 << true << "Muted" << 12;
    QTest::newRow("muted profile") << "Night" << 7864 << true << u"Night \u2014 Muted"_qs << 12;
    QTest::newRow("silent") << "" << 0 << false << "0%" << 0;
    QTest::newRow("full") << "Loud" << 65535 << false << u"Loud \u2014 100%"_qs << 100;
    // 0.5% rounds up, just under stays down.
    QTest::newRow("half a percent") << "" << 328 << false << "1%" << 1;
    QTest::newRow("under half a percent") << "" << 327 << false << "0%" << 0;
}

void TestNotifier::text()
{
    QFETCH(QString, profile);
    QFETCH(int, level);
    QFETCH(bool, muted);
    QFETCH(QString, text);
    QFETCH(int, percent);
    QCOMPARE(TNotifier::text(profile, level, muted), text);
    QCOMPARE(TNotifier::percent(level), percent);
}

void TestNotifier::notificationCarriesTextAndHints()
{
    TNotifier notifier(connection());
    RecordingRemote remote;
    remote.level = 3000;
    remote.stored = {{QStringLiteral("Night"), 3000}};
    notifier.notifyFrom(remote);
    QVERIFY(notifier.waitForReplies(5000));
    QCOMPARE(FDaemon->received.size(), 1);
    const RecordingNotifications::Notification& n = FDaemon->received[0];
    QCOMPARE(n.appName, QStringLiteral("Kelvaro"));
    QCOMPARE(n.icon, QStringLiteral("kelvaro"));
    QCOMPARE(n.summary, u"Night \u2014 5%"_qs);
    QCOMPARE(n.replacesId, 0u);
    QCOMPARE(n.hints.value(QStringLiteral("value")), QVariant(5));
    QCOMPARE(n.hints.value(QStringLiteral("x-canonical-private-synchronous")),
             QVariant(QStringLiteral("kelvaro")));
    QVERIFY(n.timeout > 0 && n.timeout <= 5000);
    // Muted: the bar is empty.
    notifier.notify(QString(), 3000, true);
    QVERIFY(notifier.waitForReplies(5000));
    QCOMPARE(FDaemon->received.size(), 2);
    QCOMPARE(FDaemon->received[1].summary, QStringLiteral("Muted"));
    QCOMPARE(FDaemon->received[1].hints.value(QStringLiteral("value")), QVariant(0));
}

void TestNotifier::nextReplacesThePrevious()
{
    TNotifier notifier(connection());
    for (int level : {1000, 2000, 3000}) {
        notifier.notify(QString(), level, false);
        QVERIFY(notifier.waitForReplies(5000));
    }
    QCOMPARE(FDaemon->received.size(), 3);
    const uint first = FDaemon->received[0].id;
    QVERIFY(first != 0);
    QCOMPARE(FDaemon->received[0].replacesId, 0u);
    QCOMPARE(FDaemon->received[1].replacesId, first);
    QCOMPARE(FDaemon->received[2].replacesId, first);
    QCOMPARE(FDaemon->received[2].id, first);
}

void TestNotifier::burstShowsTheLatestOnce()
{
    TNotifier notifier(connection());
    // Sent before the first answer is in: the later ones wait, and only the last is shown.
    for (int level = 1000; level <= 10000; level += 1000)
        notifier.notify(QString(), level, false);
    QVERIFY(notifier.busy());
    QVERIFY(notifier.waitForReplies(5000));
    QCOMPARE(FDaemon->received.size(), 2);
    QCOMPARE(FDaemon->received[0].summary, QStringLiteral("2%"));
    QCOMPARE(FDaemon->received[1].summary, QStringLiteral("15%"));
    QCOMPARE(FDaemon->received[1].replacesId, FDaemon->received[0].id);
}

void TestNotifier::noDaemonNothingShown()
{
    FDaemon.reset();
    TNotifier notifier(connection());
    notifier.notify(QStringLiteral("Night"), 3000, false);
    // The bus answers at once that nobody has the name.
    QVERIFY(notifier.waitForReplies(1000));
    QVERIFY(!notifier.busy());
}

void TestNotifier::daemonGoneAndBackStartsAfresh()
{
    TNotifier notifier(connection());
    notifier.notify(QString(), 1000, false);
    QVERIFY(notifier.waitForReplies(5000));
    QCOMPARE(FDaemon->received.size(), 1);

    FDaemon.reset();
    notifier.notify(QString(), 2000, false);
    QVERIFY(notifier.waitForReplies(5000));

    // A new daemon knows none of the old ids: the next is a new notification.
    init();
    notifier.notify(QString(), 3000, false);
    QVERIFY(notifier.waitForReplies(5000));
    QCOMPARE(FDaemon->received.size(), 1);
    QCOMPARE(FDaemon->received[0].replacesId, 0u);
    QCOMPARE(FDaemon->received[0].summary, QStringLiteral("5%"));
}

QTEST_GUILESS_MAIN(TestNotifier)
#include "tst_notifier.moc"
