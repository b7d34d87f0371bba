/*
 * Exposes one ALSA playback element as a line with a volume control and, when the element has a
 * switch, a mute control, mapping raw volume steps through a dB-aware position to a 0..65535
 * detail. Every ALSA call runs on a Worker thread against its Device; the UI side submits jobs
 * through call(), waits at most kCallTimeoutMs, and folds the returned Status in with apply().
 * apply() updates the cached flags, rebuilds the socket notifiers on the mixer's poll descriptors
 * and fires the change callback once per counted change. A failed card is closed by
 * Device::status() and reopened by ensureOpen(), but only after probe() or open() once found an
 * element.
 */
#include "mixer/AlsaMixer.h"

#include <QSocketNotifier>

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// normalizedFromDb compares dbMin with kDbGainMute, so it has to be ALSA's own value for a muted
// floor.
static_assert(TAlsaMixer::kDbGainMute == SND_CTL_TLV_DB_GAIN_MUTE);

// alsa/error.h declares snd_lib_error_set_local outside its extern "C" block, so C++ callers
// would look for a mangled name; this binds the library's own symbol.
extern "C" snd_local_error_handler_t
    kelvaroSetLocalAlsaErrorHandler(snd_local_error_handler_t) __asm__("snd_lib_error_set_local");

namespace {

// Top of the detail range: position 1.0 is 65535, and 0.5 becomes lround(32767.5) = 32768.
constexpr uint32_t kMaxDetail = 65535;

// Lets a unique_ptr close the mixer, so each early return in Device::open frees a half-set-up
// mixer.
struct MixerCloser
{
    void operator()(snd_mixer_t* mixer) const { snd_mixer_close(mixer); }
};
using MixerPtr = std::unique_ptr<snd_mixer_t, MixerCloser>;

// ALSA reports its failures on stderr; here they are expected (no card, a card that went away,
// a reopen attempt every second) and answered by the return codes.
void quietAlsa(const char*, int, const char*, int, const char*, va_list) {}

// Channel ids in ascending order; read and write rely on this order to pair each raw value with
// its channel.
std::vector<snd_mixer_selem_channel_id_t> playbackChannels(snd_mixer_elem_t* elem)
{
    std::vector<snd_mixer_selem_channel_id_t> channels;
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(c);
        if (snd_mixer_selem_has_playback_channel(elem, id))
            channels.push_back(id);
    }
    return channels;
}

// dB mapping is used only when the dB range is non-empty and the lowest raw step converts to dB;
// otherwise positions are linear in raw steps. dbOfRaw keeps elem, so it is valid only while that
// element lives, and a failed conversion yields dbMin.
TAlsaMixer::VolumeScale scaleOf(snd_mixer_elem_t* elem)
{
    TAlsaMixer::VolumeScale scale;
    snd_mixer_selem_get_playback_volume_range(elem, &scale.rawMin, &scale.rawMax);
    long dbMin = 0, dbMax = 0, probe = 0;
    if (snd_mixer_selem_get_playback_dB_range(elem, &dbMin, &dbMax) == 0 && dbMin < dbMax &&
        snd_mixer_selem_ask_playback_vol_dB(elem, scale.rawMin, &probe) == 0) {
        scale.hasDb = true;
        scale.dbMin = dbMin;
        scale.dbMax = dbMax;
        scale.dbOfRaw = [elem, dbMin](long raw) {
            long db = dbMin;
            snd_mixer_selem_ask_playback_vol_dB(elem, raw, &db);
            return db;
        };
    }
    return scale;
}

} // namespace

// --- The mapping ---------------------------------------------------------------------------

