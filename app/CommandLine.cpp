// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <array>

namespace {

using Command = TCommandLineOptions::Command;

// The window options QGuiApplication and QApplication read themselves (with one dash or two);
// the session manager restarts a program with -session. Those that take the next argument
// as their value say so.
struct QtOption
{
    const char* name;
    bool takesValue;
};
constexpr std::array kQtOptions = {
    QtOption{"platform", true},        QtOption{"platformpluginpath", true},
    QtOption{"platformtheme", true},   QtOption{"plugin", true},
    QtOption{"qwindowgeometry", true}, QtOption{"geometry", true},
    QtOption{"qwindowtitle", true},    QtOption{"title", true},
    QtOption{"qwindowicon", true},     QtOption{"icon", true},
    QtOption{"display", true},         QtOption{"name", true},
    QtOption{"session", true},         QtOption{"style", true},
    QtOption{"stylesheet", true},      QtOption{"qmljsdebugger", true},
    QtOption{"reverse", false},        QtOption{"widgetcount", false},
    QtOption{"testability", false},    QtOption{"nograb", false},
    QtOption{"dograb", false},         QtOption{"sync", false},
};

const QtOption* qtOption(const QString& argument, bool& valueAttached)
{
    if (!argument.startsWith(u'-') || argument == QLatin1String("-") ||
        argument == QLatin1String("--"))
        return nullptr;
    QStringView name(argument);
    name = name.mid(name.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(u'=');
    valueAttached = equals >= 0;
    if (valueAttached)
        name = name.left(equals);
    for (const QtOption& option : kQtOptions) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

// The commands, each an option of its own; --tray and the others are not commands.
struct CommandOption
{
    Command command;
    const char* name;
    bool takesValue;
};
constexpr std::array kCommandOptions = {
    CommandOption{Command::Profile, "profile", true},
    CommandOption{Command::NextProfile, "next-profile", false},
    CommandOption{Command::PreviousProfile, "previous-profile", false},
    CommandOption{Command::Volume, "volume", true},
    CommandOption{Command::Mute, "mute", true},
    CommandOption{Command::Save, "save", true},
    CommandOption{Command::ListProfiles, "list-profiles", false},
    CommandOption{Command::Status, "status", false},
};

// Whether the argument is one of the commands that take the next argument as their value.
bool takesNextValue(const QString& argument)
{
    for (const CommandOption& c : kCommandOptions) {
        if (c.takesValue && (argument == QLatin1String("--") + QLatin1String(c.name) ||
                             argument == QLatin1String("-") + QLatin1String(c.name)))
            return true;
    }
    return false;
}

TCommandLine::Result failure(TCommandLine::Status status, const QString& error)
{
    TCommandLine::Result result;
    result.status = status;
    result.error = error;
    return result;
}

} // namespace

QStringList TCommandLine::withoutQtOptions(const QStringList& arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i > 0 && argument == QLatin1String("--")) {
            kept += arguments.mid(i);
            break;
        }
        if (i > 0 && takesNextValue(argument)) {
            // Its value is a name or VALUE, whatever it looks like.
            kept += arguments.mid(i, 2);
            ++i;
            continue;
        }
        bool valueAttached = false;
        const QtOption* option = i > 0 ? qtOption(argument, valueAttached) : nullptr;
        if (!option) {
            kept.append(argument);
            continue;
        }
        if (option->takesValue && !valueAttached)
            ++i;
    }
    return kept;
}

