// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Command.h"

#include "app/LocalTarget.h"
#include "app/Notifier.h"
#include "app/PrintableText.h"
#include "app/Translations.h"
#include "app/WindowTarget.h"
#include "mixer/MixerBackends.h"
#include "res/version.h"
#include "settings/ProfileStore.h"
#include "settings/SettingsPath.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

namespace {

using Command = TCommandLineOptions::Command;
using MuteValue = TCommandLineOptions::MuteValue;

constexpr int kDone = 0;
// How long a command waits for the notification daemon's answer before it ends.
constexpr int kNotifyWaitMs = 1000;

void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void printError(const QString& line)
{
    // One line, whatever a name in it holds: its line breaks and escapes shown as such.
    print(stderr, QStringLiteral("kelvaro: ") + PrintableText::escaped(line) + u'\n');
}

// Whether the command changes the volume, mute or the profile the volume is at.
bool changesLevel(Command command)
{
    switch (command) {
    case Command::Volume:
    case Command::Mute:
    case Command::Profile:
    case Command::NextProfile:
    case Command::PreviousProfile:
        return true;
    default:
        return false;
    }
}

// With no window to show it, the command shows the change's notification itself, as the
// window does for a command it is handed; nothing when no notification service runs.
void notifyChange(TCommandTarget& target)
{
    const std::unique_ptr<TNotifier> notifier = TNotifier::onSessionBus();
    uint16_t level = 0;
    bool muted = false;
    QString profile;
    QString ignored;
    if (!notifier || !target.volume(level, &ignored) || !target.muted(muted, &ignored) ||
        !target.currentProfile(profile, &ignored))
        return;
    notifier->notify(profile, level, muted);
    notifier->waitForReplies(kNotifyWaitMs);
}

} // namespace

TCommand::TCommand(const TCommandLineOptions& options) : FOptions(options) {}

bool TCommand::changesLevel() const
{
    return ::changesLevel(FOptions.command);
}

bool TCommand::runsOnWindow() const
{
    switch (FOptions.command) {
    case Command::None:
    case Command::Help:
    case Command::Version:
        return false;
    default:
        return !FOptions.tray;
    }
}

int TCommand::recall(TCommandTarget& target, QString& error) const
{
    QList<TProfileStore::Entry> profiles;
    if (!target.profiles(profiles, &error))
        return TCommandLine::kExitFailure;
    QString name;
    if (FOptions.command == Command::Profile) {
        // In the window a name with no stored level reads as 0; from here a typo would silence
        // the speakers, so an unknown name changes nothing.
        const QString wanted = TProfileStore::nameOf(FOptions.name);
        const auto found = std::find_if(profiles.cbegin(), profiles.cend(), [&](const auto& p) {
            return p.name.compare(wanted, Qt::CaseInsensitive) == 0;
        });
        if (found == profiles.cend()) {
            error = tr("no profile named \"%1\"").arg(FOptions.name);
            return TCommandLine::kExitFailure;
        }
        if (!found->level) {
            error = tr("the profile \"%1\" holds no level").arg(found->name);
            return TCommandLine::kExitFailure;
        }
        name = found->name;
    } else {
        uint16_t level = 0;
        QString current;
        if (!target.volume(level, &error) || !target.currentProfile(current, &error))
            return TCommandLine::kExitFailure;
        // From the current profile: of two profiles of one level, the one recalled last.
        name = TProfileStore::neighbour(profiles, level,
                                        FOptions.command == Command::NextProfile ? 1 : -1,
                                        current);
        if (name.isNull()) {
            error = tr("no profile is stored");
            return TCommandLine::kExitFailure;
        }
    }
    return target.recallProfile(name, &error) ? kDone : TCommandLine::kExitFailure;
}

