// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/MixerLayer.h"

#include <memory>
#include <thread>

class TPulseMixer;

// The mixer layer for this machine: the sound server (PulseAudio, or PipeWire's pulse
// server); when it does not answer at start, ALSA's "default" card, else none, stands in
// until it does (TFallbackMixer).
std::unique_ptr<TMixerLayer> createSystemMixer();

// The same, with the sound server's connection made on a thread of its own from the moment
// this is made, so that the program builds its windows meanwhile: the handshake's round trips
// and the first read of the default sink are then in when take() is called. Made on the thread
// that uses the mixer, after the application object; take() once.
class TSystemMixerStart
{
public:
    TSystemMixerStart();
    ~TSystemMixerStart();
    TSystemMixerStart(const TSystemMixerStart&) = delete;
    TSystemMixerStart& operator=(const TSystemMixerStart&) = delete;

    // Waits (bounded, as the connection's own waits are) for the thread; then what
    // createSystemMixer() gives (a second call: no mixer, TNullMixer).
    std::unique_ptr<TMixerLayer> take();

private:
    void finish();

    std::unique_ptr<TPulseMixer> FPulse;
    bool FConnected = false; // written by the thread, read after it is joined
    std::thread FThread;
};
