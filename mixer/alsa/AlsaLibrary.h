// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <alsa/asoundlib.h>

#include <memory>

// libasound, loaded when the first card is opened: ALSA stands in only when no sound server
// answers, so a program that has a server never maps it. The functions of the simple mixer
// that TAlsaDevice calls, resolved once; whoever calls them holds the library meanwhile.
struct TAlsaLibrary
{
    decltype(&snd_lib_error_set_local) libErrorSetLocal = nullptr;
    decltype(&snd_mixer_open) mixerOpen = nullptr;
    decltype(&snd_mixer_close) mixerClose = nullptr;
    decltype(&snd_mixer_attach) mixerAttach = nullptr;
    decltype(&snd_mixer_load) mixerLoad = nullptr;
    decltype(&snd_mixer_selem_register) selemRegister = nullptr;
    decltype(&snd_mixer_first_elem) firstElem = nullptr;
    decltype(&snd_mixer_elem_next) elemNext = nullptr;
    decltype(&snd_mixer_set_callback) setCallback = nullptr;
    decltype(&snd_mixer_set_callback_private) setCallbackPrivate = nullptr;
    decltype(&snd_mixer_get_callback_private) getCallbackPrivate = nullptr;
    decltype(&snd_mixer_elem_set_callback) elemSetCallback = nullptr;
    decltype(&snd_mixer_elem_set_callback_private) elemSetCallbackPrivate = nullptr;
    decltype(&snd_mixer_elem_get_callback_private) elemGetCallbackPrivate = nullptr;
    decltype(&snd_mixer_handle_events) handleEvents = nullptr;
    decltype(&snd_mixer_poll_descriptors_count) pollDescriptorsCount = nullptr;
    decltype(&snd_mixer_poll_descriptors) pollDescriptors = nullptr;
    decltype(&snd_mixer_poll_descriptors_revents) pollDescriptorsRevents = nullptr;
    decltype(&snd_mixer_selem_get_name) selemGetName = nullptr;
    decltype(&snd_mixer_selem_has_playback_volume) selemHasPlaybackVolume = nullptr;
    decltype(&snd_mixer_selem_has_playback_volume_joined) selemHasPlaybackVolumeJoined = nullptr;
    decltype(&snd_mixer_selem_has_playback_channel) selemHasPlaybackChannel = nullptr;
    decltype(&snd_mixer_selem_has_playback_switch) selemHasPlaybackSwitch = nullptr;
    decltype(&snd_mixer_selem_get_playback_volume) selemGetPlaybackVolume = nullptr;
    decltype(&snd_mixer_selem_get_playback_volume_range) selemGetPlaybackVolumeRange = nullptr;
    decltype(&snd_mixer_selem_get_playback_dB_range) selemGetPlaybackDbRange = nullptr;
    decltype(&snd_mixer_selem_ask_playback_vol_dB) selemAskPlaybackVolDb = nullptr;
    decltype(&snd_mixer_selem_set_playback_volume) selemSetPlaybackVolume = nullptr;
    decltype(&snd_mixer_selem_set_playback_volume_all) selemSetPlaybackVolumeAll = nullptr;
    decltype(&snd_mixer_selem_get_playback_switch) selemGetPlaybackSwitch = nullptr;
    decltype(&snd_mixer_selem_set_playback_switch_all) selemSetPlaybackSwitchAll = nullptr;

    // The library with every function resolved, shared by its holders and closed after the
    // last; null when it is not installed or lacks a function.
    static std::shared_ptr<const TAlsaLibrary> load();

    struct HandleCloser
    {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, HandleCloser> handle;
};
