// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/MixerLayer.h"
#include "settings/OutputStore.h"
#include "settings/ProfileStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class TVolumeControl;

// Kelvaro's state and what can be done with it, one model that every way in shares: the
// window, the panel icon, the session bus and the command line. It holds the speakers' volume
// and mute as the mixer last gave them, the profiles of the settings file, and the current
// profile: the one recalled or saved last, while the volume stays at its level; otherwise the
// first in the file's order that has the volume's level.
//
// The mixer is reached through the volume control component, opened at the first need; the
// settings file is read once for each change of the file (its size, time and identity), not
// once for each question. Every change is announced once, with who made it.
class TKelvaroModel : public QObject
{
    Q_OBJECT

public:
    // Who made a change: the window's own controls, a way in from outside the window (the
    // session bus, the panel icon, a command), or the sound server (another program).
    enum class Origin
    {
        Window,
        Outside,
        Server
    };

    // How often the mixer is read while following it, where it reports no changes itself.
    static constexpr int kPollIntervalMs = 100;

    // The hearing guard's bound on pull-backs of other programs' raises, for each output: a
    // bucket of kPullBackBurst writes, refilled by one every kPullBackRefillMs. A program that
    // raises the level again and again gets at most that many pull-backs at once, then one for
    // each refill: the level goes back to the limit once the bucket has one again, never a
    // write for each of its raises.
    static constexpr int kPullBackBurst = 5;
    static constexpr int kPullBackRefillMs = 1000;

    // An output as the guard knows it: its name (the sound server's sink, with ":" and the
    // active port where it has ports) and the name it is shown by (the sink's description,
    // with the port's). Empty: the mixer names none (ALSA, no sound server).
    struct Output
    {
        QString name;
        QString displayName;
        bool operator==(const Output&) const = default;
    };

    using MixerFactory = std::function<std::unique_ptr<TMixerLayer>()>;

    // owner: the object the volume control component (object name "VC") and the model belong
    // to. The mixer is made and opened when the volume is first asked for or set.
    TKelvaroModel(MixerFactory mixer, std::function<QString()> settingsPath,
                  QObject* owner = nullptr);
    ~TKelvaroModel() override;

    // Opens the mixer now and reads it; the name of its backend ("none" without a sound server
    // or card).
    const char* open();

    uint16_t volume();
    bool muted();
    // The volume in decibels as the sound server converts it (-infinity for silence); none
    // when the mixer has no such figure (no sound server, a card without one).
    std::optional<double> volumeDb();
    // The current profile (see above); empty when no profile has the volume's level.
    QString currentProfile();
    // The stored profiles in the file's order, with the levels their recall sets.
    QList<TProfileStore::Entry> profiles();
    // The stored name the text stands for, compared without case; empty when none is stored.
    QString findProfile(const QString& text);

    // The output the volume reaches now.
    Output output();
    // The output's limit (a level); none when it has none.
    std::optional<uint16_t> limit(const QString& output);
    // The outputs the settings file holds a limit section for, in file order, and the current
    // one after them when it has none.
    QList<TOutputStore::Entry> outputs();
    // Sets the output's limit (none: off) in the settings file. When it is the current output
    // and the volume is above the new limit, the volume is brought down to it at once.
    // ESettingsValueError, ESettingsWriteError as TOutputStore::setLimit raises them.
    void setLimit(const QString& output, std::optional<uint16_t> limit, Origin origin);
    // The output's safe level (none: off): while following, when it becomes the output (at
    // the start, a new default sink, another active port) and its level is above its safe
    // level, the level is lowered to it once; levels at or below are left alone. Setting it
    // changes nothing now.
    std::optional<uint16_t> safeLevel(const QString& output);
    // What the guard did at the first refresh (the start), once: whoever shows notifications
    // may come after it. Lowered: to the safe level; otherwise brought back to the limit.
    struct StartNotice
    {
        bool lowered = false;
        QString displayName;
        uint16_t level = 0;
    };
    std::optional<StartNotice> takeStartNotice();
    void setSafeLevel(const QString& output, std::optional<uint16_t> level, Origin origin);

    // Reads the mixer again; a difference is announced as the server's. While following, a
    // level above the current output's limit is brought back to it (see kPullBackBurst).
    void refresh();
    // From now on reads the mixer at each change it reports, or every kPollIntervalMs where it
    // reports none, so that other programs' changes show in every way in.
    void follow();

    // Sets the level (clamped into the mixer's range, and to the current output's limit). From
    // outside the window the level is
    // written even when the model last saw it there: another program may have changed it
    // since, and the change asked for is made.
    void setVolume(int level, Origin origin);
    void setMuted(bool muted, Origin origin);

