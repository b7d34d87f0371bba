// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Asks the X server to report a held key as repeated presses only. By default X sends a
// release and a press for every repeat, and when the two reach the program apart (under
// load), the release looks like the key being let go: the slider would take it for the end
// of an adjustment and play the feedback sound while the key is still held. With this, the
// only release is the real one. Does nothing where the program does not run on X11 (Wayland
// repeats keys in the client and sends no releases for them).
void useDetectableKeyRepeat();
