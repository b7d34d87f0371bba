// SPDX-License-Identifier: GPL-3.0-or-later
// The notification of an outside change, against a recording notification daemon on a private
// session bus, in a program without a window: the text, the hints, one notification replaced
// rather than piled up, a burst shown as one, and nothing at all when no daemon runs; the id
// shared with the next copy of the program through a file, handed back to its own daemon only.

#include "support/RecordingNotifications.h"
#include "support/RecordingRemote.h"
#include "support/TestBus.h"

#include "app/Notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QTemporaryDir>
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
    void sharedIdFileInTheRuntimeFolder_data();
    void sharedIdFileInTheRuntimeFolder();
    void copiesInTurnReplaceOne();
    void sharedIdAsLeft_data();
    void sharedIdAsLeft();
    void sharedIdOfARestartedDaemonNotHandedBack();

private:
    QDBusConnection connection();
    // The unique bus name of the daemon that has the notifications' name now.
    QString daemonName();
    static QByteArray fileBytes(const QString& path);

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

QString TestNotifier::daemonName()
{
    return connection().interface()->serviceOwner(QLatin1String(TNotifier::kService)).value();
}

QByteArray TestNotifier::fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestNotifier::sharedIdFileInTheRuntimeFolder_data()
{
    QTest::addColumn<QByteArray>("runtime");
    QTest::addColumn<QString>("file");

    QTest::newRow("runtime folder") << QByteArray("/run/user/1000")
                                    << "/run/user/1000/kelvaro/notification-id";
    QTest::newRow("none") << QByteArray() << "";
    // A relative folder would move with the working folder: none.
    QTest::newRow("relative") << QByteArray("run/user") << "";
}

void TestNotifier::sharedIdFileInTheRuntimeFolder()
{
    QFETCH(QByteArray, runtime);
    QFETCH(QString, file);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    if (runtime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
    const QString found = TNotifier::sharedIdFile();
    if (wasSet)
        qputenv("XDG_RUNTIME_DIR", saved);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(found, file);
}

void TestNotifier::copiesInTurnReplaceOne()
{
    // Three commands, each a program of its own with a notifier of its own: each replaces the
    // one before through the file, which a daemon without the hint's stacking needs.
    QTemporaryDir runtime;
    const QString file = runtime.filePath(QStringLiteral("kelvaro/notification-id"));
    for (int level : {1000, 2000, 3000}) {
        TNotifier notifier(connection(), file);
        notifier.notify(QString(), level, false);
        QVERIFY(notifier.waitForReplies(5000));
    }
    QCOMPARE(FDaemon->received.size(), 3);
    const uint first = FDaemon->received[0].id;
    QCOMPARE(FDaemon->received[0].replacesId, 0u);
    QCOMPARE(FDaemon->received[1].replacesId, first);
    QCOMPARE(FDaemon->received[2].replacesId, first);
    // The id with the daemon's name, for the next.
    QCOMPARE(fileBytes(file), QByteArray::number(first) + ' ' + daemonName().toUtf8() + '\n');
}

void TestNotifier::sharedIdAsLeft_data()
{
    QTest::addColumn<QByteArray>("left");
    // Whether the notification shown before is replaced.
    QTest::addColumn<bool>("replaced");

    // ID stands for the id the daemon gave, NAME for its unique name.
    QTest::newRow("this daemon's") << QByteArray("ID NAME\n") << true;
    QTest::newRow("no line end") << QByteArray("ID NAME") << true;
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("none shown") << QByteArray("0\n") << false;
    QTest::newRow("another daemon's") << QByteArray("ID :1.9999\n") << false;
    QTest::newRow("no name") << QByteArray("ID\n") << false;
    QTest::newRow("not a number") << QByteArray("x1 NAME\n") << false;
    QTest::newRow("negative") << QByteArray("-ID NAME\n") << false;
    QTest::newRow("more fields") << QByteArray("ID NAME 3\n") << false;
}

void TestNotifier::sharedIdAsLeft()
{
    QFETCH(QByteArray, left);
    QFETCH(bool, replaced);

    // A notification shown by another copy of the program (one without the file).
    {
        TNotifier other(connection());
        other.notify(QString(), 1000, false);
        QVERIFY(other.waitForReplies(5000));
    }
    QCOMPARE(FDaemon->received.size(), 1);
    const uint shown = FDaemon->received[0].id;

    QTemporaryDir runtime;
    const QString file = runtime.filePath(QStringLiteral("notification-id"));
    if (!left.isNull()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(left)
                      .replace("ID", QByteArray::number(shown))
                      .replace("NAME", daemonName().toUtf8()));
    }
    TNotifier notifier(connection(), file);
    notifier.notify(QString(), 2000, false);
    QVERIFY(notifier.waitForReplies(5000));
    QCOMPARE(FDaemon->received.size(), 2);
    QCOMPARE(FDaemon->received[1].replacesId, replaced ? shown : 0u);
    QCOMPARE(fileBytes(file), QByteArray::number(FDaemon->received[1].id) + ' ' +
                                  daemonName().toUtf8() + '\n');
}

void TestNotifier::sharedIdOfARestartedDaemonNotHandedBack()
{
    QTemporaryDir runtime;
    const QString file = runtime.filePath(QStringLiteral("notification-id"));
    {
        TNotifier first(connection(), file);
        first.notify(QString(), 1000, false);
        QVERIFY(first.waitForReplies(5000));
    }
    QCOMPARE(FDaemon->received.size(), 1);
    // Another daemon since, which may have given the same number to another program: the
    // next copy shows a notification of its own rather than replace that one.
    FDaemon.reset();
    init();
    TNotifier next(connection(), file);
    next.notify(QString(), 2000, false);
    QVERIFY(next.waitForReplies(5000));
    QCOMPARE(FDaemon->received.size(), 1);
    QCOMPARE(FDaemon->received[0].replacesId, 0u);
    // From then on this daemon's id is the one handed on.
    TNotifier last(connection(), file);
    last.notify(QString(), 3000, false);
    QVERIFY(last.waitForReplies(5000));
    QCOMPARE(FDaemon->received.size(), 2);
    QCOMPARE(FDaemon->received[1].replacesId, FDaemon->received[0].id);
}

QTEST_GUILESS_MAIN(TestNotifier)
#include "tst_notifier.moc"
