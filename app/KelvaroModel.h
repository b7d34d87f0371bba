// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/MixerLayer.h"
#include "settings/ProfileStore.h"

#include <QDateTime>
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

    // Reads the mixer again; a difference is announced as the server's.
    void refresh();
    // From now on reads the mixer at each change it reports, or every kPollIntervalMs where it
    // reports none, so that other programs' changes show in every way in.
    void follow();

    // Sets the level (clamped into the mixer's range). From outside the window the level is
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
};

// A profile that a recall or delete from outside the window names and the file does not hold.
class ENoSuchProfile : public std::runtime_error
{
    Q_DECLARE_TR_FUNCTIONS(ENoSuchProfile)

public:
    explicit ENoSuchProfile(const QString& name);
};