double TAlsaMixer::normalizedFromDb(long db, long dbMin, long dbMax)
{
    if (dbMax <= dbMin)
        return 0.0;
    double n;
    // ALSA gives dB in hundredths. Narrow ranges map linearly in dB; wider ones use 10^(dB/60),
    // the cube root of the amplitude ratio, so a value 60.00 dB below the top (-6000) gives 0.1.
    if (dbMax - dbMin <= kMaxLinearDbRange) {
        n = static_cast<double>(db - dbMin) / static_cast<double>(dbMax - dbMin);
    } else {
        n = std::pow(10.0, static_cast<double>(db - dbMax) / 6000.0);
        // Lifts a real floor to 0: with dbMin = dbMax - 6000 the bottom is 0.1, so dbMin maps to 0
        // and dbMax to 1. A muted floor needs no lift.
        if (dbMin != kDbGainMute) {
            const double bottom = std::pow(10.0, static_cast<double>(dbMin - dbMax) / 6000.0);
            n = (n - bottom) / (1.0 - bottom);
        }
    }
    return std::clamp(n, 0.0, 1.0);
}

double TAlsaMixer::normalizedFromRaw(const VolumeScale& scale, long raw)
{
    if (scale.rawMax <= scale.rawMin)
        return 0.0;
    // With dB, the position follows the curve above; without, raw 25 on a 0..100 scale gives 0.25.
    raw = std::clamp(raw, scale.rawMin, scale.rawMax);
    if (scale.hasDb && scale.dbOfRaw)
        return normalizedFromDb(scale.dbOfRaw(raw), scale.dbMin, scale.dbMax);
    return static_cast<double>(raw - scale.rawMin) /
           static_cast<double>(scale.rawMax - scale.rawMin);
}

long TAlsaMixer::rawFromNormalized(const VolumeScale& scale, double normalized)
{
    if (scale.rawMax <= scale.rawMin)
        return scale.rawMin;
    normalized = std::clamp(normalized, 0.0, 1.0);
    // The scale rises with the raw step: find the first step at or above the target, then
    // take whichever of it and the one below is nearer.
    long lo = scale.rawMin, hi = scale.rawMax;
    while (lo < hi) {
        const long mid = lo + (hi - lo) / 2;
        if (normalizedFromRaw(scale, mid) < normalized)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo > scale.rawMin &&
        normalized - normalizedFromRaw(scale, lo - 1) < normalizedFromRaw(scale, lo) - normalized)
        return lo - 1;
    return lo;
}

uint32_t TAlsaMixer::detailFromNormalized(double normalized)
{
    // Out-of-range positions are clamped first, so the cast never sees a negative or an overflow.
    return static_cast<uint32_t>(std::lround(std::clamp(normalized, 0.0, 1.0) * kMaxDetail));
}

double TAlsaMixer::normalizedFromDetail(uint32_t detail)
{
    // Details above 65535 read as 1.0.
    return static_cast<double>(std::min(detail, kMaxDetail)) / kMaxDetail;
}

// The loudest channel is the element's level, so an unbalanced pair still reads at its louder
// side.
uint32_t TAlsaMixer::levelOfChannels(const VolumeScale& scale, const std::vector<long>& raw)
{
    double loudest = 0.0;
    for (long r : raw)
        loudest = std::max(loudest, normalizedFromRaw(scale, r));
    return detailFromNormalized(loudest);
}

// The loudest channel goes to the target and the others keep their ratio to it: positions 0.8 and
// 0.4 set to 0.5 become 0.5 and 0.25. When every channel is silent, all of them go to the target,
// so no balance survives.
std::vector<long> TAlsaMixer::scaledChannels(const VolumeScale& scale, const std::vector<long>& raw,
                                            uint32_t level)
{
    const double target = normalizedFromDetail(level);
    std::vector<double> positions;
    double loudest = 0.0;
    for (long r : raw) {
        positions.push_back(normalizedFromRaw(scale, r));
        loudest = std::max(loudest, positions.back());
    }
    const long atTarget = rawFromNormalized(scale, target);
    std::vector<long> result;
    for (double p : positions) {
        if (loudest <= 0.0 || p >= loudest)
            result.push_back(atTarget);
        else
            result.push_back(rawFromNormalized(scale, target * p / loudest));
    }
    return result;
}

int TAlsaMixer::chooseElement(const std::vector<ElementInfo>& elements)
{
    // Preferred names in this order, the first match by index; else the first element with
    // playback volume; -1 when none has any.
    for (const char* preferred : {"Master", "PCM", "Speaker", "Headphone"})
        for (size_t i = 0; i < elements.size(); ++i)
            if (elements[i].hasPlaybackVolume && elements[i].name == preferred)
                return static_cast<int>(i);
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].hasPlaybackVolume)
            return static_cast<int>(i);
    return -1;
}

