// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class QProcess;

// A sound server of the tests' own, in a private runtime folder with a null sink as its
// default; never the user's server. Every process it starts is ended by its id when the
// server is stopped or destroyed (and by the kernel should the test itself die).
class TestSoundServer
{
public:
    enum class Kind
    {
        PulseAudio,
        PipeWire
    };

    explicit TestSoundServer(Kind kind = Kind::PulseAudio);
    ~TestSoundServer();
    TestSoundServer(const TestSoundServer&) = delete;
    TestSoundServer& operator=(const TestSoundServer&) = delete;

    // Starts the server and waits (bounded) until it answers and has its null sink.
    // Returns false with errorString() set when it could not be started.
    bool start();
    void stop();
    bool isRunning() const;
    QString errorString() const { return FError; }

    // Ends every process of the server at once with SIGKILL, as a crash would; start() starts
    // it again at the same address.
    void kill();
    // Freezes and thaws the server process (SIGSTOP / SIGCONT).
    void pause();
    void resume();

    Kind kind() const { return FKind; }
    QString kindName() const;
    // The server's own process (pipewire's, under PipeWire); 0 while it is not running.
    qint64 serverPid() const;
    // "unix:/…/native": the address libpulse clients are given.
    QString address() const;
    // The environment a client of this server runs in (PULSE_SERVER and runtime folders).
    QProcessEnvironment clientEnvironment() const;
    // Also points this process's own libpulse clients at the server.
    void exportToThisProcess() const;

    // Runs pactl against the server; returns its standard output, or a null string on failure.
    QString pactl(const QStringList& args, int timeoutMs = 5000) const;
    bool pactlOk(const QStringList& args) const { return !pactl(args).isNull(); }

    // Adds another null sink; returns false when the server refused.
    bool addNullSink(const QString& name);
    QString defaultSinkName() const;
    // Raw per-channel volumes of a sink ("@DEFAULT_SINK@" by default), empty on failure.
    std::vector<unsigned> sinkVolumes(const QString& sink = QStringLiteral("@DEFAULT_SINK@")) const;
    bool sinkMuted(const QString& sink = QStringLiteral("@DEFAULT_SINK@")) const;

    QString runtimeDir() const;

    // Whether the programs for this kind of server are installed.
    static bool available(Kind kind);
    // The kind KELVARO_TEST_SERVER names ("pipewire"), PulseAudio otherwise: one test runs
    // against either server.
    static Kind kindFromEnvironment();
    // A server of that kind, started and exported to this process; null, with why set, when
    // it could not be.
    static std::unique_ptr<TestSoundServer> startForThisProcess(QString& why);

private:
    bool startPulseAudio();
    bool startPipeWire();
    QProcess* spawn(const QString& program, const QStringList& args);
    bool waitForPath(const QString& path, int timeoutMs) const;
    bool waitForAnswer(int timeoutMs) const;
    void writePipeWireConfig();

    Kind FKind;
    std::unique_ptr<QTemporaryDir> FDir;
    std::vector<QProcess*> FProcesses;
    QString FError;
};
