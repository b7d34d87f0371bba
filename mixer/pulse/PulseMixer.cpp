#include "mixer/pulse/PulseMixer.h"

#include "mixer/pulse/PulseLoop.h"
#include "mixer/pulse/PulseMapping.h"

#include <QTimer>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/volume.h>

namespace {

constexpr uint32_t kDefaultSinkLine = 1;
constexpr uint32_t kVolumeControl = 1;
constexpr uint32_t kMuteControl = 2;
// Resolved by the server on every request, so a change of the default output is followed.
constexpr const char* kDefaultSink = "@DEFAULT_SINK@";

using Clock = std::chrono::steady_clock;

// The loudest channel gets the level and the balance between channels stays; a silent sink
// gets it on every channel.
pa_cvolume withLevel(pa_cvolume volume, pa_volume_t level)
{
    if (pa_cvolume_max(&volume) == PA_VOLUME_MUTED)
        pa_cvolume_set(&volume, volume.channels, level);
    else
        pa_cvolume_scale(&volume, level);
    return volume;
}

} // namespace

struct TPulseMixer::SinkState
{
    bool done = false;
    bool found = false;
    uint32_t index = 0;
    pa_cvolume volume{};
    bool muted = false;
};

void TPulseMixer::ContextDeleter::operator()(pa_context* c) const
{
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_set_subscribe_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
}

void TPulseMixer::OperationDeleter::operator()(pa_operation* o) const
{
    if (pa_operation_get_state(o) == PA_OPERATION_RUNNING)
        pa_operation_cancel(o);
    pa_operation_unref(o);
}

TPulseMixer::TPulseMixer(const QString& server)
    : FServer(server), FLoop(std::make_unique<TPulseLoop>([this] {
          // A context that failed inside the pass is freed here, outside libpulse's callbacks.
          if (FLink == Link::Down && FContext)
              dropConnection();
      })),
      FReconnectTimer(std::make_unique<QTimer>()), FConnectWatchdog(std::make_unique<QTimer>())
{
    FReconnectTimer->setSingleShot(true);
    QObject::connect(FReconnectTimer.get(), &QTimer::timeout, [this] {
        if (FOpened && FLink == Link::Down && !startConnecting())
            scheduleReconnect();
    });

    // A server that accepts the connection but never finishes the handshake (a stopped
    // process) is given up on and tried again later.
    FConnectWatchdog->setSingleShot(true);
    FConnectWatchdog->setInterval(kConnectTimeout);
    QObject::connect(FConnectWatchdog.get(), &QTimer::timeout, [this] {
        if (FLink == Link::Connecting) {
            dropConnection();
            scheduleReconnect();
        }
    });
}

TPulseMixer::~TPulseMixer()
{
    close();
}

bool TPulseMixer::startConnecting()
{
    dropConnection();
    FLastAttempt = Clock::now();
    FContext.reset(pa_context_new(FLoop->api(), "Kelvaro"));
    if (!FContext)
        return false;
    pa_context_set_state_callback(
        FContext.get(),
        [](pa_context*, void* self) { static_cast<TPulseMixer*>(self)->onStateChanged(); }, this);
    pa_context_set_subscribe_callback(
        FContext.get(),
        [](pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
            static_cast<TPulseMixer*>(self)->onServerEvent();
        },
        this);
    const QByteArray address = FServer.toUtf8();
    // The state callback may already run inside pa_context_connect.
    FLink = Link::Connecting;
    FConnectWatchdog->start();
    if (pa_context_connect(FContext.get(), FServer.isEmpty() ? nullptr : address.constData(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        FLink == Link::Down) {
        dropConnection();
        return false;
    }
    FLoop->iterate(0);
    FLoop->watchDescriptors();
    return true;
}

void TPulseMixer::dropConnection()
{
    FConnectWatchdog->stop();
    FContext.reset();
    FLink = Link::Down;
    FLoop->forgetConnection();
}

void TPulseMixer::scheduleReconnect()
{
    if (!FOpened || FReconnectTimer->isActive())
        return;
    // Not more than once a second, counted from the last attempt.
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - FLastAttempt);
    FReconnectTimer->start(since >= kReconnectInterval ? std::chrono::milliseconds(0)
                                                       : kReconnectInterval - since);
}

bool TPulseMixer::connectNow()
{
    if (FLink == Link::Ready)
        return true;
    if (FLink == Link::Down && !startConnecting())
        return false;
    const auto deadline = Clock::now() + kConnectTimeout / 2;
    while (FLink == Link::Connecting) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            dropConnection();
            break;
        }
        FLoop->iterate(static_cast<int>(left.count()));
    }
    FLoop->watchDescriptors();
    return FLink == Link::Ready;
}

