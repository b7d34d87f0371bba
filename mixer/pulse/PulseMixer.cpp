// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/pulse/PulseMixer.h"

#include "mixer/MixerLog.h"
#include "mixer/pulse/PulseLibrary.h"
#include "mixer/pulse/PulseLoop.h"
#include "mixer/pulse/PulseMapping.h"

#include <QTimer>

namespace {

constexpr uint32_t kDefaultSinkLine = 1;
constexpr uint32_t kVolumeControl = 1;
constexpr uint32_t kMuteControl = 2;
// Resolved by the server on every request, so a change of the default output is followed.
constexpr const char* kDefaultSink = "@DEFAULT_SINK@";

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point then)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count();
}

// The loudest channel gets the level and the balance between channels stays; a silent sink
// gets it on every channel.
pa_cvolume withLevel(const TPulseLibrary& pa, pa_cvolume volume, pa_volume_t level)
{
    if (pa.cvolumeMax(&volume) == PA_VOLUME_MUTED)
        pa.cvolumeSet(&volume, volume.channels, level);
    else
        pa.cvolumeScale(&volume, level);
    return volume;
}

} // namespace

// The channels' balance that writes keep: the sink's volume as the server or another program
// last set it. This program's own writes leave it alone, so that passing through a low level
// (typing 10000 writes 1, 10, 100, ... on the way) does not round the quieter channels to 0
// for good: each write scales the balance, not the last write.
struct TPulseMixer::Balance
{
    pa_cvolume volume{};
    uint32_t sink = PA_INVALID_INDEX;

    // A completed read of the sink, after the state before it (the last read, or this
    // program's write since): unless it shows that same state, it is the balance from now on.
    // A read finds no write of ours in flight, since a write first waits for the reads due.
    void read(const TPulseLibrary& pa, uint32_t index, const pa_cvolume& now,
              const SinkState& before);

    // The channels for a new level on the sink whose reading is now.
    pa_cvolume forLevel(const TPulseLibrary& pa, uint32_t index, const pa_cvolume& now,
                        pa_volume_t level) const
    {
        const bool known = index == sink && volume.channels == now.channels;
        return withLevel(pa, known ? volume : now, level);
    }
};

struct TPulseMixer::SinkState
{
    bool found = false; // false: the server has no default sink
    uint32_t index = 0;
    pa_cvolume volume{};
    bool muted = false;
    QByteArray name;
    // The output as the guard names it: the sink's description, its active port and that
    // port's description (empty for a sink without ports).
    QByteArray description;
    QByteArray port;
    QByteArray portDescription;
};

void TPulseMixer::Balance::read(const TPulseLibrary& pa, uint32_t index, const pa_cvolume& now,
                                const SinkState& before)
{
    const bool same =
        before.found && before.index == index && pa.cvolumeEqual(&now, &before.volume);
    if (!same || index != sink || volume.channels != now.channels) {
        volume = now;
        sink = index;
    }
}

void TPulseMixer::ContextDeleter::operator()(pa_context* c) const
{
    pa->contextSetStateCallback(c, nullptr, nullptr);
    pa->contextSetSubscribeCallback(c, nullptr, nullptr);
    pa->contextDisconnect(c);
    pa->contextUnref(c);
}

void TPulseMixer::OperationDeleter::operator()(pa_operation* o) const
{
    if (pa->operationGetState(o) == PA_OPERATION_RUNNING)
        pa->operationCancel(o);
    pa->operationUnref(o);
}

TPulseMixer::OperationPtr TPulseMixer::operation(pa_operation* o) const
{
    return OperationPtr(o, OperationDeleter{FPa});
}