int TCommand::get(TCommandTarget& target, QString& output, QString& error) const
{
    using Get = TCommandLineOptions::GetValue;
    uint16_t level = 0;
    bool muted = false;
    QString profile;
    double db = 0;
    bool read = false;
    switch (FOptions.get) {
    case Get::Volume:
    case Get::Percent:
        read = target.volume(level, &error);
        break;
    case Get::Db:
        read = target.volumeDb(db, &error);
        break;
    case Get::Mute:
        read = target.muted(muted, &error);
        break;
    case Get::Profile:
        read = target.currentProfile(profile, &error);
        break;
    }
    if (!read)
        return TCommandLine::kExitFailure;
    switch (FOptions.get) {
    case Get::Volume:
        output = QString::number(level);
        break;
    case Get::Percent:
        output = QString::number(TMixerLayer::percentOfLevel(level));
        break;
    case Get::Db:
        // As pactl prints it: two decimals, and silence as -inf.
        output = std::isinf(db) && db < 0 ? QStringLiteral("-inf")
                                          : QString::asprintf("%.2f", db);
        break;
    case Get::Mute:
        output = muted ? QStringLiteral("on") : QStringLiteral("off");
        break;
    case Get::Profile:
        output = profile;
        break;
    }
    output += u'\n';
    return kDone;
}

int TCommand::run(TCommandTarget& target, QString& output, QString& error) const
{
    const int failed = TCommandLine::kExitFailure;
    switch (FOptions.command) {
    case Command::ListProfiles: {
        QList<TProfileStore::Entry> profiles;
        if (!target.profiles(profiles, &error))
            return failed;
        // A value that is no number reads as 0, as the window reads it.
        for (const TProfileStore::Entry& profile : std::as_const(profiles))
            output += profile.name + u'\t' + QString::number(profile.level.value_or(0)) + u'\n';
        return kDone;
    }
    case Command::Status: {
        uint16_t level = 0;
        bool muted = false;
        QString profile;
        if (!target.volume(level, &error) || !target.muted(muted, &error) ||
            !target.currentProfile(profile, &error))
            return failed;
        output += QStringLiteral("volume: %1\npercent: %2\nmute: %3\n")
                      .arg(level)
                      .arg(TMixerLayer::percentOfLevel(level))
                      .arg(muted ? QLatin1String("on") : QLatin1String("off"));
        if (!profile.isEmpty())
            output += QStringLiteral("profile: ") + profile + u'\n';
        // The current output and its limit, when it has one.
        QList<TOutputStore::Entry> outputs;
        QString current;
        if (!target.outputs(outputs, &error) || !target.currentOutput(current, &error))
            return failed;
        for (const TOutputStore::Entry& entry : std::as_const(outputs))
            if (entry.name == current && entry.limit)
                output += QStringLiteral("output: %1\nlimit: %2\n").arg(current).arg(*entry.limit);
        return kDone;
    }
    case Command::Get:
        return get(target, output, error);
    case Command::Volume: {
        uint16_t level = 0;
        if (FOptions.volume->relative() && !target.volume(level, &error))
            return failed;
        return target.setVolume(FOptions.volume->levelFrom(level), &error) ? kDone : failed;
    }
    case Command::Mute: {
        bool muted = FOptions.mute == MuteValue::On;
        if (FOptions.mute == MuteValue::Toggle) {
            if (!target.muted(muted, &error))
                return failed;
            muted = !muted;
        }
        return target.setMuted(muted, &error) ? kDone : failed;
    }
    case Command::Save:
        return target.saveProfile(FOptions.name, &error) ? kDone : failed;
    case Command::Limit:
    case Command::SafeLevel: {
        QString output = FOptions.output;
        if (output.isEmpty()) {
            if (!target.currentOutput(output, &error))
                return failed;
            if (output.isEmpty()) {
                error = QStringLiteral("the sound server names no output to limit");
                return failed;
            }
        }
        const bool set = FOptions.command == Command::Limit
                             ? target.setLimit(output, FOptions.limit, &error)
                             : target.setSafeLevel(output, FOptions.limit, &error);
        return set ? kDone : failed;
    }
    case Command::ListOutputs: {
        QList<TOutputStore::Entry> outputs;
        QString current;
        if (!target.outputs(outputs, &error) || !target.currentOutput(current, &error))
            return failed;
        for (const TOutputStore::Entry& entry : std::as_const(outputs))
            output += entry.name + u'\t' +
                      (entry.limit ? QString::number(*entry.limit) : QStringLiteral("off")) +
                      u'\t' +
                      (entry.safeLevel ? QString::number(*entry.safeLevel) : QStringLiteral("off")) +
                      (entry.name == current ? QStringLiteral("\tcurrent") : QString()) + u'\n';
        return kDone;
    }
    case Command::Profile:
    case Command::NextProfile:
    case Command::PreviousProfile:
        return recall(target, error);
    case Command::None:
    case Command::Help:
    case Command::Version:
        break;
    }
    error = tr("nothing to do");
    return TCommandLine::kExitUsage;
}

