// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The test server's default sink in the program's levels (0 to 65535), for tests that check
// what a volume change reached.

class TestSoundServer;

// The server's raw volume for a slider level.
long pulseLevel(int level);

// The default sink's raw volume, its loudest channel; -1 when it cannot be read.
long sinkVolume(const TestSoundServer& server);

// Sets the default sink to a slider level and mutes or unmutes it; false when the server
// refused either.
bool setSinkLevel(const TestSoundServer& server, int level, bool muted);
