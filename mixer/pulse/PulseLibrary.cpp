// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/pulse/PulseLibrary.h"

#include "mixer/MixerLog.h"

#include <dlfcn.h>

namespace {

const char* lastDlError()
{
    // dlerror returns null when no error has been recorded since its last call, so the log gets a
    // fallback text.
    const char* error = dlerror();
    return error ? error : "no reason given";
}

template <typename F> bool resolve(void* handle, const char* name, F& function)
{
    // Casts the void pointer from dlsym to the function type. The result is null when the name is
    // not found.
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

std::unique_ptr<const TPulseLibrary> loadNow()
{
    auto lib = std::make_unique<TPulseLibrary>();
    // Never unmapped: the threads that called it keep its thread-local values, whose
    // destructors are its own code.
    lib->handle.reset(dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    void* h = lib->handle.get();
    if (!h) {
        qCInfo(mixerLog, "the sound server is not used: libpulse could not be loaded (%s)",
               lastDlError());
        return nullptr;
    }
    // The && chain stops at the first missing name and leaves later pointers null. dlerror then
    // still describes that name.
    const bool all =
        resolve(h, "pa_mainloop_new", lib->mainloopNew) &&
        resolve(h, "pa_mainloop_free", lib->mainloopFree) &&
        resolve(h, "pa_mainloop_get_api", lib->mainloopGetApi) &&
        resolve(h, "pa_mainloop_set_poll_func", lib->mainloopSetPollFunc) &&
        resolve(h, "pa_mainloop_prepare", lib->mainloopPrepare) &&
        resolve(h, "pa_mainloop_poll", lib->mainloopPoll) &&
        resolve(h, "pa_mainloop_dispatch", lib->mainloopDispatch) &&
        resolve(h, "pa_context_new", lib->contextNew) &&
        resolve(h, "pa_context_unref", lib->contextUnref) &&
        resolve(h, "pa_context_connect", lib->contextConnect) &&
        resolve(h, "pa_context_disconnect", lib->contextDisconnect) &&
        resolve(h, "pa_context_get_state", lib->contextGetState) &&
        resolve(h, "pa_context_errno", lib->contextErrno) &&
        resolve(h, "pa_context_get_server", lib->contextGetServer) &&
        resolve(h, "pa_context_set_state_callback", lib->contextSetStateCallback) &&
        resolve(h, "pa_context_set_subscribe_callback", lib->contextSetSubscribeCallback) &&
        resolve(h, "pa_context_subscribe", lib->contextSubscribe) &&
        resolve(h, "pa_context_get_sink_info_by_name", lib->contextGetSinkInfoByName) &&
        resolve(h, "pa_context_set_sink_volume_by_index", lib->contextSetSinkVolumeByIndex) &&
        resolve(h, "pa_context_set_sink_mute_by_name", lib->contextSetSinkMuteByName) &&
        resolve(h, "pa_operation_get_state", lib->operationGetState) &&
        resolve(h, "pa_operation_cancel", lib->operationCancel) &&
        resolve(h, "pa_operation_unref", lib->operationUnref) &&
        resolve(h, "pa_cvolume_set", lib->cvolumeSet) &&
        resolve(h, "pa_cvolume_equal", lib->cvolumeEqual) &&
        resolve(h, "pa_cvolume_max", lib->cvolumeMax) &&
        resolve(h, "pa_cvolume_scale", lib->cvolumeScale) &&
        resolve(h, "pa_sw_volume_to_dB", lib->swVolumeToDb) &&
        resolve(h, "pa_sw_volume_from_dB", lib->swVolumeFromDb) &&
        resolve(h, "pa_strerror", lib->strError);
    if (!all) {
        qCInfo(mixerLog, "the sound server is not used: libpulse lacks a function (%s)",
               lastDlError());
        // Returning null destroys lib, whose handle is dlclosed. RTLD_NODELETE keeps the code
        // mapped anyway.
        return nullptr;
    }
    qCDebug(mixerLog, "libpulse loaded");
    return lib;
}

} // namespace

void TPulseLibrary::HandleCloser::operator()(void* handle) const
{
    // unique_ptr calls this only for a non-null handle, so a failed dlopen is never closed.
    dlclose(handle);
}

const TPulseLibrary* TPulseLibrary::load()
{
    // Once for the process, whichever thread asks first; a failure is not tried again.
    static const std::unique_ptr<const TPulseLibrary> loaded = loadNow();
    // The pointer stays valid until static destruction at exit.
    return loaded.get();
}