int TCommand::main(int argc, char** argv, const TCommandLine::Result* firstLook)
{
    if (firstLook && firstLook->status == TCommandLine::Status::Ok &&
        firstLook->options.command == Command::Version) {
        print(stdout, QStringLiteral("kelvaro " KELVARO_VERSION "\n"));
        return kDone;
    }

    QCoreApplication app(argc, argv);
    // Before the arguments are read: the parser's own messages (Qt's) come in the language of
    // the translations installed when it runs, as ours do.
    Translations::install();
    QString invalid;
    const std::optional<QStringList> arguments =
        TCommandLine::decodeArguments(argc, argv, &invalid);
    if (!arguments) {
        printError(invalid);
        return TCommandLine::kExitFailure;
    }
    const TCommandLine::Result parsed = TCommandLine::parse(*arguments);
    if (parsed.status != TCommandLine::Status::Ok) {
        printError(tr("%1 (kelvaro --help lists the options)").arg(parsed.error));
        return parsed.status == TCommandLine::Status::BadValue ? TCommandLine::kExitFailure
                                                               : TCommandLine::kExitUsage;
    }
    if (parsed.options.command == Command::Help) {
        print(stdout, TCommandLine::helpText());
        return kDone;
    }
    if (parsed.options.command == Command::Version) {
        print(stdout, QStringLiteral("kelvaro " KELVARO_VERSION "\n"));
        return kDone;
    }

    QCoreApplication::setApplicationName(QStringLiteral("kelvaro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVARO_VERSION));
    const TCommand command(parsed.options);
    QString output;
    QString error;
    int status = kDone;
    // Nothing the settings file or the mixer raises may end the program unreported.
    const auto runOn = [&](TCommandTarget& target) {
        try {
            return command.run(target, output, error);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            return TCommandLine::kExitFailure;
        }
    };
    QString busError;
    std::unique_ptr<TWindowTarget> window = TWindowTarget::find(&busError);
    if (!window && !busError.isEmpty()) {
        // A window may be waiting behind that bus: a change made here would be behind its back.
        printError(tr("the session bus cannot be reached: %1; nothing was changed")
                       .arg(busError));
        return TCommandLine::kExitFailure;
    }
    if (window)
        status = window->run(TCommandLine::withoutQtOptions(*arguments).mid(1), output, error);
    // No window, or one that ended since it was found: the command does its work itself.
    if (!window || (status != kDone && window->gone())) {
        window.reset();
        output.clear();
        error.clear();
        TLocalTarget local(&createSystemMixer, settingsFilePath());
        status = runOn(local);
        if (status == kDone && command.changesLevel()) {
            try {
                notifyChange(local);
            } catch (const std::exception&) {
                // The change is made; a notification that cannot be shown is no failure.
            }
        }
    }
    print(stdout, output);
    if (status != kDone)
        printError(error);
    return status;
}
