// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/alsa/AlsaDevice.h"

#include "mixer/alsa/AlsaLibrary.h"
#include "mixer/alsa/AlsaMapping.h"

#include <algorithm>
#include <utility>

// TAlsaMapping's mute gain must equal ALSA's, because dB figures from ALSA reach the mapping
// unchanged through dbOfRaw.
static_assert(TAlsaMapping::kDbGainMute == SND_CTL_TLV_DB_GAIN_MUTE);

namespace {

// The library of the device whose worker this thread is, for the mixer's callbacks, which
// learn their device only through it. A worker's device is the only one that calls ALSA on its
// thread and holds the library while it may.
thread_local const TAlsaLibrary* tThreadsLibrary = nullptr;

// Discards every message. open() installs it through snd_lib_error_set_local, which covers only
// the calling thread.
void quietAlsa(const char*, int, const char*, int, const char*, va_list) {}

// Lists the channels the element has, in channel-id order from 0 through SND_MIXER_SCHN_LAST
// inclusive. writeVolume relies on this order matching the raw volumes and the wanted values index
// by index.
std::vector<snd_mixer_selem_channel_id_t> playbackChannels(const TAlsaLibrary& alsa,
                                                           snd_mixer_elem_t* elem)
{
    std::vector<snd_mixer_selem_channel_id_t> channels;
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(c);
        if (alsa.selemHasPlaybackChannel(elem, id))
            channels.push_back(id);
    }
    return channels;
}

// The raw volume of each of the channels; nothing when a read fails or there is no channel.
std::optional<std::vector<long>>
playbackVolumes(const TAlsaLibrary& alsa, snd_mixer_elem_t* elem,
                const std::vector<snd_mixer_selem_channel_id_t>& channels)
{
    std::vector<long> raw;
    for (auto c : channels) {
        long v = 0;
        if (alsa.selemGetPlaybackVolume(elem, c, &v) < 0)
            return std::nullopt;
        raw.push_back(v);
    }
    if (raw.empty())
        return std::nullopt;
    return raw;
}

// The raw range is always taken. dB figures are added only when ALSA gives a non-empty dB range
// and can answer for the lowest raw value. dbOfRaw asks ALSA afresh on each use and gives dbMin
// when that asking fails, since db starts there and the call's result is ignored.
TAlsaMapping scaleOf(const TAlsaLibrary& alsa, snd_mixer_elem_t* elem)
{
    TAlsaMapping scale;
    alsa.selemGetPlaybackVolumeRange(elem, &scale.rawMin, &scale.rawMax);
    long dbMin = 0, dbMax = 0, probe = 0;
    if (alsa.selemGetPlaybackDbRange(elem, &dbMin, &dbMax) == 0 && dbMin < dbMax &&
        alsa.selemAskPlaybackVolDb(elem, scale.rawMin, &probe) == 0) {
        scale.hasDb = true;
        scale.dbMin = dbMin;
        scale.dbMax = dbMax;
        scale.dbOfRaw = [ask = alsa.selemAskPlaybackVolDb, elem, dbMin](long raw) {
            long db = dbMin;
            ask(elem, raw, &db);
            return db;
        };
    }
    return scale;
}

} // namespace

// Preference order outranks position: with elements "PCM" then "Master", both with a playback
// volume, the result is 1. Names must match exactly, and a preferred name without a playback
// volume is passed over.
int TAlsaDevice::chooseElement(const std::vector<ElementInfo>& elements)
{
    for (const char* preferred : {"Master", "PCM", "Speaker", "Headphone"})
        for (size_t i = 0; i < elements.size(); ++i)
            if (elements[i].hasPlaybackVolume && elements[i].name == preferred)
                return static_cast<int>(i);
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].hasPlaybackVolume)
            return static_cast<int>(i);
    return -1;
}

TAlsaDevice::TAlsaDevice() = default;
TAlsaDevice::~TAlsaDevice() = default;

void TAlsaDevice::MixerCloser::operator()(snd_mixer_t* mixer) const
{
    close(mixer);
}

// Element callbacks learn their device only from the private pointer set by follow(). The removal
// mask is compared whole because it has every bit set, so a bitwise test would take any event for
// a removal. Removal of an element other than the chosen one changes nothing.
int TAlsaDevice::onElemEvent(snd_mixer_elem_t* elem, unsigned int mask)
{
    auto* self = static_cast<TAlsaDevice*>(tThreadsLibrary->elemGetCallbackPrivate(elem));
    if (!self)
        return 0;
    if (mask == SND_CTL_EVENT_MASK_REMOVE) {
        if (elem == self->FElem) {
            // The element is gone, and with it most likely the card.
            self->FElem = nullptr;
            self->FFailed = true;
            ++self->FChanges;
        }
        return 0;
    }
    if (mask & SND_CTL_EVENT_MASK_VALUE)
        ++self->FChanges;
    return 0;
}