// --- Worker side: everything that touches ALSA ----------------------------------------------

// What the UI side learns from each finished call.
struct TAlsaMixer::Status
{
    bool open = false;
    bool hasElement = false;
    bool hasSwitch = false;
    bool lost = false; // the card failed during the call and has been closed
    std::string element;
    // The mixer's poll descriptors, which the UI side watches with socket notifiers.
    std::vector<pollfd> descriptors;
    // Value changes since the previous status; each one becomes one call of the change callback.
    unsigned changes = 0;
};

// The open mixer; touched on the worker thread only.
struct TAlsaMixer::Device
{
    MixerPtr mixer;
    // Points into mixer, so it is cleared whenever the mixer is closed.
    snd_mixer_elem_t* elem = nullptr;
    unsigned changes = 0;
    // Set by any failing ALSA call or removal of the element; status() then closes the mixer.
    bool failed = false;

    // Runs from snd_mixer_handle_events for each followed element. REMOVE is compared whole before
    // the bit test because in ALSA it has every bit set, VALUE included.
    static int onElemEvent(snd_mixer_elem_t* elem, unsigned int mask)
    {
        auto* self = static_cast<Device*>(snd_mixer_elem_get_callback_private(elem));
        // An element whose private pointer is not set has not been followed and is ignored.
        if (!self)
            return 0;
        if (mask == SND_CTL_EVENT_MASK_REMOVE) {
            if (elem == self->elem) {
                // The element is gone, and with it most likely the card.
                self->elem = nullptr;
                self->failed = true;
                ++self->changes;
            }
            return 0;
        }
        if (mask & SND_CTL_EVENT_MASK_VALUE)
            ++self->changes;
        return 0;
    }

    // Elements that appear after the load are followed too, so their value changes are counted.
    static int onMixerEvent(snd_mixer_t* mixer, unsigned int mask, snd_mixer_elem_t* elem)
    {
        auto* self = static_cast<Device*>(snd_mixer_get_callback_private(mixer));
        if (self && elem && (mask & SND_CTL_EVENT_MASK_ADD))
            self->follow(elem);
        return 0;
    }

    void follow(snd_mixer_elem_t* e)
    {
        snd_mixer_elem_set_callback(e, &Device::onElemEvent);
        // The private pointer is this Device, which lives inside the worker's Shared and never
        // moves.
        snd_mixer_elem_set_callback_private(e, this);
    }

    void closeMixer()
    {
        elem = nullptr;
        mixer.reset();
    }

