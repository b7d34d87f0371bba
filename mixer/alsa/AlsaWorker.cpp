// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/alsa/AlsaWorker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// What the caller and the thread share; it lives as long as either of them.
struct TAlsaWorker::Shared
{
    // The mutex guards every field but device, which only the worker thread touches.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    Job job;
    // Set by run and cleared by the thread once the job returns. After a timeout it stays set, so
    // run refuses new jobs until then.
    bool busy = false;
    bool stop = false;
    bool finished = false;
    TAlsaDevice device;
};

TAlsaWorker::TAlsaWorker() : FShared(std::make_shared<Shared>())
{
    // The thread's own shared_ptr keeps Shared alive after this object is gone, if the thread had
    // to be detached.
    FThread = std::thread([s = FShared] { loop(*s); });
}

TAlsaWorker::~TAlsaWorker()
{
    std::unique_lock lock(FShared->mutex);
    FShared->stop = true;
    FShared->wake.notify_all();
    // Waits for the thread to close the mixer. A thread still stuck in a job is detached and
    // finishes on its own.
    const bool finished = FShared->done.wait_for(lock, std::chrono::milliseconds(kCallTimeoutMs),
                                                 [this] { return FShared->finished; });
    lock.unlock();
    if (finished)
        FThread.join();
    else
        FThread.detach();
}

bool TAlsaWorker::run(Job job)
{
    std::unique_lock lock(FShared->mutex);
    // Refused while a job runs and once the thread has ended.
    if (FShared->busy || FShared->finished)
        return false;
    FShared->busy = true;
    FShared->job = std::move(job);
    FShared->wake.notify_all();
    // Returns false on timeout, while busy stays true.
    return FShared->done.wait_for(lock, std::chrono::milliseconds(kCallTimeoutMs),
                                  [this] { return !FShared->busy; });
}

void TAlsaWorker::loop(Shared& s)
{
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return s.job || s.stop; });
        if (s.job) {
            Job job = std::move(s.job);
            s.job = nullptr;
            // The job runs unlocked, so the caller's timed wait can expire meanwhile.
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
    // closeMixer runs unlocked, so it cannot block a caller waiting for finished.
    s.device.closeMixer();
    lock.lock();
    s.finished = true;
    s.done.notify_all();
}
