// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/CommandLine.h"

#include "app/OptionTable.h"
#include "app/PrintableText.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <utility>

namespace {

using Command = TCommandLineOptions::Command;

// The window options QGuiApplication and QApplication read themselves (with one dash or two);
// the session manager restarts a program with -session. Those that take the next argument
// as their value say so.
struct QtOption
{
    // The option's name without dashes, matched exactly against the argument's name.
    const char* name;
    // When this is true and no "=value" is attached, the next argument is the option's value and
    // is dropped along with it.
    bool takesValue;
};
// withoutQtOptions removes each of these before the parser sees the arguments, so the parser never
// reports them as unknown.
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

// Strips one or two leading dashes and any "=value", then looks up what is left. For example,
// "--geometry=640x480" gives the geometry entry with valueAttached true, and "-reverse" gives the
// reverse entry with it false. A lone "-" or "--" is no option, and valueAttached is left
// untouched then.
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

using OptionTable::Entry;

// The option named, as the parser gives its name back (a letter or a word).
const Entry* entryNamed(QStringView name)
{
    // A name matches by its word, or by its letter when the name is one character. The first match
    // in table order wins.
    for (const Entry& entry : OptionTable::kEntries) {
        if (name == QLatin1String(entry.name) ||
            (entry.letter && name.size() == 1 && name.front() == QLatin1Char(entry.letter)))
            return &entry;
    }
    return nullptr;
}

// Whether the argument is one of the options that take the next argument as their value.
bool takesNextValue(const QString& argument)
{
    // A single dash before a word is looked up as the word, as parse() sets ParseAsLongOptions. An
    // argument with "=value" attached matches no entry, so it is not counted as taking the next
    // argument.
    if (!argument.startsWith(u'-'))
        return false;
    QStringView name(argument);
    name = name.mid(name.startsWith(QLatin1String("--")) ? 2 : 1);
    const Entry* entry = entryNamed(name);
    return entry && entry->value;
}

// Only status and message are set; the options keep their defaults.
TCommandLine::Result failure(TCommandLine::Status status, const QString& error)
{
    TCommandLine::Result result;
    result.status = status;
    result.error = error;
    return result;
}

} // namespace

std::optional<QStringList> TCommandLine::decodeArguments(int argc, char** argv, QString* error)
{
    QStringList arguments;
    // Argument 0, the program's path, is checked like every other argument.
    for (int i = 0; i < argc; ++i) {
        // A decoder of its own for each: one argument's fault is not carried into the next.
        QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
        const QString text = decoder(QByteArrayView(argv[i]));
        // The error shows the partly decoded text through PrintableText::escaped. The first
        // argument that fails stops the loop, and no partial list is returned.
        if (decoder.hasError()) {
            if (error)
                *error = tr("the argument \"%1\" is not valid text in the system's character "
                            "encoding; nothing was done")
                             .arg(PrintableText::escaped(text));
            return std::nullopt;
        }
        arguments.append(text);
    }
    return arguments;
}

QStringList TCommandLine::withoutQtOptions(const QStringList& arguments)
{
    QStringList kept;
    // Every check below needs i > 0, so argument 0 is always kept as it is.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Everything from "--" on is kept untouched, the "--" included, so the parser reads what
        // follows as positional arguments.
        if (i > 0 && argument == QLatin1String("--")) {
            kept += arguments.mid(i);
            break;
        }
        // This is checked before the Qt options. A value such as "-style" after an option that
        // takes one stays that option's value rather than being dropped. At the end of the list,
        // mid(i, 2) yields just the option.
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
        // "-platform wayland" drops both words, while "-platform=wayland" and "-reverse" drop only
        // themselves. A missing value at the end just ends the loop.
        if (option->takesValue && !valueAttached)
            ++i;
    }
    return kept;
}

