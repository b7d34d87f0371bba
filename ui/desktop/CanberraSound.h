#pragma once

#include "ui/FeedbackSound.h"

#include <memory>

struct ca_context;

// The feedback sound through libcanberra: the sound theme's "audio-volume-change" event, or
// its "bell" when the theme has no such sound. Played asynchronously by the sound server;
// the sample is cached there, so quick repeats start at once. Failures are silent.
class TCanberraSound final : public TFeedbackSound
{
public:
    static constexpr const char* kEventId = "audio-volume-change";
    static constexpr const char* kFallbackEventId = "bell";

    TCanberraSound();
    ~TCanberraSound() override;
    TCanberraSound(const TCanberraSound&) = delete;
    TCanberraSound& operator=(const TCanberraSound&) = delete;

    void play() override;

private:
    struct ContextDeleter
    {
        void operator()(ca_context* context) const;
    };

    // Created on the first play, so that starting the program costs nothing.
    std::unique_ptr<ca_context, ContextDeleter> FContext;
};