    // Any failure returns with the mixer closed and failed cleared, so status() reports it closed
    // without a loss. The mixer can stay open with no chosen element when none has playback
    // volume.
    void open(const std::string& card)
    {
        closeMixer();
        failed = false;
        snd_mixer_t* raw = nullptr;
        if (snd_mixer_open(&raw, 0) < 0)
            return;
        MixerPtr m(raw);
        if (snd_mixer_attach(m.get(), card.c_str()) < 0 ||
            snd_mixer_selem_register(m.get(), nullptr, nullptr) < 0 || snd_mixer_load(m.get()) < 0)
            return;

        std::vector<ElementInfo> infos;
        std::vector<snd_mixer_elem_t*> elems;
        // Names and volume flags are gathered first because chooseElement works on plain infos,
        // and its index picks the handle.
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(m.get()); e; e = snd_mixer_elem_next(e)) {
            elems.push_back(e);
            infos.push_back(
                {snd_mixer_selem_get_name(e), snd_mixer_selem_has_playback_volume(e) != 0});
        }
        mixer = std::move(m);
        for (snd_mixer_elem_t* e : elems)
            follow(e);
        snd_mixer_set_callback(mixer.get(), &Device::onMixerEvent);
        snd_mixer_set_callback_private(mixer.get(), this);
        const int chosen = chooseElement(infos);
        elem = chosen >= 0 ? elems[static_cast<size_t>(chosen)] : nullptr;
    }

    // Takes in what the card has reported since the last call.
    void handleEvents()
    {
        // Dispatches to onElemEvent and onMixerEvent, which may clear elem and set failed.
        if (mixer && snd_mixer_handle_events(mixer.get()) < 0)
            failed = true;
    }

    // After the card's descriptors reported something: an error or hang-up means it is gone.
    void handleActivity()
    {
        if (!mixer)
            return;
        const int count = snd_mixer_poll_descriptors_count(mixer.get());
        if (count > 0) {
            std::vector<pollfd> fds(static_cast<size_t>(count));
            const int n =
                snd_mixer_poll_descriptors(mixer.get(), fds.data(), static_cast<unsigned>(count));
            // A zero timeout only refreshes revents; ALSA then translates them, since its
            // descriptors need not map one to one onto events.
            if (n > 0 && ::poll(fds.data(), static_cast<nfds_t>(n), 0) >= 0) {
                unsigned short revents = 0;
                if (snd_mixer_poll_descriptors_revents(mixer.get(), fds.data(),
                                                       static_cast<unsigned>(n), &revents) < 0 ||
                    (revents & (POLLERR | POLLHUP | POLLNVAL))) {
                    failed = true;
                    return;
                }
            }
        }
        handleEvents();
    }

    std::optional<uint32_t> readVolume()
    {
        handleEvents();
        if (failed || !elem)
            return std::nullopt;
        // Read fresh each call, so dbOfRaw refers to the current elem.
        const VolumeScale scale = scaleOf(elem);
        std::vector<long> raw;
        for (auto c : playbackChannels(elem)) {
            long v = 0;
            if (snd_mixer_selem_get_playback_volume(elem, c, &v) < 0)
                return std::nullopt;
            raw.push_back(v);
        }
        // nullopt also covers an element with no playback channel.
        if (raw.empty())
            return std::nullopt;
        return levelOfChannels(scale, raw);
    }

    bool writeVolume(uint32_t level)
    {
        handleEvents();
        if (failed || !elem)
            return false;
        const VolumeScale scale = scaleOf(elem);
        const auto channels = playbackChannels(elem);
        std::vector<long> raw;
        for (auto c : channels) {
            long v = 0;
            if (snd_mixer_selem_get_playback_volume(elem, c, &v) < 0)
                return false;
            raw.push_back(v);
        }
        if (raw.empty())
            return false;
        // wanted[i] belongs to channels[i] and raw[i].
        const std::vector<long> wanted = scaledChannels(scale, raw, level);
        // A joined element takes one value for all channels, the first wanted one.
        if (snd_mixer_selem_has_playback_volume_joined(elem)) {
            if (snd_mixer_selem_set_playback_volume_all(elem, wanted.front()) < 0)
                failed = true;
            return !failed;
        }
        // Only channels whose value changes are written; the loop stops at the first failure.
        for (size_t i = 0; i < channels.size() && !failed; ++i)
            if (wanted[i] != raw[i] &&
                snd_mixer_selem_set_playback_volume(elem, channels[i], wanted[i]) < 0)
                failed = true;
        return !failed;
    }

    // 1 when the switch is off on every channel.
    std::optional<uint32_t> readMute()
    {
        handleEvents();
        if (failed || !elem || !snd_mixer_selem_has_playback_switch(elem))
            return std::nullopt;
        bool anyOn = false, anyRead = false;
        for (auto c : playbackChannels(elem)) {
            int on = 0;
            if (snd_mixer_selem_get_playback_switch(elem, c, &on) < 0)
                return std::nullopt;
            anyRead = true;
            anyOn = anyOn || on != 0;
        }
        if (!anyRead)
            return std::nullopt;
        // A single channel that is on makes the element read as unmuted.
        return anyOn ? 0u : 1u;
    }

    bool writeMute(bool mute)
    {
        handleEvents();
        if (failed || !elem || !snd_mixer_selem_has_playback_switch(elem))
            return false;
        // Switch 0 means muted, so mute writes 0 to every channel.
        if (snd_mixer_selem_set_playback_switch_all(elem, mute ? 0 : 1) < 0)
            failed = true;
        return !failed;
    }

    // Reports the state and, when the card failed, closes it.
    Status status()
    {
        Status s;
        s.changes = changes;
        // Reset on each status, so every change is reported once.
        changes = 0;
        if (failed && mixer) {
            // closeMixer clears mixer, so a loss is reported only in the first status after the
            // failure.
            closeMixer();
            s.lost = true;
        }
        s.open = mixer != nullptr;
        if (!mixer)
            return s;
        s.hasElement = elem != nullptr;
        if (elem) {
            s.hasSwitch = snd_mixer_selem_has_playback_switch(elem) != 0;
            s.element = snd_mixer_selem_get_name(elem);
        }
        const int count = snd_mixer_poll_descriptors_count(mixer.get());
        if (count > 0) {
            s.descriptors.resize(static_cast<size_t>(count));
            const int n = snd_mixer_poll_descriptors(mixer.get(), s.descriptors.data(),
                                                     static_cast<unsigned>(count));
            // A negative result leaves the list empty.
            s.descriptors.resize(static_cast<size_t>(std::max(n, 0)));
        }
        return s;
    }
};

