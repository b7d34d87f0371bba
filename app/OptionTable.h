// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/CommandLine.h"

#include <QtGlobal>

#include <array>

// The program's options, listed once. The parser (TCommandLine::parserOptions()) takes their
// names and values from here, --help (TCommandLine::helpText()) their lines, and the manual
// page its entries of COMMAND LINE: the build's tool app/manpage.cpp writes them into
// res/kelvaro.1.in. An option added here is in all three.
namespace OptionTable {

// Where --help lists it.
enum class Group
{
    Command,
    Option
};

struct Entry
{
    Group group;
    // What it asks for; Command::None for --tray, which only changes how the window starts.
    TCommandLineOptions::Command command;
    // A letter given after one dash ('\0' for none), and the word given after two (or one).
    char letter;
    const char* name;
    // The value it takes, nullptr for none: choices written as they are typed, separated by
    // '|', or else a name of what the user gives (written in italics in the manual page).
    const char* value;
    // Its lines in --help after its names, '\n' between them: the source text of its
    // translation in the context "OptionTable".
    const char* help;
    // Its paragraph in the manual page (roff). Empty for an option described together with
    // the next one, whose tag then follows its own (.TQ).
    const char* manual;
};

using Command = TCommandLineOptions::Command;

// In the order --help and the manual page list them.
constexpr std::array kEntries = {
    Entry{Group::Command, Command::Profile, '\0', "profile", "NAME",
          QT_TRANSLATE_NOOP("OptionTable", "recall the profile NAME (letter case does not matter)"),
          R"roff(Recalls the profile
.IR NAME ;
letter case does not matter, as in the window.
An unknown name changes nothing.)roff"},
    Entry{Group::Command, Command::NextProfile, '\0', "next-profile", nullptr,
          QT_TRANSLATE_NOOP("OptionTable", "recall the profile after the current one, in the\n"
          "list's order, wrapping around (the current one is the\n"
          "first whose level the volume has, else the first)"),
          ""},
    Entry{
        Group::Command, Command::PreviousProfile, '\0', "previous-profile", nullptr,
        QT_TRANSLATE_NOOP("OptionTable", "recall the profile before the current one"),
        R"roff(Recalls the profile after, or before, the current one in the list's order, going round from
the end to the start.
The current profile is the first whose level the volume has now; when the volume is at no
profile's level, the first of the list counts as the current one.
Profiles whose level the volume already has are passed over, so that two profiles of one
level do not hold the walk.)roff"},
    // A bare number is a level, as the window's number box counts, not a percentage (as
    // pamixer reads it): the first line says so.
    Entry{Group::Command, Command::Volume, '\0', "volume", "VALUE",
          QT_TRANSLATE_NOOP("OptionTable", "set the volume: a level 0..65535 (no %), N% of full, or\n"
          "+N% / -N% added to the current level (N 0..100)"),
          R"roff(Sets the volume.
.I VALUE
is a level from 0 to 65535, as the window's number box shows it,
.IB N %
of the full volume, or
.BI + N %
or
.BI \- N %
added to the current level (the result is kept within 0 to 65535);
.I N
is a whole number from 0 to 100.)roff"},
    Entry{Group::Command, Command::Mute, '\0', "mute", "on|off|toggle",
          QT_TRANSLATE_NOOP("OptionTable", "switch mute on, off, or over"), "Switches mute on, off, or over."},
    Entry{Group::Command, Command::Save, '\0', "save", "NAME",
          QT_TRANSLATE_NOOP("OptionTable", "store the current volume as the profile NAME"),
          R"roff(Stores the current volume under
.IR NAME ,
with the window's rules for names: a name with \(lq=\(rq or a line break, or one beginning
with \(lq[\(rq or \(lq;\(rq, is refused with the window's message, and nothing is written.)roff"},
    Entry{Group::Command, Command::ListProfiles, '\0', "list-profiles", nullptr,
          QT_TRANSLATE_NOOP("OptionTable", "print the profiles, one a line: name, a tab, its level"),
          "Prints the profiles in the settings file's order, one a line: the name, a tab, and "
          "its level."},
    Entry{Group::Command, Command::Status, '\0', "status", nullptr,
          QT_TRANSLATE_NOOP("OptionTable", "print the lines 'volume: LEVEL', 'percent: N',\n"
          "'mute: on|off', and 'profile: NAME' when a profile\n"
          "has that level"),
          R"roff(Prints the state in lines that scripts can read:
.RS
.EX
volume: 3000
percent: 5
mute: off
profile: Night
.EE
The percentage is the level's share of 65535, rounded to a whole number, the same as
.IB N %
takes.
The
.B profile:
line is left out when the volume is at no profile's level.
.RE)roff"},
    Entry{Group::Command, Command::Limit, '\0', "limit", "LIMIT",
          "the hearing guard: no way in sets the current output\n"
          "above LIMIT: a level N (0..65535), N% of full, or\n"
          "off for none; kept for that output",
          R"roff(Sets the hearing guard's limit of the current output (the sound server's default sink
and its active port).
.I LIMIT
is a level
.I N
from 0 to 65535,
.IB N %
of the full volume, or
.B off
for none.
The limit is kept for that output in the settings file.
While Kelvaro runs, no way in sets that output above it, and a raise by another program is
brought back to it; a volume above the new limit comes down to it at once.)roff"},
    Entry{Group::Command, Command::SafeLevel, '\0', "safe-level", "LEVEL",
          "the level, as --limit takes it, that the current output\n"
          "is lowered to when Kelvaro starts or it becomes the\n"
          "output (a new default, headphones plugged in) above it",
          R"roff(Sets the current output's safe level,
.I LEVEL
as
.B \-\-limit
takes it.
While Kelvaro runs, when it starts and whenever the output becomes the current one (a new
default sink, another active port such as headphones plugged in) with its level above its safe
level, the level is lowered to it, with one notification; a level at or below is left alone.)roff"},
    Entry{Group::Command, Command::Limit, '\0', "output", "NAME",
          "with --limit or --safe-level: the output NAME (as\n"
          "--list-outputs prints it) instead of the current one",
          R"roff(With
.B \-\-limit
or
.BR \-\-safe\-level :
sets the level of the output
.I NAME
as
.B \-\-list\-outputs
prints it, instead of the current output's.)roff"},
    Entry{Group::Command, Command::ListOutputs, '\0', "list-outputs", nullptr,
          "print the outputs, one a line: name, a tab, its\n"
          "limit, a tab, its safe level ('off' for none), and\n"
          "a tab and 'current' for the current one",
          "Prints the outputs the settings file holds a section for, and the current one, one a "
          "line: the name, a tab, the limit, a tab, the safe level (levels, or \\(lqoff\\(rq), "
          "and for the current output a tab and \\(lqcurrent\\(rq."},
    Entry{Group::Command, Command::Get, '\0', "get", "volume|percent|db|mute|profile",
          "print one value alone: the level, the percentage, the\n"
          "level in dB as the sound server converts it (-inf when\n"
          "silent), on|off, or the current profile (an empty line\n"
          "when none)",
          R"roff(Prints one value alone on a line, for scripts and status bars to read as it is.
.B volume
prints the level (0 to 65535) and
.B percent
its share of full, as
.B \-\-status
does;
.B db
the level in decibels with two decimals, as the sound server converts it (the figure
.B pactl get\-sink\-volume
shows), and
.B \-inf
when it is silent;
.B mute
prints on or off, and
.B profile
the current profile, or an empty line when the volume is at no profile's level.
Where the mixer has no decibel figure (ALSA, or no sound server),
.B \-\-get db
fails.)roff"},
    Entry{Group::Option, Command::None, '\0', "tray", nullptr,
          QT_TRANSLATE_NOOP("OptionTable", "start the window hidden, with the panel icon"),
          "Starts the window with the panel icon, the window hidden."},
    Entry{Group::Option, Command::Help, 'h', "help", nullptr, QT_TRANSLATE_NOOP("OptionTable", "print this help and end"),
          "Prints the options and ends."},
    Entry{Group::Option, Command::Version, 'v', "version", nullptr, QT_TRANSLATE_NOOP("OptionTable", "print the version and end"),
          "Prints the version and ends."},
};

} // namespace OptionTable
