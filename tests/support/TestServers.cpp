// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/TestServers.h"

#include "support/TestProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a PulseAudio server, or a PipeWire graph with wireplumber and pipewire-pulse, as the tests'
// own sound server inside a temporary folder, and talks to it only through pactl. start() builds
// the folder tree once; then a routine for each kind spawns the programs, waits for their sockets
// and for "pactl info" to answer, and makes a null sink the default. A failure stops what was
// started but keeps the error. FProcesses holds the processes in start order, which serverPid(),
// stop(), kill(), pause() and resume() rely on. clientEnvironment() maps the folder to the
// variables clients read.
constexpr int kStartTimeoutMs = 10000;

// Parent folders are created first; a file that cannot be opened is silently left unwritten.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

} // namespace

TestSoundServer::TestSoundServer(Kind kind) : FKind(kind) {}

TestSoundServer::~TestSoundServer()
{
    stop();
}

bool TestSoundServer::available(Kind kind)
{
    // Both kinds need pactl, for the readiness check and for every query.
    if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        return false;
    if (kind == Kind::PulseAudio)
        return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty();
    for (const char* p : {"pipewire", "wireplumber", "pipewire-pulse"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(p)).isEmpty())
            return false;
    return true;
}

TestSoundServer::Kind TestSoundServer::kindFromEnvironment()
{
    // Any other value, unset included, gives PulseAudio.
    return qgetenv("KELVARO_TEST_SERVER") == "pipewire" ? Kind::PipeWire : Kind::PulseAudio;
}

std::unique_ptr<TestSoundServer> TestSoundServer::startForThisProcess(QString& why)
{
    const Kind kind = kindFromEnvironment();
    if (!available(kind)) {
        why = QStringLiteral("the sound server's programs are not installed");
        return nullptr;
    }
    auto server = std::make_unique<TestSoundServer>(kind);
    // A server that fails is destroyed on return, so nothing of it keeps running, and this
    // process's environment is changed only after a successful start.
    if (!server->start()) {
        why = server->errorString();
        return nullptr;
    }
    server->exportToThisProcess();
    return server;
}

QString TestSoundServer::kindName() const
{
    return FKind == Kind::PulseAudio ? QStringLiteral("pulseaudio") : QStringLiteral("pipewire");
}

QString TestSoundServer::runtimeDir() const
{
    // Empty until start() has made the folder.
    return FDir ? FDir->filePath(QStringLiteral("run")) : QString();
}

qint64 TestSoundServer::serverPid() const
{
    return FProcesses.empty() ? 0 : FProcesses.front()->processId();
}

QString TestSoundServer::address() const
{
    // pipewire-pulse puts its socket under pulse/ because spawn() sets its PULSE_RUNTIME_PATH to
    // run/pulse, while pulseaudio's path comes from server.pa; a folder /tmp/kelvaro-snd-AbC gives
    // "unix:/tmp/kelvaro-snd-AbC/run/native" for PulseAudio.
    const QString sock = FKind == Kind::PulseAudio ? runtimeDir() + QStringLiteral("/native")
                                                   : runtimeDir() + QStringLiteral("/pulse/native");
    return QStringLiteral("unix:") + sock;
}

QProcessEnvironment TestSoundServer::clientEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Before the first start there is no folder, so clients get the plain system environment.
    if (!FDir)
        return env;
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    // Clients get a runtime path of their own, apart from the servers' run/pulse.
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtimeDir() + QStringLiteral("/client"));
    // A missing bus: nothing of the user's session is reached.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + FDir->filePath(QStringLiteral("no-bus")));
    return env;
}

void TestSoundServer::exportToThisProcess() const
{
    const QProcessEnvironment env = clientEnvironment();
    // Only these four variables are copied; this process keeps its own HOME and XDG folders.
    for (const char* key :
         {"PULSE_SERVER", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "DBUS_SESSION_BUS_ADDRESS"})
        qputenv(key, env.value(QString::fromLatin1(key)).toLocal8Bit());
}

QProcess* TestSoundServer::spawn(const QString& program, const QStringList& args)
{
    QProcessEnvironment env = clientEnvironment();
    // The server programs get no PULSE_SERVER, and their HOME and XDG folders point into the
    // temporary tree, so they read the config written there and none of the user's.
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.insert(QStringLiteral("HOME"), FDir->filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), FDir->filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), FDir->filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtimeDir());
    // pipewire-pulse creates run/pulse/native here, the path address() gives for PipeWire.
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtimeDir() + QStringLiteral("/pulse"));
    // The log is named after the program's file name, so a path such as /usr/bin/pulseaudio logs
    // to pulseaudio.log.
    QProcess* p = startTestProcess(
        program, args, env, FDir->filePath(QFileInfo(program).fileName() + QStringLiteral(".log")),
        FError);
    if (!p)
        return nullptr;
    FProcesses.push_back(p);
    return p;
}