// One thread that makes the ALSA calls, one at a time, for a caller that waits a bounded
// time. A call that overran keeps the thread busy; calls made meanwhile are refused. The
// thread outlives this object if it is stuck when the object goes, and then closes the mixer
// itself once the call returns.
class TAlsaMixer::Worker
{
public:
    using Job = std::function<void(Device&)>;

    Worker() : FShared(std::make_shared<Shared>())
    {
        // The thread holds its own shared_ptr, so Shared, with the Device inside it, outlives a
        // detached Worker.
        FThread = std::thread([s = FShared] { loop(*s); });
    }

    ~Worker()
    {
        std::unique_lock lock(FShared->mutex);
        FShared->stop = true;
        FShared->wake.notify_all();
        // Waits up to kCallTimeoutMs for the loop to finish; a thread still inside a job is
        // detached and closes the mixer itself afterwards.
        const bool finished = FShared->done.wait_for(
            lock, std::chrono::milliseconds(kCallTimeoutMs), [this] { return FShared->finished; });
        lock.unlock();
        if (finished)
            FThread.join();
        else
            FThread.detach();
    }

    // Runs the job on the worker; false when it is still busy or the job overran.
    bool run(Job job)
    {
        std::unique_lock lock(FShared->mutex);
        // Refused while a job that overran is still running, or after the loop has ended.
        if (FShared->busy || FShared->finished)
            return false;
        FShared->busy = true;
        FShared->job = std::move(job);
        FShared->wake.notify_all();
        // On a timeout busy stays true, so later calls are refused until the job returns.
        return FShared->done.wait_for(lock, std::chrono::milliseconds(kCallTimeoutMs),
                                      [this] { return !FShared->busy; });
    }

    // Runs a job whose result the caller needs: the result lives with the job, so an overrun
    // job writes into its own copy, not into the caller's frame.
    template <typename R> std::optional<R> call(std::function<R(Device&)> fn)
    {
        // Shared with the job, so a job that overruns still writes into memory that lives.
        auto box = std::make_shared<std::optional<R>>();
        if (!run([box, fn = std::move(fn)](Device& d) { *box = fn(d); }))
            return std::nullopt;
        return std::move(*box);
    }

private:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable done;
        Job job;
        bool busy = false;
        bool stop = false;
        bool finished = false;
        Device device;
    };

    static void loop(Shared& s)
    {
        // Set on this thread, where every ALSA call is made.
        kelvaroSetLocalAlsaErrorHandler(&quietAlsa);
        std::unique_lock lock(s.mutex);
        for (;;) {
            s.wake.wait(lock, [&] { return s.job || s.stop; });
            if (s.job) {
                Job job = std::move(s.job);
                s.job = nullptr;
                // The job runs unlocked so the caller's timed wait can end and other calls can
                // find busy set.
                lock.unlock();
                job(s.device);
                lock.lock();
                s.busy = false;
                s.done.notify_all();
                continue;
            }
            break;
        }
        lock.unlock();
        // Closed outside the lock, since closing may take as long as any ALSA call.
        s.device.closeMixer();
        lock.lock();
        s.finished = true;
        s.done.notify_all();
    }

    std::shared_ptr<Shared> FShared;
    std::thread FThread;
};

