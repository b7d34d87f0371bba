// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/alsa/AlsaDevice.h"

#include <functional>
#include <memory>
#include <optional>
#include <thread>

// One thread that makes the ALSA calls on its device, one at a time, for a caller that waits
// at most kCallTimeoutMs: on real hardware the calls are local, but through the pulse plugin
// (the usual "default" card) they wait for the sound server, which may hang. A call that
// overran keeps the thread busy; calls made meanwhile are refused. The thread outlives this
// object if it is stuck when the object goes, and then closes the mixer itself once the call
// returns.
class TAlsaWorker
{
public:
    using Job = std::function<void(TAlsaDevice&)>;

    static constexpr int kCallTimeoutMs = 1000;

    TAlsaWorker();
    ~TAlsaWorker();
    TAlsaWorker(const TAlsaWorker&) = delete;
    TAlsaWorker& operator=(const TAlsaWorker&) = delete;

    // Runs the job on the worker; false when it is still busy or the job overran.
    bool run(Job job);

    // Runs a job whose result the caller needs: the result lives with the job, so an overrun
    // job writes into its own copy, not into the caller's frame.
    template <typename R> std::optional<R> call(std::function<R(TAlsaDevice&)> fn)
    {
        auto box = std::make_shared<std::optional<R>>();
        if (!run([box, fn = std::move(fn)](TAlsaDevice& d) { *box = fn(d); }))
            return std::nullopt;
        return std::move(*box);
    }

private:
    struct Shared;
    static void loop(Shared& s);

    std::shared_ptr<Shared> FShared;
    std::thread FThread;
};