    // Recalls a stored profile (the name compares without case) and returns its stored name;
    // raises ENoSuchProfile, changing nothing, when none is stored or it holds no level.
    QString recallProfile(const QString& text, Origin origin);
    // The window's pick from its list: the level stored under the text's name, 0 when there is
    // none or it is no number (as the window reads it); that profile becomes the current one.
    // The caller sets the level.
    int selectProfile(const QString& text);
    // Stores the current level under the text's name and returns that name (EProfileNameError,
    // ESettingsWriteError as TProfileStore::record raises them).
    QString saveProfile(const QString& text, Origin origin);
    // Stores a level under a name without changing the current profile: the start's "Default",
    // written wherever the file puts it, as every start did (TProfileStore::Place::Anywhere).
    QString recordProfile(const QString& text, int level);
    // Forgets the text's name. From outside the window a name that is not stored raises
    // ENoSuchProfile; the window's Delete removes the key named in its box either way.
    void deleteProfile(const QString& text, Origin origin);
    // The profile after (step 1) or before (step -1) the current one, going round; empty when
    // none can be recalled.
    QString neighbourProfile(int step);

    // Called before each operation from outside the window (the window's start-up write is due
    // before anything else is done).
    void setBeforeOutsideOperation(std::function<void()> before);
    void beforeOutsideOperation();

Q_SIGNALS:
    // The volume, mute or current profile changed.
    void stateChanged(TKelvaroModel::Origin origin);
    // A profile was recalled, saved or deleted.
    void profileRecalled(const QString& name, TKelvaroModel::Origin origin);
    void profileSaved(const QString& name, TKelvaroModel::Origin origin);
    void profileDeleted(const QString& name, TKelvaroModel::Origin origin);
    // Another program's raise of the output above its limit was brought back to the limit.
    void limited(const QString& displayName, uint16_t limit);
    // An output's limit was set or switched off.
    void limitChanged(const QString& output, TKelvaroModel::Origin origin);
    // An output that appeared above its safe level was lowered to it.
    void lowered(const QString& displayName, uint16_t safeLevel);

private:
    struct State
    {
        uint16_t volume = 0;
        bool muted = false;
        QString profile;
        bool operator==(const State&) const = default;
    };
    struct FileStamp
    {
        QString path;
        qint64 size = -1;
        qint64 modified = 0;
        quint64 inode = 0;
        bool exists = false;
        bool operator==(const FileStamp&) const = default;
    };

    TVolumeControl& control();
    // The outputs' limits as the file held them at FOutputStamp.
    const QList<TOutputStore::Entry>& storedOutputs();
    // The level that may be written to the current output for the level asked.
    uint16_t guarded(uint16_t level);
    // A refresh's check of the limit: whether the level was brought back.
    bool pullBack();
    // A refresh's check of the safe level: whether the level was lowered.
    bool lowerToSafeLevel();
    const TOutputStore::Entry* storedOutput(const QString& output);
    TProfileStore store() const;
    FileStamp stamp() const;
    State state();
    // Announces the state when it differs from the one announced last.
    void announce(Origin origin);
    void setCurrent(const QString& name);
    // The current profile as the last run of the program left it, and keeping it for the next.
    QString remembered() const;
    void remember(const QString& name) const;

    MixerFactory FMixerFactory;
    std::function<QString()> FSettingsPath;
    QObject* FOwner;
    TVolumeControl* FControl = nullptr;
    const char* FMixerName = nullptr;
    bool FNotifies = false;
    bool FFollowing = false;
    uint16_t FVolume = 0;
    bool FMuted = false;
    // The profile recalled or saved last; current while the volume has its level.
    QString FCurrent;
    bool FRememberedRead = false;
    std::optional<State> FAnnounced;
    // The profiles as the file held them at FStamp.
    QList<TProfileStore::Entry> FProfiles;
    std::optional<FileStamp> FStamp;
    std::function<void()> FBeforeOutside;
    // The hearing guard: the current output as last read, the limits as the file held them,
    // and for each output the pull-backs its bucket still holds, since when it refills.
    Output FOutput;
    QList<TOutputStore::Entry> FOutputs;
    std::optional<FileStamp> FOutputStamp;
    struct Bucket
    {
        int tokens = kPullBackBurst;
        qint64 since = 0;
    };
    QHash<QString, Bucket> FBuckets;
    // The output a refresh found last, and whether one has found any: a change is a new output.
    QString FSeenOutput;
    bool FSeenAny = false;
    std::optional<StartNotice> FStartNotice;
    bool FStartNoticeDone = false;
    QTimer* FPullBackTimer = nullptr;
};

// A profile that a recall or delete from outside the window names and the file does not hold.
class ENoSuchProfile : public std::runtime_error
{
    Q_DECLARE_TR_FUNCTIONS(ENoSuchProfile)

public:
    explicit ENoSuchProfile(const QString& name);
};