bool TestSoundServer::waitForPath(const QString& path, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired())
            return false;
        // The path is checked again every 10 ms until it exists or the deadline passes.
        QThread::msleep(10);
    }
    return true;
}

bool TestSoundServer::waitForAnswer(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // Each try gets at most 1 s, and each failed try logs a warning through pactl().
    while (pactl({QStringLiteral("info")}, 1000).isNull()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool TestSoundServer::start()
{
    // After kill() FProcesses is empty, so a later start() spawns again in the same folder.
    if (isRunning())
        return true;
    FError.clear();
    // The folder is made once and kept across stop() and kill(), which keeps the address the same.
    if (!FDir) {
        FDir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                               QStringLiteral("/kelvaro-snd-XXXXXX"));
        if (!FDir->isValid()) {
            FError = QStringLiteral("no temporary folder");
            return false;
        }
        for (const char* sub : {"run", "run/client", "home", "config", "state", "data"})
            QDir().mkpath(FDir->filePath(QString::fromLatin1(sub)));
        // The runtime folder is made accessible to its owner only, as an XDG_RUNTIME_DIR is meant
        // to be.
        QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
    }
    const bool ok = FKind == Kind::PulseAudio ? startPulseAudio() : startPipeWire();
    if (!ok) {
        // The reason is saved across stop(), so errorString() still says why start() failed.
        const QString why = FError;
        stop();
        FError = why;
    }
    return ok;
}

bool TestSoundServer::startPulseAudio()
{
    const QString script = FDir->filePath(QStringLiteral("server.pa"));
    // With -n the default script is skipped and -F loads this one: a unix socket at a known path,
    // anonymous access so clients need no cookie, and the null sink as the default.
    writeFile(script, QStringLiteral("load-module module-native-protocol-unix socket=%1/native "
                                     "auth-anonymous=1\n"
                                     "load-module module-null-sink sink_name=kelvaro_null\n"
                                     "set-default-sink kelvaro_null\n")
                          .arg(runtimeDir())
                          .toUtf8());
    // A socket left behind by a killed server is removed, so waitForPath() cannot succeed before
    // the new server is up.
    QFile::remove(runtimeDir() + QStringLiteral("/native"));
    // pulseaudio stays in the foreground so QProcess tracks it, never exits when idle, writes no
    // pid file and logs to standard error, which goes to its log file.
    if (!spawn(QStringLiteral("pulseaudio"),
               {QStringLiteral("-n"), QStringLiteral("-F"), script,
                QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                QStringLiteral("--log-target=stderr")}))
        return false;
    // A socket that exists may not accept clients yet; only "pactl info" answering proves that it
    // does.
    if (!waitForPath(runtimeDir() + QStringLiteral("/native"), kStartTimeoutMs) ||
        !waitForAnswer(kStartTimeoutMs)) {
        FError = QStringLiteral("pulseaudio did not answer");
        return false;
    }
    return true;
}

void TestSoundServer::writePipeWireConfig()
{
    // The files go under config/, which spawn() gives the programs as XDG_CONFIG_HOME.
    const QString conf = FDir->filePath(QStringLiteral("config/wireplumber"));
    // No D-Bus session: without these, wireplumber exits at once. They must sort after the
    // packaged 50-* settings and before 90-enable-all.lua, which acts on them.
    writeFile(conf + QStringLiteral("/main.lua.d/60-kelvaro-test.lua"),
              "alsa_monitor.enabled = false\n"
              "alsa_monitor.properties = alsa_monitor.properties or {}\n"
              "alsa_monitor.properties[\"alsa.reserve\"] = false\n"
              "default_access.properties = default_access.properties or {}\n"
              "default_access.properties[\"enable-flatpak-portal\"] = false\n"
              "v4l2_monitor = v4l2_monitor or {}\n"
              "v4l2_monitor.enabled = false\n"
              "libcamera_monitor = libcamera_monitor or {}\n"
              "libcamera_monitor.enabled = false\n");
    writeFile(conf + QStringLiteral("/bluetooth.lua.d/60-kelvaro-test.lua"),
              "bluez_monitor = bluez_monitor or {}\n"
              "bluez_monitor.enabled = false\n");
}

bool TestSoundServer::startPipeWire()
{
    writePipeWireConfig();
    // A stale socket is removed for the same reason as PulseAudio's.
    QFile::remove(runtimeDir() + QStringLiteral("/pipewire-0"));
    if (!spawn(QStringLiteral("pipewire"), {}))
        return false;
    // wireplumber and pipewire-pulse are started only once pipewire's socket exists, since they
    // connect to it.
    if (!waitForPath(runtimeDir() + QStringLiteral("/pipewire-0"), kStartTimeoutMs)) {
        FError = QStringLiteral("pipewire made no socket");
        return false;
    }
    if (!spawn(QStringLiteral("wireplumber"), {}) || !spawn(QStringLiteral("pipewire-pulse"), {}))
        return false;
    if (!waitForPath(runtimeDir() + QStringLiteral("/pulse/native"), kStartTimeoutMs) ||
        !waitForAnswer(kStartTimeoutMs)) {
        FError = QStringLiteral("pipewire-pulse did not answer");
        return false;
    }
    // Unlike PulseAudio, the null sink is loaded through pactl once pipewire-pulse answers.
    if (!addNullSink(QStringLiteral("kelvaro_null"))) {
        FError = QStringLiteral("could not load a null sink");
        return false;
    }
    // Wireplumber picks the default on its own time; wait until the null sink is it.
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (defaultSinkName() != QLatin1String("kelvaro_null")) {
        // The default is set again on every round, because wireplumber may choose another sink
        // after this call.
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("kelvaro_null")});
        if (deadline.hasExpired()) {
            FError = QStringLiteral("the null sink never became the default");
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

bool TestSoundServer::isRunning() const
{
    // True only when every started process is still running; one exited process makes it false,
    // and an empty list does too.
    for (QProcess* p : FProcesses)
        if (p->state() != QProcess::Running)
            return false;
    return !FProcesses.empty();
}

void TestSoundServer::stop()
{
    // The newest first: the pulse front end before the graph it talks to.
    for (auto it = FProcesses.rbegin(); it != FProcesses.rend(); ++it) {
        QProcess* p = *it;
        const qint64 pid = p->processId();
        // Each still-running process gets SIGCONT, so a paused one can act on SIGTERM, then
        // SIGKILL after 3 s without an end.
        if (pid > 0 && p->state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(pid), SIGCONT);
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            if (!p->waitForFinished(3000)) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                p->waitForFinished(3000);
            }
        }
        // Each QProcess is deleted, even one that had already exited.
        delete p;
    }
    FProcesses.clear();
}

