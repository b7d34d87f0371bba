// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/desktop/CanberraSound.h"

#include "app/DesktopLog.h"

#include <canberra.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace {

constexpr auto kStopWait = std::chrono::milliseconds(500);

const char* lastDlError()
{
    const char* error = dlerror();
    return error ? error : "no reason given";
}

// libcanberra, loaded on the sound's thread at the first play, so that starting the program
// maps none of it nor what it brings (ltdl, tdb, vorbisfile); the functions used, resolved
// once.
struct Canberra
{
    decltype(&ca_context_create) contextCreate = nullptr;
    decltype(&ca_context_destroy) contextDestroy = nullptr;
    decltype(&ca_context_change_props) contextChangeProps = nullptr;
    decltype(&ca_context_play_full) contextPlayFull = nullptr;
    decltype(&ca_proplist_create) proplistCreate = nullptr;
    decltype(&ca_proplist_destroy) proplistDestroy = nullptr;
    decltype(&ca_proplist_sets) proplistSets = nullptr;
    // Only for the log; may be missing.
    decltype(&ca_strerror) strError = nullptr;

    struct HandleCloser
    {
        void operator()(void* handle) const { dlclose(handle); }
    };
    std::unique_ptr<void, HandleCloser> handle;

    // Null when the library is not installed or lacks a function.
    static std::unique_ptr<const Canberra> load()
    {
        auto lib = std::make_unique<Canberra>();
        // Never unmapped: the output drivers it loads itself may still refer to it.
        lib->handle.reset(dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
        void* h = lib->handle.get();
        if (!h) {
            qCInfo(desktopLog, "no feedback sound: libcanberra could not be loaded (%s)",
                   lastDlError());
            return nullptr;
        }
        const auto resolve = [h](const char* name, auto& function) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(h, name));
            return function != nullptr;
        };
        if (!resolve("ca_context_create", lib->contextCreate) ||
            !resolve("ca_context_destroy", lib->contextDestroy) ||
            !resolve("ca_context_change_props", lib->contextChangeProps) ||
            !resolve("ca_context_play_full", lib->contextPlayFull) ||
            !resolve("ca_proplist_create", lib->proplistCreate) ||
            !resolve("ca_proplist_destroy", lib->proplistDestroy) ||
            !resolve("ca_proplist_sets", lib->proplistSets)) {
            qCInfo(desktopLog, "no feedback sound: libcanberra lacks a function (%s)",
                   lastDlError());
            return nullptr;
        }
        resolve("ca_strerror", lib->strError);
        qCDebug(desktopLog, "libcanberra loaded");
        return lib;
    }
};

// libcanberra's words for a result, for the log.
const char* reason(const Canberra& ca, int result)
{
    return ca.strError ? ca.strError(result) : "unknown error";
}

struct ContextDeleter
{
    decltype(&ca_context_destroy) destroy;
    void operator()(ca_context* context) const { destroy(context); }
};
using Context = std::unique_ptr<ca_context, ContextDeleter>;

struct ProplistDeleter
{
    decltype(&ca_proplist_destroy) destroy;
    void operator()(ca_proplist* list) const { destroy(list); }
};
using Proplist = std::unique_ptr<ca_proplist, ProplistDeleter>;

// Created on the first play, so that starting the program costs nothing.
Context createContext(const Canberra& ca)
{
    ca_context* raw = nullptr;
    if (const int result = ca.contextCreate(&raw); result != CA_SUCCESS) {
        qCInfo(desktopLog, "libcanberra's context could not be created (%s)", reason(ca, result));
        return Context(nullptr, ContextDeleter{ca.contextDestroy});
    }
    Context context(raw, ContextDeleter{ca.contextDestroy});
    ca.contextChangeProps(raw, CA_PROP_APPLICATION_NAME, "Kelvaro", CA_PROP_APPLICATION_ID,
                          "kelvaro", CA_PROP_APPLICATION_ICON_NAME, "kelvaro", nullptr);
    return context;
}

// Plays one event of the sound theme. No completion callback is given: nothing here needs to
// know when the sound has ended.
int playEvent(const Canberra& ca, ca_context* context, const char* eventId)
{
    ca_proplist* raw = nullptr;
    if (ca.proplistCreate(&raw) != CA_SUCCESS)
        return CA_ERROR_OOM;
    Proplist props(raw, ProplistDeleter{ca.proplistDestroy});
    ca.proplistSets(props.get(), CA_PROP_EVENT_ID, eventId);
    ca.proplistSets(props.get(), CA_PROP_EVENT_DESCRIPTION, "Volume changed");
    // Kept in the server's sample cache, so that quick repeats start at once.
    ca.proplistSets(props.get(), CA_PROP_CANBERRA_CACHE_CONTROL, "permanent");
    return ca.contextPlayFull(context, 0, props.get(), nullptr, nullptr);
}

// The theme's sound, or its default sound when it has none.
int playFeedback(const Canberra& ca, ca_context* context)
{
    int result = playEvent(ca, context, TCanberraSound::kEventId);
    if (result == CA_ERROR_NOTFOUND)
        result = playEvent(ca, context, TCanberraSound::kFallbackEventId);
    if (result != CA_SUCCESS)
        qCInfo(desktopLog, "the feedback sound failed (%s)", reason(ca, result));
    return result;
}

// Whether a failed play says that the context's connection is gone (the server restarted or
// went away); a missing sound or one turned off is no reason to connect anew.
bool needsNewContext(int result)
{
    return result != CA_SUCCESS && result != CA_ERROR_NOTFOUND && result != CA_ERROR_DISABLED;
}

} // namespace

struct TCanberraSound::Player
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;   // the thread exists (from the first play on)
    bool requested = false; // a request waits for the thread
    bool playing = false;   // the thread is in libcanberra
    bool stopping = false;
    bool finished = false; // the thread has left its loop

    void run()
    {
        qCDebug(desktopLog, "the feedback sound's thread started");
        // Before the context, which goes first.
        std::unique_ptr<const Canberra> ca;
        bool loaded = false;
        Context context(nullptr, ContextDeleter{nullptr});
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return requested || stopping; });
            if (stopping)
                break;
            requested = false;
            playing = true;
            lock.unlock();
            if (!loaded) {
                ca = Canberra::load();
                loaded = true;
            }
            if (ca && !context)
                context = createContext(*ca);
            // A context whose server went away stays broken; a new one connects to the
            // server that is there now.
            if (context && needsNewContext(playFeedback(*ca, context.get()))) {
                qCDebug(desktopLog, "connecting the feedback sound to the sound server anew");
                context = createContext(*ca);
                if (context)
                    playFeedback(*ca, context.get());
            }
            lock.lock();
            playing = false;
        }
        lock.unlock();
        context.reset();
        lock.lock();
        finished = true;
        changed.notify_all();
    }
};

TCanberraSound::TCanberraSound() : FPlayer(std::make_shared<Player>()) {}

TCanberraSound::~TCanberraSound()
{
    std::unique_lock lock(FPlayer->mutex);
    FPlayer->stopping = true;
    FPlayer->changed.notify_all();
    if (FPlayer->started)
        FPlayer->changed.wait_for(lock, kStopWait, [this] { return FPlayer->finished; });
}

void TCanberraSound::play()
{
    std::unique_lock lock(FPlayer->mutex);
    if (FPlayer->requested || FPlayer->playing)
        return;
    FPlayer->requested = true;
    if (!FPlayer->started) {
        FPlayer->started = true;
        // The thread holds its own reference, so it may outlive this object.
        std::thread([player = FPlayer] { player->run(); }).detach();
    }
    FPlayer->changed.notify_all();
}