void TPulseMixer::onStateChanged()
{
    if (!FContext)
        return;
    switch (pa_context_get_state(FContext.get())) {
    case PA_CONTEXT_READY: {
        FLink = Link::Ready;
        FConnectWatchdog->stop();
        // Sinks, sources and the server (a new default sink): any change is a control change.
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        OperationPtr op(pa_context_subscribe(FContext.get(), mask, nullptr, nullptr));
        if (op) // nobody waits for the acknowledgement
            pa_operation_unref(op.release());
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // Freed later, outside libpulse's callback.
        FLink = Link::Down;
        FConnectWatchdog->stop();
        scheduleReconnect();
        break;
    default:
        break;
    }
}

void TPulseMixer::onServerEvent()
{
    if (FOpened && FOnChange)
        FOnChange();
}

bool TPulseMixer::open(unsigned device, ChangeCallback onControlChange)
{
    if (device != kDevice)
        return false;
    FOnChange = std::move(onControlChange);
    FOpened = true;
    FLoop->setWatching(true);
    if (connectNow())
        return true;
    scheduleReconnect();
    return false;
}

void TPulseMixer::close()
{
    FOpened = false;
    FOnChange = nullptr;
    FReconnectTimer->stop();
    FLoop->setWatching(false);
    dropConnection();
}

uint32_t TPulseMixer::lineByComponentType(uint32_t componentType)
{
    return componentType == kComponentTypeDstSpeakers ? kDefaultSinkLine : 0;
}

uint32_t TPulseMixer::controlByType(uint32_t lineId, uint32_t controlType)
{
    if (lineId != kDefaultSinkLine)
        return 0;
    if (controlType == kControlTypeVolume)
        return kVolumeControl;
    if (controlType == kControlTypeMute)
        return kMuteControl;
    return 0;
}

bool TPulseMixer::waitFor(OperationPtr op, const bool& done)
{
    if (!op)
        return false;
    const auto deadline = Clock::now() + kOperationTimeout;
    while (!done && FLink == Link::Ready &&
           pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            // The server has stopped answering: give the connection up instead of making every
            // later operation wait as long; it is tried again in the background.
            op.reset();
            dropConnection();
            scheduleReconnect();
            FLoop->watchDescriptors();
            return false;
        }
        FLoop->iterate(static_cast<int>(left.count()));
    }
    op.reset();
    if (FLink != Link::Ready && FContext)
        dropConnection();
    FLoop->watchDescriptors();
    return done;
}

bool TPulseMixer::querySink(SinkState& state)
{
    if (FLink != Link::Ready)
        return false;
    auto callback = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto* s = static_cast<SinkState*>(user);
        if (eol == 0 && info) {
            s->found = true;
            s->index = info->index;
            s->volume = info->volume;
            s->muted = info->mute != 0;
            return;
        }
        s->done = true; // end of list, or an error such as no default sink
    };
    OperationPtr op(
        pa_context_get_sink_info_by_name(FContext.get(), kDefaultSink, callback, &state));
    return waitFor(std::move(op), state.done) && state.found;
}

bool TPulseMixer::getDetail(uint32_t controlId, uint32_t& value)
{
    if (controlId != kVolumeControl && controlId != kMuteControl)
        return false;
    SinkState sink;
    if (!querySink(sink))
        return false;
    if (controlId == kVolumeControl)
        value = fromPulseVolume(pa_cvolume_max(&sink.volume));
    else
        value = sink.muted ? 1 : 0;
    return true;
}

bool TPulseMixer::setDetail(uint32_t controlId, uint32_t value)
{
    if (FLink != Link::Ready)
        return false;
    struct Ack
    {
        bool done = false;
        bool ok = false;
    } ack;
    auto callback = [](pa_context*, int success, void* user) {
        auto* a = static_cast<Ack*>(user);
        a->ok = success != 0;
        a->done = true;
    };

    OperationPtr op;
    if (controlId == kVolumeControl) {
        SinkState sink;
        if (!querySink(sink))
            return false;
        const auto level = static_cast<uint16_t>(value & 0xFFFFu);
        // The level the sink reads as already (65535 for anything above 100%) is left as it
        // is: writing back a read neither cuts a volume above 100% nor overwrites a change
        // another program made meanwhile.
        if (fromPulseVolume(pa_cvolume_max(&sink.volume)) == level)
            return true;
        const pa_cvolume volume = withLevel(sink.volume, toPulseVolume(level));
        op.reset(pa_context_set_sink_volume_by_index(FContext.get(), sink.index, &volume, callback,
                                                     &ack));
    } else if (controlId == kMuteControl) {
        op.reset(pa_context_set_sink_mute_by_name(FContext.get(), kDefaultSink, value != 0 ? 1 : 0,
                                                  callback, &ack));
    } else {
        return false;
    }
    return waitFor(std::move(op), ack.done) && ack.ok;
}
