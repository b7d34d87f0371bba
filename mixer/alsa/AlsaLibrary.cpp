// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/alsa/AlsaLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// F is deduced from the member, so the dlsym result is cast to exactly the type declared from
// ALSA's header. Gives false when the name is absent.
template <typename F> bool resolve(void* handle, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

// Builds and resolves a fresh copy. Returns null when dlopen fails or any function is missing, and
// the handle is then closed as lib is destroyed.
std::shared_ptr<const TAlsaLibrary> loadNow()
{
    auto lib = std::make_shared<TAlsaLibrary>();
    // Its own symbols stay local: the plugins it loads link it by name and find this copy.
    lib->handle.reset(dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL));
    void* h = lib->handle.get();
    if (!h)
        return nullptr;
    // The && chain stops at the first missing name, leaving the rest null, but the whole library
    // is discarded in that case anyway.
    const bool all =
        resolve(h, "snd_lib_error_set_local", lib->libErrorSetLocal) &&
        resolve(h, "snd_mixer_open", lib->mixerOpen) &&
        resolve(h, "snd_mixer_close", lib->mixerClose) &&
        resolve(h, "snd_mixer_attach", lib->mixerAttach) &&
        resolve(h, "snd_mixer_load", lib->mixerLoad) &&
        resolve(h, "snd_mixer_selem_register", lib->selemRegister) &&
        resolve(h, "snd_mixer_first_elem", lib->firstElem) &&
        resolve(h, "snd_mixer_elem_next", lib->elemNext) &&
        resolve(h, "snd_mixer_set_callback", lib->setCallback) &&
        resolve(h, "snd_mixer_set_callback_private", lib->setCallbackPrivate) &&
        resolve(h, "snd_mixer_get_callback_private", lib->getCallbackPrivate) &&
        resolve(h, "snd_mixer_elem_set_callback", lib->elemSetCallback) &&
        resolve(h, "snd_mixer_elem_set_callback_private", lib->elemSetCallbackPrivate) &&
        resolve(h, "snd_mixer_elem_get_callback_private", lib->elemGetCallbackPrivate) &&
        resolve(h, "snd_mixer_handle_events", lib->handleEvents) &&
        resolve(h, "snd_mixer_poll_descriptors_count", lib->pollDescriptorsCount) &&
        resolve(h, "snd_mixer_poll_descriptors", lib->pollDescriptors) &&
        resolve(h, "snd_mixer_poll_descriptors_revents", lib->pollDescriptorsRevents) &&
        resolve(h, "snd_mixer_selem_get_name", lib->selemGetName) &&
        resolve(h, "snd_mixer_selem_has_playback_volume", lib->selemHasPlaybackVolume) &&
        resolve(h, "snd_mixer_selem_has_playback_volume_joined",
                lib->selemHasPlaybackVolumeJoined) &&
        resolve(h, "snd_mixer_selem_has_playback_channel", lib->selemHasPlaybackChannel) &&
        resolve(h, "snd_mixer_selem_has_playback_switch", lib->selemHasPlaybackSwitch) &&
        resolve(h, "snd_mixer_selem_get_playback_volume", lib->selemGetPlaybackVolume) &&
        resolve(h, "snd_mixer_selem_get_playback_volume_range", lib->selemGetPlaybackVolumeRange) &&
        resolve(h, "snd_mixer_selem_get_playback_dB_range", lib->selemGetPlaybackDbRange) &&
        resolve(h, "snd_mixer_selem_ask_playback_vol_dB", lib->selemAskPlaybackVolDb) &&
        resolve(h, "snd_mixer_selem_set_playback_volume", lib->selemSetPlaybackVolume) &&
        resolve(h, "snd_mixer_selem_set_playback_volume_all", lib->selemSetPlaybackVolumeAll) &&
        resolve(h, "snd_mixer_selem_get_playback_switch", lib->selemGetPlaybackSwitch) &&
        resolve(h, "snd_mixer_selem_set_playback_switch_all", lib->selemSetPlaybackSwitchAll);
    return all ? lib : nullptr;
}

} // namespace

// Called only for a non-null handle, since unique_ptr skips its deleter on null.
void TAlsaLibrary::HandleCloser::operator()(void* handle) const
{
    dlclose(handle);
}

// loaded holds no ownership: when the last holder lets go, the library is closed, and the next
// call loads it again. A failed load stores null, so each later call tries once more.
std::shared_ptr<const TAlsaLibrary> TAlsaLibrary::load()
{
    // Devices on several worker threads may ask at once; they share one load.
    static std::mutex mutex;
    static std::weak_ptr<const TAlsaLibrary> loaded;
    std::lock_guard lock(mutex);
    std::shared_ptr<const TAlsaLibrary> lib = loaded.lock();
    if (!lib) {
        lib = loadNow();
        loaded = lib;
    }
    return lib;
}
