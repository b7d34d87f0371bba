// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>
#include <map>
#include <memory>

struct pa_mainloop;
struct pa_mainloop_api;
struct pollfd;
struct TPulseLibrary;
class QSocketNotifier;
class QTimer;

// libpulse's own main loop, run on the thread that owns this object. A caller that waits for
// a reply iterates it directly, with a bound; between calls, QSocketNotifiers on the loop's
// file descriptors and a timer for its timeout let Qt's event loop dispatch what the server
// sends. Without libpulse (pa null) there is no loop: a pass does nothing.
class TPulseLoop
{
public:
    // afterPump runs after every pass that Qt's event loop started, outside libpulse's
    // callbacks.
    TPulseLoop(const TPulseLibrary* pa, std::function<void()> afterPump);
    ~TPulseLoop();
    TPulseLoop(const TPulseLoop&) = delete;
    TPulseLoop& operator=(const TPulseLoop&) = delete;

    // Null without libpulse.
    pa_mainloop_api* api() const;

    // One pass: waits at most timeoutMs (0: only what is ready). Does nothing inside a pass.
    void iterate(int timeoutMs);
    // Dispatches everything that has already arrived, without waiting: passes until one finds
    // nothing to do (a packet takes more than one). False when the bound on passes cut it
    // short, so that something may be left. Does nothing inside a pass.
    bool dispatchArrived();

    // Whether Qt's event loop dispatches between calls; off, nothing is watched.
    void setWatching(bool watching);
    // Watches what the last pass's poll asked for, with its timeout.
    void watchDescriptors();
    // The connection's socket is closed and its number may come back for the next one:
    // watches nothing from the old one.
    void forgetConnection();

private:
    struct MainloopDeleter
    {
        const TPulseLibrary* pa = nullptr;
        void operator()(pa_mainloop* m) const;
    };

    // What the last poll asked for, kept so Qt can watch the same descriptors.
    struct Watched
    {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static int pollFunc(pollfd* fds, unsigned long nfds, int timeout, void* self);
    static void retire(Watched& w);
    void forgetDescriptors();
    void pumpFromQt();

    const TPulseLibrary* FPa;
    std::function<void()> FAfterPump;
    std::unique_ptr<pa_mainloop, MainloopDeleter> FLoop;
    std::map<int, Watched> FWatched;
    std::map<int, short> FPolled;
    int FPolledTimeout = -1;
    bool FWatching = false;
    bool FIdlePump = false;
    bool FPolledThisPass = false;
    bool FInPump = false;
    std::unique_ptr<QTimer> FLoopTimer;
};
