// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader meets in the real program: Kelvaro under Xvfb on a private session bus
// with its own accessibility bus (at-spi-bus-launcher), its tree read through AT-SPI by
// atspi_tree.py. The main window is a frame whose children come in the Tab key's order, the
// number box answers a screen reader's text queries as the caret moves (at the end of the text
// too, where Qt's own interface never returned) and tells its whole selection, the version
// label's action opens the menu, and the About dialog's link is a focusable link, its image has
// a name and its description holds its texts. Skipped when AT-SPI cannot start here.

#include "KelvaroRun.h"

#include "support/TestDisplay.h"
#include "support/TestProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <iterator>
#include <memory>
#include <sys/types.h>

namespace {

const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// Debian's own Python, which python3-gi serves (one earlier on PATH may lack it).
QString systemPython()
{
    const QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    return python.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("python3")) : python;
}

// The ids of a process's children, from /proc, so that what the bus launcher starts (the
// accessibility bus, the registry) is ended by its id too.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> kids;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read after its ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid)
            kids << id;
    }
    return kids;
}

QStringList namesOf(const QJsonArray& nodes, bool focusableOnly)
{
    QStringList names;
    for (const QJsonValue& node : nodes)
        if (!focusableOnly || node[QLatin1String("focusable")].toBool())
            names << node[QLatin1String("name")].toString();
    return names;
}

} // namespace

class TestAtspi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void screenReaderTree();

private:
    void endBuses();

    TestDisplay FDisplay;
    QTemporaryDir FDir;
    QProcessEnvironment FEnv;
    QProcess* FSessionBus = nullptr;
    QProcess* FLauncher = nullptr;
    QList<qint64> FLaunched;
};

void TestAtspi::initTestCase()
{
    if (!TestDisplay::available(true))
        QSKIP("Xvfb, openbox, xdotool, xwininfo or xprop is missing");
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString python = systemPython();
    if (daemon.isEmpty() || python.isEmpty() || !QFileInfo(kLauncher).isExecutable())
        QSKIP("AT-SPI cannot start here: dbus-daemon, python3 or at-spi-bus-launcher "
              "(at-spi2-core) is missing");
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"),
                         QStringLiteral("import gi; gi.require_version('Atspi', '2.0'); "
                                        "from gi.repository import Atspi")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        QSKIP("AT-SPI cannot be read here: python3-gi or gir1.2-atspi-2.0 is missing");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    if (!FDisplay.start(true))
        QFAIL(qPrintable(FDisplay.errorString()));

    // A private session bus, and a runtime folder of this test's own for the accessibility
    // bus's socket.
    QVERIFY(FDir.isValid());
    const QString runtime = FDir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner));
    const QString address =
        QStringLiteral("unix:path=") + FDir.filePath(QStringLiteral("session-bus"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
    FEnv = FDisplay.environment(env);

    QString why;
    const QString log = FDir.filePath(QStringLiteral("buses.log"));
    FSessionBus = startTestProcess(daemon,
                                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                    QStringLiteral("--address=") + address},
                                   FEnv, log, why);
    if (!FSessionBus)
        QSKIP(qPrintable(QStringLiteral("AT-SPI cannot start here: ") + why));
    const bool busUp = QTest::qWaitFor(
        [this] { return QFile::exists(FDir.filePath(QStringLiteral("session-bus"))); }, 5000);
    if (!busUp)
        QSKIP("AT-SPI cannot start here: the private session bus did not come up");
    FLauncher =
        startTestProcess(kLauncher, {QStringLiteral("--launch-immediately")}, FEnv, log, why);
    if (!FLauncher)
        QSKIP(qPrintable(QStringLiteral("AT-SPI cannot start here: ") + why));
    // The launcher's own bus and what that bus starts, kept to be ended by their ids.
    const bool launched = QTest::qWaitFor(
        [this] {
            FLaunched = childrenOf(FLauncher->processId());
            return !FLaunched.isEmpty();
        },
        5000);
    if (!launched)
        QSKIP("AT-SPI cannot start here: at-spi-bus-launcher started no accessibility bus");
}

