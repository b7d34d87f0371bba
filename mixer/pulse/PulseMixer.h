// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/LastRead.h"
#include "mixer/MixerLayer.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

struct pa_context;
struct pa_operation;
struct pa_sink_info;
class QTimer;
class TPulseLoop;
struct TPulseLibrary;

// The sound server's default sink, through libpulse: PulseAudio, or PipeWire's pulse server.
//
// libpulse's main loop (TPulseLoop) runs on the UI thread. Operations wait for their reply by
// iterating it, with a bounded wait; between operations Qt's event loop dispatches the
// server's change events.
//
// The default sink's channel volumes and mute are kept as the server last reported them: a
// sink or server event (a change, a new default sink, a sink removed) or a new connection
// starts a read of the sink at once, and reads and writes first dispatch what has arrived and
// wait for such a read when one is due. So a read sends nothing while nothing changes: a
// server that stopped answering changed nothing, and its last state stands until the
// connection is lost (reads then fail) or a write to it gives up and drops it. A write is one
// request at most; the write-back of what was just read is none (TLastRead).
//
// libpulse is loaded when the first backend is made (TPulseLibrary); where it cannot be, the
// backend is a server that never answers.
class TPulseMixer final : public TMixerLayer
{
public:
    // server: a libpulse server address; empty means the default (PULSE_SERVER, the session's).
    explicit TPulseMixer(const QString& server = {});
    ~TPulseMixer() override;
    TPulseMixer(const TPulseMixer&) = delete;
    TPulseMixer& operator=(const TPulseMixer&) = delete;

    // Connects now and waits (bounded) until the server answers; true when it does.
    bool connectNow();

    const char* name() const override { return "pulseaudio"; }
    bool open(unsigned device, ChangeCallback onControlChange) override;
    bool notifiesChanges() const override { return true; }
    uint32_t lineByComponentType(uint32_t componentType) override;
    uint32_t controlByType(uint32_t lineId, uint32_t controlType) override;
    bool getDetail(uint32_t controlId, uint32_t& value) override;
    bool setDetail(uint32_t controlId, uint32_t value) override;
    // The server's own conversion (pa_sw_volume_to_dB) of the level getDetail reads.
    std::optional<double> volumeDb(uint32_t controlId) override;
    void close() override;
    Output currentOutput() override;

    // How long one operation may wait for the server, and how often a lost server is retried.
    static constexpr std::chrono::milliseconds kOperationTimeout{500};
    static constexpr std::chrono::milliseconds kReconnectInterval{1000};
    static constexpr std::chrono::milliseconds kConnectTimeout{2000};

private:
    struct ContextDeleter
    {
        const TPulseLibrary* pa = nullptr;
        void operator()(pa_context* c) const;
    };
    struct OperationDeleter
    {
        const TPulseLibrary* pa = nullptr;
        void operator()(pa_operation* o) const;
    };
    using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;
    struct SinkState;
    using SinkStatePtr = std::unique_ptr<SinkState>;

    enum class Link
    {
        Down,
        Connecting,
        Ready
    };

    OperationPtr operation(pa_operation* o) const;
    bool startConnecting();
    void dropConnection();
    void scheduleReconnect();
    void onStateChanged();
    void onServerEvent(unsigned eventType);
    bool sinkReadRunning() const;
    void startSinkRead();
    void onSinkInfo(const pa_sink_info* info, int eol);
    bool currentSink();
    void logSink(const SinkState& before);
    bool pumpUntil(const std::function<bool()>& finished);
    void giveUp(const char* why);
    void afterWait();
    bool waitFor(OperationPtr op, const bool& done);

    QString FServer;
    // Null when libpulse could not be loaded; otherwise there for the life of the process.
    const TPulseLibrary* FPa;
    // Before the context: the context is freed first.
    std::unique_ptr<TPulseLoop> FLoop;
    std::unique_ptr<pa_context, ContextDeleter> FContext;
    Link FLink = Link::Down;
    bool FOpened = false;
    ChangeCallback FOnChange;
    std::chrono::steady_clock::time_point FLastAttempt{};
    std::unique_ptr<QTimer> FReconnectTimer;
    std::unique_ptr<QTimer> FConnectWatchdog;
    // The default sink as the last completed read left it (and this program's writes since),
    // and the one that collects the read in flight.
    SinkStatePtr FSink;
    SinkStatePtr FReading;
    // After the context in the declaration, so that it is freed before it.
    OperationPtr FSinkRead;
    // Counts sink and server events and connections; a read sent after the count was n gives
    // the state as of every event up to n. FSinkAt: what FSink holds, 0 for nothing.
    uint64_t FEvents = 1;
    uint64_t FReadingAt = 0;
    uint64_t FSinkAt = 0;
    TLastRead FLastRead;
    // For the log: a connection made and not yet announced (with the sink its first read
    // finds), whether one was ever made, why the last one ended and when, and whether that
    // outage's give-up has been told.
    bool FAnnounce = false;
    bool FEverConnected = false;
    QByteArray FLostWhy;
    std::chrono::steady_clock::time_point FLostAt{};
    bool FGiveUpTold = false;
    // The channels' balance that writes keep (see PulseMixer.cpp).
    struct Balance;
    std::unique_ptr<Balance> FBalance;
};
