// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/VolumeValue.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// What the program was asked to do: show its window (no command), or one command.
struct TCommandLineOptions
{
    enum class Command
    {
        None,
        Help,
        Version,
        Profile,
        NextProfile,
        PreviousProfile,
        Volume,
        Mute,
        Save,
        ListProfiles,
        Status,
        Get,
        Limit,
        SafeLevel,
        ListOutputs
    };
    enum class MuteValue
    {
        On,
        Off,
        Toggle
    };

    // What --get prints.
    enum class GetValue
    {
        Volume,
        Percent,
        Db,
        Mute,
        Profile
    };

    Command command = Command::None;
    // The profile of --profile and --save, as given.
    QString name;
    std::optional<TVolumeValue> volume;
    MuteValue mute = MuteValue::Toggle;
    GetValue get = GetValue::Volume;
    // --limit's or --safe-level's level (none: off), for --output's output (empty: the
    // current one).
    std::optional<uint16_t> limit;
    QString output;
    // --tray: the window starts with the panel icon, hidden.
    bool tray = false;
};

// The program's arguments. They are read before any application object is made, so that a
// command needs no display and loads no more of Qt than it uses. Qt's own window options
// (-platform, -style, -session, ...) are left to the application object and pass unread.
// One command a call: two are refused, as is a command with --tray.
class TCommandLine
{
    Q_DECLARE_TR_FUNCTIONS(TCommandLine)

public:
    enum class Status
    {
        Ok,
        // A VALUE that is not one (exit status 1).
        BadValue,
        // An unknown option, a missing or extra argument, two commands, a --get of no value it
        // knows (exit status 2).
        UsageError
    };
    static constexpr int kExitFailure = 1;
    static constexpr int kExitUsage = 2;

    struct Result
    {
        Status status = Status::Ok;
        TCommandLineOptions options;
        // One line, without the program's name, when the status is not Ok.
        QString error;
    };

    // main()'s arguments as text in the system's encoding; none, with error holding the one
    // line that says which, when one is not valid in it: such an argument is never read as
    // another text (with U+FFFD for its bytes), which could name another profile.
    static std::optional<QStringList> decodeArguments(int argc, char** argv,
                                                      QString* error = nullptr);
    // arguments: as main() received them, the program first. The messages are in the
    // language of the translations installed (Translations::install).
    static Result parse(const QStringList& arguments);
    // The options the parser reads: one for each of app/OptionTable.h's entries.
    static QList<QCommandLineOption> parserOptions();
    // The text --help prints, its options' lines from app/OptionTable.h.
    static QString helpText();
    // Removes Qt's own window options, with their values, from the arguments.
    static QStringList withoutQtOptions(const QStringList& arguments);
};