// --- UI side --------------------------------------------------------------------------------

TAlsaMixer::TAlsaMixer(const char* card)
    : FCard(card ? card : "default"), FWorker(std::make_unique<Worker>())
{
}

TAlsaMixer::~TAlsaMixer()
{
    close();
}

bool TAlsaMixer::runOpen()
{
    // Stamped before the call, so an attempt that times out still counts toward the reopen
    // interval.
    FLastOpenAttempt = std::chrono::steady_clock::now();
    const std::string card = FCard;
    // The card is copied into the job, which may outlive this object.
    const auto status = FWorker->call<Status>([card](Device& d) {
        d.open(card);
        return d.status();
    });
    if (!status)
        return false;
    apply(*status);
    // Only an open that found an element permits later reopens through ensureOpen.
    if (FHasElement)
        FEverUsable = true;
    return FDeviceOpen && FHasElement;
}

bool TAlsaMixer::probe()
{
    // Opens once; until close() clears FProbed, later calls return the cached flags.
    if (!FProbed) {
        FProbed = true;
        runOpen();
    }
    return FDeviceOpen && FHasElement;
}

bool TAlsaMixer::open(unsigned device, ChangeCallback onControlChange)
{
    if (device != kDevice)
        return false;
    // Stored before the probe, so changes reported by the first open already reach the callback.
    FOnChange = std::move(onControlChange);
    if (!probe())
        return false;
    // Set only after the probe, whose apply therefore does not watch; the status call below starts
    // the watch.
    FOpened = true;
    const auto status = FWorker->call<Status>([](Device& d) { return d.status(); });
    if (!status)
        return false;
    apply(*status);
    return FDeviceOpen && FHasElement;
}

// Reopens a card that went away, not more than once every kReopenIntervalMs.
bool TAlsaMixer::ensureOpen()
{
    if (FDeviceOpen)
        return true;
    if (!FEverUsable)
        return false;
    // A card that failed is tried again only kReopenIntervalMs after the previous attempt.
    if (std::chrono::steady_clock::now() - FLastOpenAttempt <
        std::chrono::milliseconds(kReopenIntervalMs))
        return false;
    return runOpen();
}

// Takes in the worker's view after a finished call: the element, a loss of the card, the
// descriptors to watch and the changes to report.
void TAlsaMixer::apply(const Status& status)
{
    FDeviceOpen = status.open;
    // A closed card keeps the last element once usable; only a card never usable has its flags
    // cleared.
    if (status.open) {
        FHasElement = status.hasElement;
        FHasSwitch = status.hasSwitch;
        FElementName = status.element;
    } else if (!FEverUsable) {
        FHasElement = FHasSwitch = false;
        FElementName.clear();
    }
    // While the card is away the element last seen stands for it, so that the ids stay valid
    // and an operation on them can reopen it.
    if (!status.open)
        stopWatching();
    else if (FOpened)
        watch(status);
    // Re-enables notifiers that onActivity disabled; when watch() rebuilt them, the flag is
    // already clear.
    resumeWatching();
    // Last, since the callback may call back into this object.
    if (FOnChange)
        for (unsigned i = 0; i < status.changes; ++i)
            FOnChange();
}

void TAlsaMixer::watch(const Status& status)
{
    // Watch the descriptors unless these are the ones already watched.
    std::vector<std::pair<int, QSocketNotifier::Type>> wanted;
    // One notifier per descriptor and event, in this order, so the comparison below can go by
    // index.
    for (const pollfd& p : status.descriptors) {
        if (p.events & POLLIN)
            wanted.emplace_back(p.fd, QSocketNotifier::Read);
        if (p.events & POLLOUT)
            wanted.emplace_back(p.fd, QSocketNotifier::Write);
        if (p.events & POLLPRI)
            wanted.emplace_back(p.fd, QSocketNotifier::Exception);
    }
    bool same = wanted.size() == FNotifiers.size();
    for (size_t i = 0; same && i < wanted.size(); ++i)
        same =
            FNotifiers[i]->socket() == wanted[i].first && FNotifiers[i]->type() == wanted[i].second;
    if (same)
        return;
    stopWatching();
    for (const auto& [fd, type] : wanted) {
        // No parent: they belong to FNotifiers and are freed only by stopWatching.
        auto* n = new QSocketNotifier(fd, type);
        QObject::connect(n, &QSocketNotifier::activated, n, [this] { onActivity(); });
        FNotifiers.push_back(n);
    }
    FWatchSuspended = false;
}

