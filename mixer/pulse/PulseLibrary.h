// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/subscribe.h>
#include <pulse/volume.h>

#include <memory>

// libpulse, loaded when the first sound server backend is made: a program that only prints
// its version or help maps none of it, nor what it brings (libpulsecommon, libsndfile and its
// codecs, libasyncns, X11's xcb). The functions that the backend and its main loop call,
// resolved once; the library then stays for the life of the process.
struct TPulseLibrary
{
    decltype(&pa_mainloop_new) mainloopNew = nullptr;
    decltype(&pa_mainloop_free) mainloopFree = nullptr;
    decltype(&pa_mainloop_get_api) mainloopGetApi = nullptr;
    decltype(&pa_mainloop_set_poll_func) mainloopSetPollFunc = nullptr;
    decltype(&pa_mainloop_prepare) mainloopPrepare = nullptr;
    decltype(&pa_mainloop_poll) mainloopPoll = nullptr;
    decltype(&pa_mainloop_dispatch) mainloopDispatch = nullptr;
    decltype(&pa_context_new) contextNew = nullptr;
    decltype(&pa_context_unref) contextUnref = nullptr;
    decltype(&pa_context_connect) contextConnect = nullptr;
    decltype(&pa_context_disconnect) contextDisconnect = nullptr;
    decltype(&pa_context_get_state) contextGetState = nullptr;
    decltype(&pa_context_errno) contextErrno = nullptr;
    decltype(&pa_context_get_server) contextGetServer = nullptr;
    decltype(&pa_context_set_state_callback) contextSetStateCallback = nullptr;
    decltype(&pa_context_set_subscribe_callback) contextSetSubscribeCallback = nullptr;
    decltype(&pa_context_subscribe) contextSubscribe = nullptr;
    decltype(&pa_context_get_sink_info_by_name) contextGetSinkInfoByName = nullptr;
    decltype(&pa_context_set_sink_volume_by_index) contextSetSinkVolumeByIndex = nullptr;
    decltype(&pa_context_set_sink_mute_by_name) contextSetSinkMuteByName = nullptr;
    decltype(&pa_operation_get_state) operationGetState = nullptr;
    decltype(&pa_operation_cancel) operationCancel = nullptr;
    decltype(&pa_operation_unref) operationUnref = nullptr;
    decltype(&pa_cvolume_set) cvolumeSet = nullptr;
    decltype(&pa_cvolume_equal) cvolumeEqual = nullptr;
    decltype(&pa_cvolume_max) cvolumeMax = nullptr;
    decltype(&pa_cvolume_scale) cvolumeScale = nullptr;
    decltype(&pa_sw_volume_to_dB) swVolumeToDb = nullptr;
    decltype(&pa_sw_volume_from_dB) swVolumeFromDb = nullptr;
    decltype(&pa_strerror) strError = nullptr;

    // The library with every function resolved, loaded at the first call; null when it is
    // not installed or lacks a function, which the mixer's log tells once.
    static const TPulseLibrary* load();

    struct HandleCloser
    {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, HandleCloser> handle;
};
