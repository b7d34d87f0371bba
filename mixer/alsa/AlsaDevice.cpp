#include "mixer/alsa/AlsaDevice.h"

#include "mixer/alsa/AlsaMapping.h"

#include <alsa/asoundlib.h>

#include <algorithm>

static_assert(TAlsaMapping::kDbGainMute == SND_CTL_TLV_DB_GAIN_MUTE);

// alsa/error.h declares snd_lib_error_set_local outside its extern "C" block, so C++ callers
// would look for a mangled name; this binds the library's own symbol.
extern "C" snd_local_error_handler_t
    kelvaroSetLocalAlsaErrorHandler(snd_local_error_handler_t) __asm__("snd_lib_error_set_local");

namespace {

void quietAlsa(const char*, int, const char*, int, const char*, va_list) {}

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

// The raw volume of each of the channels; nothing when a read fails or there is no channel.
std::optional<std::vector<long>>
playbackVolumes(snd_mixer_elem_t* elem, const std::vector<snd_mixer_selem_channel_id_t>& channels)
{
    std::vector<long> raw;
    for (auto c : channels) {
        long v = 0;
        if (snd_mixer_selem_get_playback_volume(elem, c, &v) < 0)
            return std::nullopt;
        raw.push_back(v);
    }
    if (raw.empty())
        return std::nullopt;
    return raw;
}

TAlsaMapping scaleOf(snd_mixer_elem_t* elem)
{
    TAlsaMapping scale;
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

void TAlsaDevice::quietenThisThread()
{
    kelvaroSetLocalAlsaErrorHandler(&quietAlsa);
}

void TAlsaDevice::MixerCloser::operator()(snd_mixer_t* mixer) const
{
    snd_mixer_close(mixer);
}

int TAlsaDevice::onElemEvent(snd_mixer_elem_t* elem, unsigned int mask)
{
    auto* self = static_cast<TAlsaDevice*>(snd_mixer_elem_get_callback_private(elem));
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

int TAlsaDevice::onMixerEvent(snd_mixer_t* mixer, unsigned int mask, snd_mixer_elem_t* elem)
{
    auto* self = static_cast<TAlsaDevice*>(snd_mixer_get_callback_private(mixer));
    if (self && elem && (mask & SND_CTL_EVENT_MASK_ADD))
        self->follow(elem);
    return 0;
}

void TAlsaDevice::follow(snd_mixer_elem_t* elem)
{
    snd_mixer_elem_set_callback(elem, &TAlsaDevice::onElemEvent);
    snd_mixer_elem_set_callback_private(elem, this);
}

void TAlsaDevice::closeMixer()
{
    FElem = nullptr;
    FMixer.reset();
}

void TAlsaDevice::open(const std::string& card)
{
    closeMixer();
    FFailed = false;
    snd_mixer_t* raw = nullptr;
    if (snd_mixer_open(&raw, 0) < 0)
        return;
    std::unique_ptr<snd_mixer_t, MixerCloser> mixer(raw);
    if (snd_mixer_attach(mixer.get(), card.c_str()) < 0 ||
        snd_mixer_selem_register(mixer.get(), nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer.get()) < 0)
        return;

    std::vector<ElementInfo> infos;
    std::vector<snd_mixer_elem_t*> elems;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer.get()); e; e = snd_mixer_elem_next(e)) {
        elems.push_back(e);
        infos.push_back({snd_mixer_selem_get_name(e), snd_mixer_selem_has_playback_volume(e) != 0});
    }
    FMixer = std::move(mixer);
    for (snd_mixer_elem_t* e : elems)
        follow(e);
    snd_mixer_set_callback(FMixer.get(), &TAlsaDevice::onMixerEvent);
    snd_mixer_set_callback_private(FMixer.get(), this);
    const int chosen = chooseElement(infos);
    FElem = chosen >= 0 ? elems[static_cast<size_t>(chosen)] : nullptr;
}

void TAlsaDevice::handleEvents()
{
    if (FMixer && snd_mixer_handle_events(FMixer.get()) < 0)
        FFailed = true;
}

bool TAlsaDevice::ready()
{
    handleEvents();
    return !FFailed && FElem != nullptr;
}

void TAlsaDevice::handleActivity()
{
    if (!FMixer)
        return;
    const int count = snd_mixer_poll_descriptors_count(FMixer.get());
    if (count > 0) {
        std::vector<pollfd> fds(static_cast<size_t>(count));
        const int n =
            snd_mixer_poll_descriptors(FMixer.get(), fds.data(), static_cast<unsigned>(count));
        if (n > 0 && ::poll(fds.data(), static_cast<nfds_t>(n), 0) >= 0) {
            unsigned short revents = 0;
            if (snd_mixer_poll_descriptors_revents(FMixer.get(), fds.data(),
                                                   static_cast<unsigned>(n), &revents) < 0 ||
                (revents & (POLLERR | POLLHUP | POLLNVAL))) {
                FFailed = true;
                return;
            }
        }
    }
    handleEvents();
}

std::optional<uint32_t> TAlsaDevice::readVolume()
{
    if (!ready())
        return std::nullopt;
    const auto raw = playbackVolumes(FElem, playbackChannels(FElem));
    if (!raw)
        return std::nullopt;
    return scaleOf(FElem).levelOfChannels(*raw);
}

bool TAlsaDevice::writeVolume(uint32_t level)
{
    if (!ready())
        return false;
    const auto channels = playbackChannels(FElem);
    const auto raw = playbackVolumes(FElem, channels);
    if (!raw)
        return false;
    const TAlsaMapping scale = scaleOf(FElem);
    // The level the element reads as already (65535 for anything above its top) is left as
    // it is: writing back a read changes nothing.
    if (scale.levelOfChannels(*raw) == level)
        return true;
    const std::vector<long> wanted = scale.scaledChannels(*raw, level);
    if (snd_mixer_selem_has_playback_volume_joined(FElem)) {
        if (snd_mixer_selem_set_playback_volume_all(FElem, wanted.front()) < 0)
            FFailed = true;
        return !FFailed;
    }
    for (size_t i = 0; i < channels.size() && !FFailed; ++i)
        if (wanted[i] != (*raw)[i] &&
            snd_mixer_selem_set_playback_volume(FElem, channels[i], wanted[i]) < 0)
            FFailed = true;
    return !FFailed;
}

std::optional<uint32_t> TAlsaDevice::readMute()
{
    if (!ready() || !snd_mixer_selem_has_playback_switch(FElem))
        return std::nullopt;
    bool anyOn = false, anyRead = false;
    for (auto c : playbackChannels(FElem)) {
        int on = 0;
        if (snd_mixer_selem_get_playback_switch(FElem, c, &on) < 0)
            return std::nullopt;
        anyRead = true;
        anyOn = anyOn || on != 0;
    }
    if (!anyRead)
        return std::nullopt;
    return anyOn ? 0u : 1u;
}

bool TAlsaDevice::writeMute(bool mute)
{
    if (!ready() || !snd_mixer_selem_has_playback_switch(FElem))
        return false;
    if (snd_mixer_selem_set_playback_switch_all(FElem, mute ? 0 : 1) < 0)
        FFailed = true;
    return !FFailed;
}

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
    if (FElem)
        s.hasSwitch = snd_mixer_selem_has_playback_switch(FElem) != 0;
    const int count = snd_mixer_poll_descriptors_count(FMixer.get());
    if (count > 0) {
        s.descriptors.resize(static_cast<size_t>(count));
        const int n = snd_mixer_poll_descriptors(FMixer.get(), s.descriptors.data(),
                                                 static_cast<unsigned>(count));
        s.descriptors.resize(static_cast<size_t>(std::max(n, 0)));
    }
    return s;
}