void TestSoundServer::kill()
{
    // Every process gets SIGKILL at once, with no SIGTERM first; the folder stays for a later
    // start().
    for (QProcess* p : FProcesses) {
        if (p->processId() > 0 && p->state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
            p->waitForFinished(3000);
        }
        delete p;
    }
    FProcesses.clear();
}

void TestSoundServer::pause()
{
    // Every process of the server is frozen, not only the first.
    for (QProcess* p : FProcesses)
        if (p->processId() > 0)
            ::kill(static_cast<pid_t>(p->processId()), SIGSTOP);
}

void TestSoundServer::resume()
{
    for (QProcess* p : FProcesses)
        if (p->processId() > 0)
            ::kill(static_cast<pid_t>(p->processId()), SIGCONT);
}

QString TestSoundServer::pactl(const QStringList& args, int timeoutMs) const
{
    QString why;
    const QString out =
        runTestProgram(QStringLiteral("pactl"), args, clientEnvironment(), timeoutMs, &why);
    // A failure logs the arguments and the reason; the null string is still returned for the
    // caller to check.
    if (out.isNull())
        qWarning("pactl %s: %s", qPrintable(args.join(QLatin1Char(' '))), qPrintable(why));
    return out;
}

bool TestSoundServer::addNullSink(const QString& name)
{
    // The sink is created under the given name, and pactlOk() reports whether pactl succeeded.
    return pactlOk({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                    QStringLiteral("sink_name=") + name});
}

QString TestSoundServer::defaultSinkName() const
{
    // trimmed() drops the newline pactl prints after the name.
    return pactl({QStringLiteral("get-default-sink")}).trimmed();
}

std::vector<unsigned> TestSoundServer::sinkVolumes(const QString& sink) const
{
    // "Volume: front-left: 65536 / 100% / 0.00 dB,   front-right: 65536 / ..."
    const QString out = pactl({QStringLiteral("get-sink-volume"), sink});
    std::vector<unsigned> volumes;
    // Each "channel: raw /" pair yields one value, so "front-left: 65536 / …, front-right: 65536 /
    // …" gives {65536, 65536}; a failed pactl run gives an empty vector.
    static const QRegularExpression re(QStringLiteral("[a-z0-9-]+: (\\d+) /"));
    auto it = re.globalMatch(out);
    while (it.hasNext())
        volumes.push_back(it.next().captured(1).toUInt());
    return volumes;
}

bool TestSoundServer::sinkMuted(const QString& sink) const
{
    // Muted when pactl's output contains "yes"; a failed run reads as not muted.
    return pactl({QStringLiteral("get-sink-mute"), sink}).contains(QLatin1String("yes"));
}