TCommandLine::Result TCommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    // "-volume" reads as "--volume", matching how withoutQtOptions and takesNextValue strip one
    // dash or two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(parserOptions());

    // Qt's window options are gone by now, so they count neither as unknown options nor as
    // positional arguments.
    if (!parser.parse(withoutQtOptions(arguments)))
        return failure(Status::UsageError, parser.errorText());

    Result result;
    TCommandLineOptions& options = result.options;
    // --help and --version answer whatever else was given, --help first.
    for (const Entry& entry : OptionTable::kEntries) {
        if ((entry.command == Command::Help || entry.command == Command::Version) &&
            parser.isSet(QLatin1String(entry.name))) {
            options.command = entry.command;
            return result;
        }
    }
    // Only the first positional argument is named in the message.
    if (!parser.positionalArguments().isEmpty())
        return failure(Status::UsageError, tr("unexpected argument '%1'")
                                               .arg(parser.positionalArguments().constFirst()));

    // In the order given, each time it is given: one given twice is two commands too, the
    // second undoing the first.
    QStringList given;
    // This holds the value of the last command found. With more than one command the line is
    // refused below anyway.
    QString value;
    // --output names the output of --limit, and goes with nothing else.
    const bool outputGiven = parser.isSet(QStringLiteral("output"));
    // optionNames lists an option once per occurrence and by the name used, letter or word. So
    // "--mute on --mute off" appends "--mute" twice and is refused as two commands.
    for (const QString& name : parser.optionNames()) {
        const Entry* entry = entryNamed(name);
        // Plain options (Command::None) and --output do not count as commands.
        if (entry && entry->command != Command::None &&
            QLatin1String(entry->name) != QLatin1String("output")) {
            given.append(QStringLiteral("--") + QLatin1String(entry->name));
            options.command = entry->command;
            if (entry->value)
                value = parser.value(name);
        }
    }
    if (given.size() > 1)
        return failure(Status::UsageError,
                       tr("one command at a time: %1 given together")
                           .arg(given.join(QLatin1String(", "))));
    // --tray alone is allowed; with any command it is a usage error naming that command.
    options.tray = parser.isSet(QStringLiteral("tray"));
    if (options.tray && options.command != Command::None)
        return failure(Status::UsageError,
                       tr("--tray starts the window; it does not go with %1")
                           .arg(given.constFirst()));

    // For example, "--limit 50% --output NAME" passes, while "--output NAME" alone is a usage
    // error.
    if (outputGiven) {
        if (options.command != Command::Limit && options.command != Command::SafeLevel)
            return failure(Status::UsageError,
                           QStringLiteral("--output names the output of --limit or --safe-level; "
                                          "give one of them with it"));
        options.output = parser.value(QStringLiteral("output"));
        // A name of only blanks is a bad value rather than a usage error. The name stored is the
        // untrimmed text.
        if (options.output.trimmed().isEmpty())
            return failure(Status::BadValue, QStringLiteral("--output needs an output's name"));
    }

    switch (options.command) {
    case Command::Limit:
    case Command::SafeLevel: {
        // A level or a percentage as --volume takes them, or off; no relative step.
        if (value == QLatin1String("off"))
            break;
        // With "off", the break above leaves options.limit at its default.
        const std::optional<TVolumeValue> level = TVolumeValue::parse(value);
        if (!level || level->relative())
            return failure(Status::BadValue,
                           QStringLiteral("bad %1 '%2': give a level 0..65535, N% (N 0..100) "
                                          "or off")
                               .arg(options.command == Command::Limit ? QStringLiteral("limit")
                                                                      : QStringLiteral("safe level"),
                                    value));
        // Relative values are refused above, so the base passed here is 0.
        options.limit = level->levelFrom(0);
        break;
    }
    case Command::Profile:
    case Command::Save:
        // The name is stored as given; recall later matches it case-insensitively.
        options.name = value;
        break;
    case Command::Volume: {
        const QString& text = value;
        // Relative steps are kept as they are; Command::run reads the current level only for
        // those.
        options.volume = TVolumeValue::parse(text);
        if (!options.volume)
            return failure(Status::BadValue,
                           tr("bad volume '%1': give a level 0..65535, N%, +N% or "
                              "-N% (N 0..100)")
                               .arg(text));
        break;
    }
    case Command::Mute: {
        const QString& text = value;
        // Only exact, case-sensitive words match.
        if (text == QLatin1String("on"))
            options.mute = TCommandLineOptions::MuteValue::On;
        else if (text == QLatin1String("off"))
            options.mute = TCommandLineOptions::MuteValue::Off;
        else if (text == QLatin1String("toggle"))
            options.mute = TCommandLineOptions::MuteValue::Toggle;
        else
            return failure(Status::BadValue,
                           tr("bad mute value '%1': give on, off or toggle").arg(text));
        break;
    }
    case Command::Get: {
        using Get = TCommandLineOptions::GetValue;
        // The words --get accepts, matched exactly. An unknown word is a usage error, unlike the
        // other bad values.
        constexpr std::array kGetValues = {std::pair{"volume", Get::Volume},
                                           std::pair{"percent", Get::Percent},
                                           std::pair{"db", Get::Db}, std::pair{"mute", Get::Mute},
                                           std::pair{"profile", Get::Profile}};
        const auto found = std::find_if(kGetValues.cbegin(), kGetValues.cend(),
                                        [&](const auto& v) { return value == QLatin1String(v.first); });
        if (found == kGetValues.cend())
            return failure(Status::UsageError,
                           QStringLiteral("--get takes volume, percent, db, mute or profile, "
                                          "not '%1'")
                               .arg(value));
        options.get = found->second;
        break;
    }
    default:
        break;
    }
    return result;
}

