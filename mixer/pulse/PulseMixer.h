#pragma once

#include "mixer/MixerLayer.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

struct pa_context;
struct pa_operation;
class QTimer;
class TPulseLoop;

// The sound server's default sink, through libpulse: PulseAudio, or PipeWire's pulse server.
//
// libpulse's main loop (TPulseLoop) runs on the UI thread. Operations wait for their reply by
// iterating it, with a bounded wait; between operations Qt's event loop dispatches the
// server's change events.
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
    void close() override;

    // How long one operation may wait for the server, and how often a lost server is retried.
    static constexpr std::chrono::milliseconds kOperationTimeout{500};
    static constexpr std::chrono::milliseconds kReconnectInterval{1000};
    static constexpr std::chrono::milliseconds kConnectTimeout{2000};

private:
    struct ContextDeleter
    {
        void operator()(pa_context* c) const;
    };
    struct OperationDeleter
    {
        void operator()(pa_operation* o) const;
    };
    using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;
    struct SinkState;

    enum class Link
    {
        Down,
        Connecting,
        Ready
    };

    bool startConnecting();
    void dropConnection();
    void scheduleReconnect();
    void onStateChanged();
    void onServerEvent();
    bool querySink(SinkState& state);
    bool waitFor(OperationPtr op, const bool& done);

    QString FServer;
    // Before the context: the context is freed first.
    std::unique_ptr<TPulseLoop> FLoop;
    std::unique_ptr<pa_context, ContextDeleter> FContext;
    Link FLink = Link::Down;
    bool FOpened = false;
    ChangeCallback FOnChange;
    std::chrono::steady_clock::time_point FLastAttempt{};
    std::unique_ptr<QTimer> FReconnectTimer;
    std::unique_ptr<QTimer> FConnectWatchdog;
};