TPulseMixer::TPulseMixer(const QString& server)
    : FServer(server), FPa(TPulseLibrary::load()),
      FLoop(std::make_unique<TPulseLoop>(FPa,
                                         [this] {
                                             // A context that failed inside the pass is freed
                                             // here, outside libpulse's callbacks.
                                             if (FLink == Link::Down && FContext)
                                                 dropConnection();
                                         })),
      FContext(nullptr, ContextDeleter{FPa}), FReconnectTimer(std::make_unique<QTimer>()),
      FConnectWatchdog(std::make_unique<QTimer>()), FSink(std::make_unique<SinkState>()),
      FReading(std::make_unique<SinkState>()), FSinkRead(operation(nullptr)),
      FBalance(std::make_unique<Balance>())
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
            if (!FGiveUpTold)
                qCInfo(mixerLog,
                       "the sound server took the connection but did not finish it "
                       "within %lld ms: given up, tried again every second",
                       static_cast<long long>(kConnectTimeout.count()));
            FGiveUpTold = true;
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
    // Without libpulse nothing answers, as a server that is not there.
    if (!FPa)
        return false;
    FContext.reset(FPa->contextNew(FLoop->api(), "Kelvaro"));
    if (!FContext)
        return false;
    FPa->contextSetStateCallback(
        FContext.get(),
        [](pa_context*, void* self) { static_cast<TPulseMixer*>(self)->onStateChanged(); }, this);
    FPa->contextSetSubscribeCallback(
        FContext.get(),
        [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
            static_cast<TPulseMixer*>(self)->onServerEvent(type);
        },
        this);
    const QByteArray address = FServer.toUtf8();
    // The state callback may already run inside pa_context_connect.
    FLink = Link::Connecting;
    FConnectWatchdog->start();
    if (FPa->contextConnect(FContext.get(), FServer.isEmpty() ? nullptr : address.constData(),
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
    FSinkRead.reset(); // cancelled: its callback is not called
    FContext.reset();
    // What the next connection finds is read afresh.
    ++FEvents;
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
    switch (FPa->contextGetState(FContext.get())) {
    case PA_CONTEXT_READY: {
        FLink = Link::Ready;
        FConnectWatchdog->stop();
        FAnnounce = true; // with the default sink, once its first read is in
        // Sinks, sources and the server (a new default sink): any change is a control change.
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        OperationPtr op = operation(FPa->contextSubscribe(FContext.get(), mask, nullptr, nullptr));
        if (op) // nobody waits for the acknowledgement
            FPa->operationUnref(op.release());
        // Requests are answered in order: every change after this read reports an event.
        ++FEvents;
        startSinkRead();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // Told with the reconnection, so that a restart of the server is one line.
        if (FLink == Link::Ready) {
            FLostWhy = FPa->strError(FPa->contextErrno(FContext.get()));
            FLostAt = Clock::now();
        }
        // Freed later, outside libpulse's callback.
        FLink = Link::Down;
        FConnectWatchdog->stop();
        scheduleReconnect();
        break;
    default:
        break;
    }
}

void TPulseMixer::onServerEvent(unsigned eventType)
{
    // A change of a sink, a sink added or removed, or the server's (a new default sink): the
    // default sink is read again now, so that the next poll finds its reply there already.
    const unsigned facility = eventType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        ++FEvents;
        startSinkRead();
    }
    if (FOpened && FOnChange)
        FOnChange();
}

bool TPulseMixer::sinkReadRunning() const
{
    return FSinkRead && FPa->operationGetState(FSinkRead.get()) == PA_OPERATION_RUNNING;
}

void TPulseMixer::startSinkRead()
{
    // One read at a time; one that an event overtook starts the next when it ends.
    if (FLink != Link::Ready || sinkReadRunning())
        return;
    FSinkRead.reset();
    *FReading = {};
    FReadingAt = FEvents;
    FSinkRead.reset(FPa->contextGetSinkInfoByName(
        FContext.get(), kDefaultSink,
        [](pa_context*, const pa_sink_info* info, int eol, void* self) {
            static_cast<TPulseMixer*>(self)->onSinkInfo(info, eol);
        },
        this));
}

void TPulseMixer::onSinkInfo(const pa_sink_info* info, int eol)
{
    if (eol == 0 && info) {
        FReading->found = true;
        FReading->index = info->index;
        FReading->volume = info->volume;
        FReading->muted = info->mute != 0;
        FReading->name = info->name;
        FReading->description = info->description;
        if (info->active_port) {
            FReading->port = info->active_port->name;
            FReading->portDescription = info->active_port->description;
        }
        return;
    }
    // The end of the list, or an error such as no default sink. libpulse holds the operation
    // through its callback: only this reference is let go, nothing is cancelled.
    std::swap(FSink, FReading);
    FSinkAt = FReadingAt;
    if (FSink->found)
        FBalance->read(*FPa, FSink->index, FSink->volume, *FReading);
    logSink(*FReading);
    FPa->operationUnref(FSinkRead.release());
    if (FSinkAt != FEvents)
        startSinkRead();
}

// The connection made (announced with the sink it found), or the default sink changed.
void TPulseMixer::logSink(const SinkState& before)
{
    const QByteArray sink = FSink->found
                                ? FSink->name + " (#" + QByteArray::number(FSink->index) + ')'
                                : QByteArrayLiteral("none");
    if (FAnnounce) {
        FAnnounce = false;
        FGiveUpTold = false;
        const char* server = FContext ? FPa->contextGetServer(FContext.get()) : nullptr;
        if (!FEverConnected)
            qCInfo(mixerLog, "connected to the sound server %s; default sink %s",
                   server ? server : "?", sink.constData());
        else
            qCInfo(mixerLog,
                   "reconnected to the sound server %s, %lld ms after the connection ended "
                   "(%s); default sink %s",
                   server ? server : "?", msSince(FLostAt), FLostWhy.constData(), sink.constData());
        FEverConnected = true;
    } else if (FSink->found != before.found || FSink->index != before.index) {
        qCInfo(mixerLog, "default sink now %s", sink.constData());
    }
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

bool TPulseMixer::pumpUntil(const std::function<bool()>& finished)
{
    const auto deadline = Clock::now() + kOperationTimeout;
    while (!finished() && FLink == Link::Ready) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        FLoop->iterate(static_cast<int>(left.count()));
    }
    return true;
}

void TPulseMixer::giveUp(const char* why)
{
    // The server has stopped answering: give the connection up instead of making every later
    // operation wait as long; it is tried again in the background.
    if (!FGiveUpTold)
        qCInfo(mixerLog, "the sound server did not answer %s within %lld ms: connection given up",
               why, static_cast<long long>(kOperationTimeout.count()));
    FGiveUpTold = true;
    FLostWhy = QByteArrayLiteral("given up");
    FLostAt = Clock::now();
    dropConnection();
    scheduleReconnect();
    FLoop->watchDescriptors();
}

void TPulseMixer::afterWait()
{
    // A context that failed during the wait is freed here, outside libpulse's callbacks.
    if (FLink != Link::Ready && FContext)
        dropConnection();
    FLoop->watchDescriptors();
}

bool TPulseMixer::waitFor(OperationPtr op, const bool& done)
{
    if (!op)
        return false;
    if (!pumpUntil(
            [&] { return done || FPa->operationGetState(op.get()) != PA_OPERATION_RUNNING; })) {
        op.reset();
        giveUp("a write");
        return false;
    }
    op.reset();
    afterWait();
    return done;
}

// Brings FSink up to every event that has arrived, waiting (bounded) for the read they started;
// asks nothing when none has.
bool TPulseMixer::currentSink()
{
    if (FLink != Link::Ready)
        return false;
    if (!FLoop->dispatchArrived())
        ++FEvents; // something may be left unread: read the sink
    afterWait();
    if (FLink != Link::Ready)
        return false;
    const uint64_t events = FEvents;
    const auto current = [&] { return FSinkAt >= events; };
    if (current())
        return true;
    startSinkRead();
    if (!pumpUntil([&] { return current() || !sinkReadRunning(); })) {
        giveUp("a read of the sink");
        return false;
    }
    afterWait();
    return FLink == Link::Ready && current();
}

bool TPulseMixer::getDetail(uint32_t controlId, uint32_t& value)
{
    FLastRead.forget();
    if (controlId != kVolumeControl && controlId != kMuteControl)
        return false;
    // The state as the events and replies so far left it: nothing is asked while nothing has
    // changed.
    if (!currentSink() || !FSink->found)
        return false;
    if (controlId == kVolumeControl)
        value = fromPulseVolume(FPa->cvolumeMax(&FSink->volume));
    else
        value = FSink->muted ? 1 : 0;
    FLastRead.read(controlId, value);
    return true;
}

std::optional<double> TPulseMixer::volumeDb(uint32_t controlId)
{
    if (controlId != kVolumeControl || !currentSink() || !FSink->found)
        return std::nullopt;
    return FPa->swVolumeToDb(FPa->cvolumeMax(&FSink->volume));
}

bool TPulseMixer::setDetail(uint32_t controlId, uint32_t value)
{
    const bool mute = controlId == kMuteControl;
    if (controlId != kVolumeControl && !mute)
        return false;
    const uint16_t level = levelToWrite(value);
    // The read just made, written back: the sink shows it still, or shows a newer state (or
    // is another sink) that it must not replace.
    if (FLastRead.isWriteBack(controlId, mute ? value : level))
        return true;
    if (FLink != Link::Ready || !currentSink() || !FSink->found)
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

    const uint32_t index = FSink->index;
    const bool muted = value != 0;
    pa_cvolume channels{};
    OperationPtr op = operation(nullptr);
    if (mute) {
        op.reset(
            FPa->contextSetSinkMuteByName(FContext.get(), kDefaultSink, muted, callback, &ack));
    } else {
        // The level the sink reads as already (the top for anything above 100%) is left as it
        // is: a volume above 100% is not cut.
        if (fromPulseVolume(FPa->cvolumeMax(&FSink->volume)) == level)
            return true;
        channels = FBalance->forLevel(*FPa, index, FSink->volume, toPulseVolume(level));
        op.reset(
            FPa->contextSetSinkVolumeByIndex(FContext.get(), index, &channels, callback, &ack));
    }
    const char* what = mute ? "mute" : "volume";
    if (!op) {
        qCInfo(mixerLog, "the %s write was not sent: %s", what,
               FPa->strError(FPa->contextErrno(FContext.get())));
        return false;
    }
    if (!waitFor(std::move(op), ack.done))
        return false;
    if (!ack.ok) {
        qCInfo(mixerLog, "the sound server refused the %s write of %u on sink %s: %s", what,
               mute ? unsigned(value != 0) : unsigned(level), FSink->name.constData(),
               FContext ? FPa->strError(FPa->contextErrno(FContext.get())) : "connection lost");
        return false;
    }
    // Until the event of this write brings the server's own reading, a read gives what was
    // written (and the balance takes that reading for this program's own).
    if (FSink->found && FSink->index == index) {
        if (mute)
            FSink->muted = muted;
        else
            FSink->volume = channels;
    }
    return true;
}

TMixerLayer::Output TPulseMixer::currentOutput()
{
    // As a read of the volume: what the events so far left, with no request while nothing
    // changed. A port change arrives as a change event of the sink.
    if (!currentSink() || !FSink->found)
        return {};
    return {FSink->name.toStdString(), FSink->description.toStdString(),
            FSink->port.toStdString(), FSink->portDescription.toStdString()};
}
