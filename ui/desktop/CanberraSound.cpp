#include "ui/desktop/CanberraSound.h"

#include <canberra.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr auto kStopWait = std::chrono::milliseconds(500);

struct ContextDeleter
{
    void operator()(ca_context* context) const { ca_context_destroy(context); }
};
using Context = std::unique_ptr<ca_context, ContextDeleter>;

struct ProplistDeleter
{
    void operator()(ca_proplist* list) const { ca_proplist_destroy(list); }
};
using Proplist = std::unique_ptr<ca_proplist, ProplistDeleter>;

// Created on the first play, so that starting the program costs nothing.
Context createContext()
{
    ca_context* raw = nullptr;
    if (ca_context_create(&raw) != CA_SUCCESS)
        return nullptr;
    Context context(raw);
    ca_context_change_props(raw, CA_PROP_APPLICATION_NAME, "Kelvaro", CA_PROP_APPLICATION_ID,
                            "kelvaro", CA_PROP_APPLICATION_ICON_NAME, "kelvaro", nullptr);
    return context;
}

// Plays one event of the sound theme. No completion callback is given: nothing here needs to
// know when the sound has ended.
int playEvent(ca_context* context, const char* eventId)
{
    ca_proplist* raw = nullptr;
    if (ca_proplist_create(&raw) != CA_SUCCESS)
        return CA_ERROR_OOM;
    Proplist props(raw);
    ca_proplist_sets(props.get(), CA_PROP_EVENT_ID, eventId);
    ca_proplist_sets(props.get(), CA_PROP_EVENT_DESCRIPTION, "Volume changed");
    // Kept in the server's sample cache, so that quick repeats start at once.
    ca_proplist_sets(props.get(), CA_PROP_CANBERRA_CACHE_CONTROL, "permanent");
    return ca_context_play_full(context, 0, props.get(), nullptr, nullptr);
}

// The theme's sound, or its default sound when it has none.
int playFeedback(ca_context* context)
{
    const int result = playEvent(context, TCanberraSound::kEventId);
    return result == CA_ERROR_NOTFOUND ? playEvent(context, TCanberraSound::kFallbackEventId)
                                       : result;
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
    bool finished = false;  // the thread has left its loop

    void run()
    {
        Context context;
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return requested || stopping; });
            if (stopping)
                break;
            requested = false;
            playing = true;
            lock.unlock();
            if (!context)
                context = createContext();
            // A context whose server went away stays broken; a new one connects to the
            // server that is there now.
            if (context && needsNewContext(playFeedback(context.get()))) {
                context = createContext();
                if (context)
                    playFeedback(context.get());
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
