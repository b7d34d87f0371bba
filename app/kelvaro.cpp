// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/kelvaro.h"

#include "app/Command.h"
#include "app/CommandLine.h"

#include <QString>
#include <QStringList>

#include <cstdio>

int kelvaroMain(int argc, char** argv, WindowModule::Entry window)
{
    // A first look before any application object: a command needs no display, and only the
    // window needs the widgets. A command, an error or help are read again by the command's
    // entry once the translations are installed.
    const std::optional<QStringList> arguments = TCommandLine::decodeArguments(argc, argv);
    if (!arguments)
        return TCommand::main(argc, argv, nullptr);
    const TCommandLine::Result parsed = TCommandLine::parse(*arguments);
    if (parsed.status != TCommandLine::Status::Ok ||
        parsed.options.command != TCommandLineOptions::Command::None)
        return TCommand::main(argc, argv, &parsed);

    QString why;
    if (!window)
        window = WindowModule::load(&why);
    if (!window) {
        std::fprintf(stderr, "kelvaro: %s\n", qPrintable(why));
        return TCommandLine::kExitFailure;
    }
    return window(argc, argv, parsed.options.tray);
}
