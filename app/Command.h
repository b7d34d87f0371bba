// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QString>

class TCommandTarget;

// One command of the command line, run to its end without a window of its own: handed to
// the running window when there is one, else done through the mixer and the settings file.
//
// Its output, stable for scripts: --list-profiles prints "NAME<TAB>LEVEL" a profile, in the
// file's order; --status prints "volume: LEVEL", "percent: N", "mute: on|off" and, when a
// profile has that level, "profile: NAME"; --get its one value alone on a line. An error is
// one line on standard error, and the exit status 1 (2 for a wrong command line); a failed
// command has changed nothing.
class TCommand
{
    Q_DECLARE_TR_FUNCTIONS(TCommand)

public:
    explicit TCommand(const TCommandLineOptions& options);

    // Whether it changes the volume, mute or the profile the volume is at (a notification
    // shows it), and whether it is one a running window can be handed.
    bool changesLevel() const;
    bool runsOnWindow() const;

    // Runs it against the target. The lines it prints go to output; a failure's one line,
    // without the program's name, to error. Its exit status.
    int run(TCommandTarget& target, QString& output, QString& error) const;

    // The program's entry for every start that opens no window: the arguments' help, version
    // or error, or the command. Makes the core application object only, and installs the
    // translations before it reads the arguments again, so that every message and the help
    // are in the user's language. firstLook: the arguments as read before (none when they
    // were not valid text), which spares --version the application object.
    static int main(int argc, char** argv, const TCommandLine::Result* firstLook);

private:
    int recall(TCommandTarget& target, QString& error) const;
    int get(TCommandTarget& target, QString& output, QString& error) const;

    TCommandLineOptions FOptions;
};