TCommandLine::Result TCommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption tray(QStringLiteral("tray"), QString());
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(tray);
    for (const CommandOption& c : kCommandOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(c.name), QString(),
                                            c.takesValue ? QStringLiteral("value") : QString()));

    if (!parser.parse(withoutQtOptions(arguments)))
        return failure(Status::UsageError, parser.errorText());

    Result result;
    TCommandLineOptions& options = result.options;
    // --help and --version answer whatever else was given.
    if (parser.isSet(help)) {
        options.command = Command::Help;
        return result;
    }
    if (parser.isSet(version)) {
        options.command = Command::Version;
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return failure(Status::UsageError, QStringLiteral("unexpected argument '%1'")
                                               .arg(parser.positionalArguments().constFirst()));

    // In the order given, each time it is given: one given twice is two commands too, the
    // second undoing the first.
    QStringList given;
    for (const QString& name : parser.optionNames()) {
        for (const CommandOption& c : kCommandOptions) {
            if (name == QLatin1String(c.name)) {
                given.append(QStringLiteral("--") + name);
                options.command = c.command;
            }
        }
    }
    if (given.size() > 1)
        return failure(Status::UsageError,
                       QStringLiteral("one command at a time: %1 given together")
                           .arg(given.join(QLatin1String(", "))));
    options.tray = parser.isSet(tray);
    if (options.tray && options.command != Command::None)
        return failure(Status::UsageError,
                       QStringLiteral("--tray starts the window; it does not go with %1")
                           .arg(given.constFirst()));

    switch (options.command) {
    case Command::Profile:
        options.name = parser.value(QStringLiteral("profile"));
        break;
    case Command::Save:
        options.name = parser.value(QStringLiteral("save"));
        break;
    case Command::Volume: {
        const QString text = parser.value(QStringLiteral("volume"));
        options.volume = TVolumeValue::parse(text);
        if (!options.volume)
            return failure(Status::BadValue,
                           QStringLiteral("bad volume '%1': give a level 0..65535, N%, +N% or "
                                          "-N% (N 0..100)")
                               .arg(text));
        break;
    }
    case Command::Mute: {
        const QString text = parser.value(QStringLiteral("mute"));
        if (text == QLatin1String("on"))
            options.mute = TCommandLineOptions::MuteValue::On;
        else if (text == QLatin1String("off"))
            options.mute = TCommandLineOptions::MuteValue::Off;
        else if (text == QLatin1String("toggle"))
            options.mute = TCommandLineOptions::MuteValue::Toggle;
        else
            return failure(Status::BadValue,
                           QStringLiteral("bad mute value '%1': give on, off or toggle").arg(text));
        break;
    }
    default:
        break;
    }
    return result;
}

QString TCommandLine::helpText()
{
    return QStringLiteral(
        "Usage: kelvaro [--tray | COMMAND]\n"
        "\n"
        "Kelvaro controls the speakers' volume and mute and keeps named volume profiles.\n"
        "Without a command it opens its window. With one it does that one thing and\n"
        "ends: when a Kelvaro window runs, the command is handed to that window; when\n"
        "none runs, the command sets the sound server itself. One command at a time.\n"
        "\n"
        "Commands:\n"
        "  --profile NAME        recall the profile NAME (letter case does not matter)\n"
        "  --next-profile        recall the profile after the current one, in the\n"
        "                        list's order, wrapping around (the current one is the\n"
        "                        first whose level the volume has, else the first)\n"
        "  --previous-profile    recall the profile before the current one\n"
        "  --volume VALUE        set the volume: a level 0..65535, N% of full volume, or\n"
        "                        +N% / -N% added to the current level (N 0..100)\n"
        "  --mute on|off|toggle  switch mute on, off, or over\n"
        "  --save NAME           store the current volume as the profile NAME\n"
        "  --list-profiles       print the profiles, one a line: name, a tab, its level\n"
        "  --status              print the lines 'volume: LEVEL', 'percent: N',\n"
        "                        'mute: on|off', and 'profile: NAME' when a profile\n"
        "                        has that level\n"
        "\n"
        "Options:\n"
        "  --tray                start the window hidden, with the panel icon\n"
        "  -h, --help            print this help and end\n"
        "  -v, --version         print the version and end\n"
        "\n"
        "Examples:\n"
        "  kelvaro --profile Night\n"
        "  kelvaro --volume +5%\n"
        "  kelvaro --volume 32768\n"
        "  kelvaro --mute toggle\n"
        "\n"
        "Exit status: 0 done; 1 failed (unknown profile, bad value, refused name, no\n"
        "sound server), with nothing changed; 2 the command line is wrong.\n");
}
