// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class Fixture;
class Report;

// One function a measurement, one file each. Each runs its programs in the fixture, interleaved
// or in alternating rounds, and gives the report its rows, goals and figures.

// StartupBench.cpp: exec to the window mapped, the CPU time to it, and memory 1 s after.
void measureStartup(Fixture& fx, Report& report);
// StartupBreakdown.cpp: where Kelvaro's start-up goes beyond the Qt program that polls.
void measureStartupBreakdown(Fixture& fx, Report& report);
// PollingBench.cpp: CPU time of the program and the sound server while the program polls.
void measurePolling(Fixture& fx, Report& report);
// RoundTripBench.cpp: requests a poll, counted at the server's socket.
void measureRoundTrips(Fixture& fx, Report& report);
// VolumeWriteBench.cpp: one volume write, to the change event seen by a second client.
void measureVolumeWrite(Fixture& fx, Report& report);
// SettingsBench.cpp: start-up and Save with settings files of many profiles.
void measureSettings(Fixture& fx, Report& report);
// CommandLineBench.cpp: `kelvaro --volume N` against pactl, with and without a window running.
void measureCommandLine(Fixture& fx, Report& report);