void TestAtspi::endBuses()
{
    if (!FLauncher && !FSessionBus)
        return;
    // The registry is a child of the accessibility bus, which is the launcher's.
    QList<qint64> all = FLaunched;
    for (qint64 pid : FLaunched)
        all += childrenOf(pid);
    if (FLauncher)
        endTestProcess(FLauncher);
    for (qint64 pid : all)
        ::kill(pid_t(pid), SIGTERM);
    if (FSessionBus)
        endTestProcess(FSessionBus);
    delete FLauncher;
    delete FSessionBus;
    FLauncher = FSessionBus = nullptr;
}

void TestAtspi::cleanupTestCase()
{
    endBuses();
}

void TestAtspi::screenReaderTree()
{
    KelvaroRun run(FDisplay, QStringLiteral(KELVARO_BINARY));
    QProcessEnvironment env = FEnv;
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // No sound server: the window stands in with none; the tree is the same.
    env.insert(QStringLiteral("PULSE_SERVER"), FDir.filePath(QStringLiteral("no-server")));
    QVERIFY(run.startToMainWindow(env));

    QProcess reader;
    reader.setProcessEnvironment(FEnv);
    reader.start(systemPython(), {QStringLiteral(KELVARO_SOURCE_DIR "/tests/e2e/atspi_tree.py"),
                                  QString::number(run.pid())});
    QVERIFY(reader.waitForStarted(5000));
    if (!reader.waitForFinished(60000))
        reader.kill();
    reader.waitForFinished(5000);
    const QByteArray errors = reader.readAllStandardError();
    if (reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 2)
        QSKIP(qPrintable(QStringLiteral("AT-SPI cannot be read here: ") +
                         QString::fromLocal8Bit(errors)));
    QCOMPARE(reader.exitCode(), 0);
    const QByteArray output = reader.readAllStandardOutput();
    qInfo("%s", output.constData());
    const QJsonObject tree = QJsonDocument::fromJson(output).object();
    QVERIFY2(!tree.isEmpty(), errors.constData());

    // A frame, not a filler.
    QCOMPARE(tree[QLatin1String("window")][QLatin1String("role")].toString(),
             QStringLiteral("frame"));

    // The focusable children in tree order are the order the Tab key went round in (from the
    // slider, where the focus starts, back to it).
    const QJsonArray children = tree[QLatin1String("children")].toArray();
    const QStringList focusable = namesOf(children, true);
    QVERIFY(focusable.size() >= 6);
    QStringList visits;
    for (const QJsonValue& v : tree[QLatin1String("tabOrder")].toArray())
        visits << v.toString();
    QCOMPARE(visits.size(), focusable.size() + 1);
    QCOMPARE(visits.first(), visits.last());
    const qsizetype start = focusable.indexOf(visits.first());
    QVERIFY2(start >= 0, qPrintable(visits.first()));
    const QStringList rotated = focusable.mid(start) + focusable.mid(0, start);
    QCOMPARE(visits.mid(0, visits.size() - 1), rotated);

    // Alt+V selected the whole number: all five digits are the selection.
    const QJsonObject selection = tree[QLatin1String("numberBoxSelection")].toObject();
    QCOMPARE(selection[QLatin1String("count")].toInt(), 1);
    QCOMPARE(selection[QLatin1String("start")].toInt(), 0);
    QCOMPARE(selection[QLatin1String("end")].toInt(), 5);
    QCOMPARE(selection[QLatin1String("text")].toString(), QStringLiteral("65535"));

    // Every query answered after every key, the word where the caret is the whole number: at
    // its end too.
    struct Step
    {
        const char* key;
        int caret;
        const char* text;
    };
    const Step expected[] = {{"End", 5, "65535"},        {"ctrl+Left", 0, "65535"},
                             {"ctrl+Right", 5, "65535"}, {"Left", 4, "65535"},
                             {"BackSpace", 3, "6555"},   {"ctrl+Right", 4, "6555"}};
    const QJsonArray steps = tree[QLatin1String("numberBox")].toArray();
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QJsonObject step = steps.at(i).toObject();
        const QByteArray where = QJsonDocument(step).toJson(QJsonDocument::Compact);
        for (auto it = step.begin(); it != step.end(); ++it) {
            const QString error = it.value()[QLatin1String("error")].toString();
            // GetStringAtOffset is one Qt's bridge does not offer: a refusal is an answer.
            const bool refused = it.key() == QLatin1String("string word") && !error.isEmpty() &&
                                 !error.contains(QLatin1String("imeout")) &&
                                 !error.contains(QLatin1String("reply"));
            QVERIFY2(error.isEmpty() || refused, where.constData());
        }
        if (i >= qsizetype(std::size(expected)))
            continue;
        QCOMPARE(step[QLatin1String("key")].toString(), QLatin1String(expected[i].key));
        QVERIFY2(step[QLatin1String("caret")].toInt() == expected[i].caret, where.constData());
        QCOMPARE(step[QLatin1String("text")].toString(), QLatin1String(expected[i].text));
        const QJsonObject word = step[QLatin1String("at wordStart")].toObject();
        QVERIFY2(word[QLatin1String("text")].toString() == QLatin1String(expected[i].text),
                 where.constData());
        QCOMPARE(word[QLatin1String("start")].toInt(), 0);
        QCOMPARE(word[QLatin1String("end")].toInt(), int(qstrlen(expected[i].text)));
        QVERIFY2(step[QLatin1String("at sentenceStart")][QLatin1String("text")].toString() ==
                     QLatin1String(expected[i].text),
                 where.constData());
    }
    QCOMPARE(steps.size(), qsizetype(std::size(expected)));
    QCOMPARE(tree[QLatin1String("numberBoxAfter")].toString(), QStringLiteral("Volume level"));

    // The version label's action opened the menu, with its three commands.
    QVERIFY(tree[QLatin1String("menuOpened")].toBool());
    const QStringList items = namesOf(tree[QLatin1String("menu")].toArray(), false);
    QVERIFY2(items.filter(QStringLiteral("About")).size() == 1, qPrintable(items.join(u',')));

    // The About dialog: a dialog, its link a focusable link with a press action, its image
    // named.
    QCOMPARE(tree[QLatin1String("dialog")][QLatin1String("role")].toString(),
             QStringLiteral("dialog"));
    bool link = false;
    bool namedImage = false;
    for (const QJsonValue& node : tree[QLatin1String("dialogChildren")].toArray()) {
        const QString role = node[QLatin1String("role")].toString();
        if (role == QLatin1String("link")) {
            link = node[QLatin1String("focusable")].toBool() &&
                   node[QLatin1String("actions")].toArray().contains(QStringLiteral("Press")) &&
                   node[QLatin1String("name")].toString().startsWith(QLatin1String("https://"));
        }
        if (role == QLatin1String("image") || role == QLatin1String("icon"))
            namedImage = !node[QLatin1String("name")].toString().isEmpty();
    }
    QVERIFY(link);
    QVERIFY(namedImage);
    // Its name, version and notice, which a screen reader would otherwise take for OK's
    // labels, in its description.
    const QString description =
        tree[QLatin1String("dialog")][QLatin1String("description")].toString();
    for (const char* text : {"Kelvaro", "Version 1.00", "2026 Kelvaro team"})
        QVERIFY2(description.contains(QLatin1String(text)), qPrintable(description));
    run.end();
}

QTEST_GUILESS_MAIN(TestAtspi)
#include "tst_atspi.moc"
