// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/services/FeedbackSound.h"

#include <memory>

// The feedback sound through libcanberra: the sound theme's "audio-volume-change" event, or
// its "bell" when the theme has no such sound; the sample is cached in the sound server, so
// quick repeats start at once.
//
// libcanberra's calls wait for the sound server without a bound, so they run on a thread of
// their own, which owns the context: play() only hands over a request and returns at once.
// While a request is still being played (or the server does not answer), further requests
// are dropped. A context whose connection has failed (the server restarted) is replaced by a
// new one at once. Failures are silent.
class TCanberraSound final : public TFeedbackSound
{
public:
    static constexpr const char* kEventId = "audio-volume-change";
    static constexpr const char* kFallbackEventId = "bell";

    TCanberraSound();
    // Waits a short while for a request being played; a thread still held by a server that
    // does not answer is left to end by itself.
    ~TCanberraSound() override;
    TCanberraSound(const TCanberraSound&) = delete;
    TCanberraSound& operator=(const TCanberraSound&) = delete;

    void play() override;

private:
    struct Player;
    // Shared with the thread, which may outlive this object (see the destructor).
    std::shared_ptr<Player> FPlayer;
};
