#pragma once

#include "mixer/MixerLayer.h"

#include <memory>

// The mixer layer for this machine, chosen in this order: the sound server (PulseAudio, or
// PipeWire's pulse server), else ALSA's "default" card, else none.
std::unique_ptr<TMixerLayer> createSystemMixer();