// One parser option per table entry, with the letter first when there is one. A value name makes
// the parser expect a value, and no value name makes a flag. The description is left empty because
// helpText builds its own.
QList<QCommandLineOption> TCommandLine::parserOptions()
{
    QList<QCommandLineOption> options;
    for (const Entry& entry : OptionTable::kEntries) {
        QStringList names{QLatin1String(entry.name)};
        if (entry.letter)
            names.prepend(QString(QLatin1Char(entry.letter)));
        options.append(QCommandLineOption(names, QString(),
                                          entry.value ? QLatin1String(entry.value) : QString()));
    }
    return options;
}

namespace {

// The column where the options' descriptions begin.
constexpr qsizetype kHelpColumn = 24;

// The lines of one group's options: the names and value, then the description, its later
// lines under its first.
QString helpLines(OptionTable::Group group)
{
    QString text;
    for (const Entry& entry : OptionTable::kEntries) {
        if (entry.group != group)
            continue;
        // An entry with letter x, name word and value V gives "  -x, --word V".
        QString names = QStringLiteral("  ");
        if (entry.letter)
            names += QStringLiteral("-") + QLatin1Char(entry.letter) + QLatin1String(", ");
        names += QLatin1String("--") + QLatin1String(entry.name);
        if (entry.value)
            names += QLatin1Char(' ') + QLatin1String(entry.value);
        // A description never touches the names: two blanks at least, or a line of its own.
        if (names.size() + 2 > kHelpColumn)
            names += QLatin1Char('\n') + QString(kHelpColumn, u' ');
        else
            names = names.leftJustified(kHelpColumn);
        // The description is translated in the "OptionTable" context. Each line break in it is
        // followed by 24 blanks so later lines sit under the first.
        text += names +
                QCoreApplication::translate("OptionTable", entry.help)
                    .replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(kHelpColumn, u' ')) +
                QLatin1Char('\n');
    }
    return text;
}

} // namespace

QString TCommandLine::helpText()
{
    // The prose parts are translated. The examples are not, since they are literal command lines.
    return tr("Usage: kelvaro [--tray | COMMAND]\n"
              "\n"
              "Kelvaro controls the speakers' volume and mute and keeps named volume profiles.\n"
              "Without a command it opens its window. With one it does that one thing and\n"
              "ends: when a Kelvaro window runs, the command is handed to that window; when\n"
              "none runs, the command sets the sound server itself. One command at a time.\n") +
           u'\n' + tr("Commands:") + u'\n' + helpLines(OptionTable::Group::Command) + u'\n' +
           tr("Options:") + u'\n' + helpLines(OptionTable::Group::Option) + u'\n' +
           tr("Examples:") + u'\n' +
           QStringLiteral("  kelvaro --profile Night\n"
                          "  kelvaro --volume +5%\n"
                          "  kelvaro --volume 32768\n"
                          "  kelvaro --mute toggle\n") +
           u'\n' +
           tr("Exit status: 0 done; 1 failed (unknown profile, bad value, refused name, no\n"
              "sound server), with nothing changed; 2 the command line is wrong.\n");
}