// Elements that appear after loading get the same element callback, but the chosen element is not
// reconsidered.
int TAlsaDevice::onMixerEvent(snd_mixer_t* mixer, unsigned int mask, snd_mixer_elem_t* elem)
{
    auto* self = static_cast<TAlsaDevice*>(tThreadsLibrary->getCallbackPrivate(mixer));
    if (self && elem && (mask & SND_CTL_EVENT_MASK_ADD))
        self->follow(elem);
    return 0;
}

void TAlsaDevice::follow(snd_mixer_elem_t* elem)
{
    FAlsa->elemSetCallback(elem, &TAlsaDevice::onElemEvent);
    FAlsa->elemSetCallbackPrivate(elem, this);
}

// The element pointer belongs to the mixer, so it is cleared before the mixer is closed through
// MixerCloser.
void TAlsaDevice::closeMixer()
{
    FElem = nullptr;
    FMixer.reset();
}

// Reopening starts from a closed mixer and a cleared failure. The library is loaded only once per
// device. When it cannot be loaded, or any step below fails, FMixer stays null and status()
// reports the device closed.
void TAlsaDevice::open(const std::string& card)
{
    closeMixer();
    FFailed = false;
    if (!FAlsa) {
        FAlsa = TAlsaLibrary::load();
        if (!FAlsa)
            return;
        // ALSA reports its failures on stderr; here they are expected (no card, a card that
        // went away, a reopen attempt every second) and answered by the return codes.
        FAlsa->libErrorSetLocal(&quietAlsa);
        // The callbacks find the library through this thread-local, so it is set on the thread
        // that first opens.
        tThreadsLibrary = FAlsa.get();
    }
    snd_mixer_t* raw = nullptr;
    if (FAlsa->mixerOpen(&raw, 0) < 0)
        return;
    // From here on, every early return closes the half-opened mixer.
    std::unique_ptr<snd_mixer_t, MixerCloser> mixer(raw, MixerCloser{FAlsa->mixerClose});
    if (FAlsa->mixerAttach(mixer.get(), card.c_str()) < 0 ||
        FAlsa->selemRegister(mixer.get(), nullptr, nullptr) < 0 ||
        FAlsa->mixerLoad(mixer.get()) < 0)
        return;

    std::vector<ElementInfo> infos;
    std::vector<snd_mixer_elem_t*> elems;
    // Both lists grow in step, so the index chooseElement returns also addresses elems.
    for (snd_mixer_elem_t* e = FAlsa->firstElem(mixer.get()); e; e = FAlsa->elemNext(e)) {
        elems.push_back(e);
        infos.push_back({FAlsa->selemGetName(e), FAlsa->selemHasPlaybackVolume(e) != 0});
    }
    FMixer = std::move(mixer);
    for (snd_mixer_elem_t* e : elems)
        follow(e);
    FAlsa->setCallback(FMixer.get(), &TAlsaDevice::onMixerEvent);
    FAlsa->setCallbackPrivate(FMixer.get(), this);
    const int chosen = chooseElement(infos);
    FElem = chosen >= 0 ? elems[static_cast<size_t>(chosen)] : nullptr;
}

// Runs the callbacks for pending events, which may count changes or drop the element. A negative
// result fails the device.
void TAlsaDevice::handleEvents()
{
    if (FMixer && FAlsa->handleEvents(FMixer.get()) < 0)
        FFailed = true;
}

// The element is checked after the events are taken in, because a removal among them clears it.
bool TAlsaDevice::ready()
{
    handleEvents();
    return !FFailed && FElem != nullptr;
}

// The zero-timeout poll only refreshes revents for ALSA to decode. When the poll itself fails,
// that check is skipped and the events are still handled. An error or hang-up marks the device
// failed without handling events.
void TAlsaDevice::handleActivity()
{
    if (!FMixer)
        return;
    const int count = FAlsa->pollDescriptorsCount(FMixer.get());
    if (count > 0) {
        std::vector<pollfd> fds(static_cast<size_t>(count));
        const int n =
            FAlsa->pollDescriptors(FMixer.get(), fds.data(), static_cast<unsigned>(count));
        if (n > 0 && ::poll(fds.data(), static_cast<nfds_t>(n), 0) >= 0) {
            unsigned short revents = 0;
            if (FAlsa->pollDescriptorsRevents(FMixer.get(), fds.data(), static_cast<unsigned>(n),
                                              &revents) < 0 ||
                (revents & (POLLERR | POLLHUP | POLLNVAL))) {
                FFailed = true;
                return;
            }
        }
    }
    handleEvents();
}