void TAlsaMixer::stopWatching()
{
    // deleteLater: this may run inside one of these notifiers' own signal.
    for (QSocketNotifier* n : FNotifiers) {
        // Disabled and disconnected at once, so a pending activation cannot reach this object
        // before the deferred delete.
        n->setEnabled(false);
        QObject::disconnect(n, nullptr, nullptr, nullptr);
        n->deleteLater();
    }
    FNotifiers.clear();
    FWatchSuspended = false;
}

void TAlsaMixer::resumeWatching()
{
    if (!FWatchSuspended)
        return;
    FWatchSuspended = false;
    for (QSocketNotifier* n : FNotifiers)
        n->setEnabled(true);
}

void TAlsaMixer::onActivity()
{
    // The descriptors stay readable until the events are taken in; while the worker is at it
    // (or stuck) they would fire on and on.
    for (QSocketNotifier* n : FNotifiers)
        n->setEnabled(false);
    FWatchSuspended = true;
    const auto status = FWorker->call<Status>([](Device& d) {
        d.handleActivity();
        return d.status();
    });
    if (status)
        apply(*status);
}

uint32_t TAlsaMixer::lineByComponentType(uint32_t componentType)
{
    // Only the speakers destination has a line, and only once an element is known.
    if (componentType != kComponentTypeDstSpeakers)
        return 0;
    return FHasElement ? kLineId : 0;
}

uint32_t TAlsaMixer::controlByType(uint32_t lineId, uint32_t controlType)
{
    if (lineId != kLineId || !FHasElement)
        return 0;
    if (controlType == kControlTypeVolume)
        return kVolumeControlId;
    // The mute control exists only for an element with a playback switch.
    if (controlType == kControlTypeMute && FHasSwitch)
        return kMuteControlId;
    return 0;
}

bool TAlsaMixer::getDetail(uint32_t controlId, uint32_t& value)
{
    if ((controlId != kVolumeControlId && controlId != kMuteControlId) || !ensureOpen())
        return false;
    const bool mute = controlId == kMuteControlId;
    struct Result
    {
        std::optional<uint32_t> value;
        Status status;
    };
    // The status is taken in the same job, so a failure during the read is applied right away.
    const auto result = FWorker->call<Result>([mute](Device& d) {
        Result r;
        r.value = mute ? d.readMute() : d.readVolume();
        r.status = d.status();
        return r;
    });
    if (!result)
        return false;
    apply(result->status);
    if (!result->value)
        return false;
    value = *result->value;
    return true;
}

bool TAlsaMixer::setDetail(uint32_t controlId, uint32_t value)
{
    if ((controlId != kVolumeControlId && controlId != kMuteControlId) || !ensureOpen())
        return false;
    const bool mute = controlId == kMuteControlId;
    // Volume is capped at 65535; mute goes by whether the raw value is non-zero.
    const uint32_t level = std::min(value, kMaxDetail);
    struct Result
    {
        bool ok = false;
        Status status;
    };
    const auto result = FWorker->call<Result>([mute, level, value](Device& d) {
        Result r;
        r.ok = mute ? d.writeMute(value != 0) : d.writeVolume(level);
        r.status = d.status();
        return r;
    });
    if (!result)
        return false;
    apply(result->status);
    return result->ok;
}

void TAlsaMixer::close()
{
    stopWatching();
    FOnChange = nullptr;
    FOpened = false;
    // Cleared so that the next probe() opens the card again.
    FProbed = false;
    FEverUsable = false;
    FHasElement = false;
    FHasSwitch = false;
    FElementName.clear();
    // The closing job is not waited on for a result and is refused when the worker is still busy.
    if (FDeviceOpen)
        FWorker->run([](Device& d) { d.closeMixer(); });
    FDeviceOpen = false;
}
