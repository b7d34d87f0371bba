#pragma once

#include "mixer/MixerLayer.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <map>

#include <memory>
#include <pulse/def.h>

struct pa_context;
struct pa_mainloop;
struct pa_operation;
struct pollfd;
class QSocketNotifier;
class QTimer;

// The sound server's default sink, through libpulse: PulseAudio, or PipeWire's pulse server.
//
// libpulse's own main loop runs on the UI thread. Operations wait for their reply by iterating
// it directly, with a bounded wait; between operations, QSocketNotifiers on the loop's file
// descriptors let Qt's event loop dispatch the server's change events.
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
    bool isConnected() const;

    const char* name() const override { return "pulseaudio"; }
    bool open(unsigned device, ChangeCallback onControlChange) override;
    bool notifiesChanges() const override { return true; }
    uint32_t lineByComponentType(uint32_t componentType) override;
    uint32_t controlByType(uint32_t lineId, uint32_t controlType) override;
    bool getDetail(uint32_t controlId, uint32_t& value) override;
    bool setDetail(uint32_t controlId, uint32_t value) override;
    void close() override;

    // The mapping between the 16-bit level and the server's volume; exact both ways for every
    // level, a volume above 100% reading as the maximum.
    static uint32_t toPulseVolume(uint16_t level);
    static uint16_t fromPulseVolume(uint32_t volume);

    // How long one operation may wait for the server, and how often a lost server is retried.
    static constexpr std::chrono::milliseconds kOperationTimeout{500};
    static constexpr std::chrono::milliseconds kReconnectInterval{1000};
    static constexpr std::chrono::milliseconds kConnectTimeout{2000};

private:
    struct ContextDeleter
    {
        void operator()(pa_context* c) const;
    };
    struct MainloopDeleter
    {
        void operator()(pa_mainloop* m) const;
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

    // One pass of libpulse's loop: waits at most timeoutMs (0: only what is ready).
    void iterate(int timeoutMs);
    static int pollFunc(pollfd* fds, unsigned long nfds, int timeout, void* self);
    void watchDescriptors();
    void forgetDescriptors();
    void pumpFromQt();

    static void stateCallback(pa_context* c, void* self);
    static void subscribeCallback(pa_context* c, pa_subscription_event_type_t type, uint32_t index,
                                  void* self);

    QString FServer;
    std::unique_ptr<pa_mainloop, MainloopDeleter> FLoop;
    std::unique_ptr<pa_context, ContextDeleter> FContext;
    Link FLink = Link::Down;
    bool FOpened = false;
    ChangeCallback FOnChange;
    std::chrono::steady_clock::time_point FLastAttempt{};

    // What the last poll asked for, kept so Qt can watch the same descriptors.
    struct Watched
    {
        short events = 0;
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };
    static void retire(Watched& w);
    std::map<int, Watched> FWatched;
    std::map<int, short> FPolled;
    int FPolledTimeout = -1;
    bool FIdlePump = false;
    bool FPolledThisPass = false;
    bool FInPump = false;
    std::unique_ptr<QTimer> FLoopTimer;
    std::unique_ptr<QTimer> FReconnectTimer;
    std::unique_ptr<QTimer> FConnectWatchdog;
};