// Channels, raw values and scale are read anew on every call. A failed read of any channel gives
// nothing.
std::optional<uint32_t> TAlsaDevice::readVolume()
{
    if (!ready())
        return std::nullopt;
    const auto raw = playbackVolumes(*FAlsa, FElem, playbackChannels(*FAlsa, FElem));
    if (!raw)
        return std::nullopt;
    return scaleOf(*FAlsa, FElem).levelOfChannels(*raw);
}

bool TAlsaDevice::writeVolume(uint32_t level)
{
    if (!ready())
        return false;
    const auto channels = playbackChannels(*FAlsa, FElem);
    const auto raw = playbackVolumes(*FAlsa, FElem, channels);
    if (!raw)
        return false;
    const TAlsaMapping scale = scaleOf(*FAlsa, FElem);
    // The level the element reads as already (the top for anything above it) is left as
    // it is: writing back a read changes nothing.
    if (scale.levelOfChannels(*raw) == level)
        return true;
    const std::vector<long> wanted = scale.scaledChannels(*raw, level);
    // A joined element takes one value for all its channels, the first wanted one.
    if (FAlsa->selemHasPlaybackVolumeJoined(FElem))
        return wrote(FAlsa->selemSetPlaybackVolumeAll(FElem, wanted.front()));
    // Only channels whose wanted value differs are written. The loop stops after the first failed
    // write, since wrote() sets FFailed.
    for (size_t i = 0; i < channels.size() && !FFailed; ++i)
        if (wanted[i] != (*raw)[i])
            wrote(FAlsa->selemSetPlaybackVolume(FElem, channels[i], wanted[i]));
    return !FFailed;
}

// A failure stays until the next open(), so later calls also return false. FError keeps the code
// of the write that failed.
bool TAlsaDevice::wrote(int result)
{
    if (result < 0) {
        FFailed = true;
        FError = result;
    }
    return !FFailed;
}

int TAlsaDevice::takeError()
{
    return std::exchange(FError, 0);
}

// Mute means every channel's switch is off: with left on and right off the result is 0. A failed
// read of any channel, or an element with no playback channel, gives nothing.
std::optional<uint32_t> TAlsaDevice::readMute()
{
    if (!ready() || !FAlsa->selemHasPlaybackSwitch(FElem))
        return std::nullopt;
    bool anyOn = false, anyRead = false;
    for (auto c : playbackChannels(*FAlsa, FElem)) {
        int on = 0;
        if (FAlsa->selemGetPlaybackSwitch(FElem, c, &on) < 0)
            return std::nullopt;
        anyRead = true;
        anyOn = anyOn || on != 0;
    }
    if (!anyRead)
        return std::nullopt;
    return anyOn ? 0u : 1u;
}

// The switch is on when sound plays, so muting writes 0, to every channel at once.
bool TAlsaDevice::writeMute(bool mute)
{
    if (!ready() || !FAlsa->selemHasPlaybackSwitch(FElem))
        return false;
    return wrote(FAlsa->selemSetPlaybackSwitchAll(FElem, mute ? 0 : 1));
}

// The change count is handed over and reset, so each change is reported once. A failed card is
// closed here, which makes lost true for this one call; later calls find it closed. The descriptor
// list is cut to the count ALSA actually filled, and emptied on a negative result.
TAlsaDevice::Status TAlsaDevice::status()
{
    Status s;
    s.changes = FChanges;
    FChanges = 0;
    if (FFailed && FMixer) {
        closeMixer();
        s.lost = true;
    }
    s.open = FMixer != nullptr;
    if (!FMixer)
        return s;
    s.hasElement = FElem != nullptr;
    if (FElem) {
        s.hasSwitch = FAlsa->selemHasPlaybackSwitch(FElem) != 0;
        s.element = FAlsa->selemGetName(FElem);
    }
    const int count = FAlsa->pollDescriptorsCount(FMixer.get());
    if (count > 0) {
        s.descriptors.resize(static_cast<size_t>(count));
        const int n = FAlsa->pollDescriptors(FMixer.get(), s.descriptors.data(),
                                             static_cast<unsigned>(count));
        s.descriptors.resize(static_cast<size_t>(std::max(n, 0)));
    }
    return s;
}
