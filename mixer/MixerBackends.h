// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/MixerLayer.h"

#include <memory>

// The mixer layer for this machine: the sound server (PulseAudio, or PipeWire's pulse
// server); when it does not answer at start, ALSA's "default" card, else none, stands in
// until it does (TFallbackMixer).
std::unique_ptr<TMixerLayer> createSystemMixer();
