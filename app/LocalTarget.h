// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/CommandTarget.h"
#include "settings/ProfileStore.h"

#include <functional>
#include <memory>

class TMixerLayer;
class TVolumeControl;

// A command's changes made by the command itself, with no window running: through the same
// volume control component and profile store the window uses, with no window, no sound and
// no "Default" profile written. The mixer is opened when a command first needs it, so that
// listing the profiles reaches no sound server.
class TLocalTarget final : public TCommandTarget
{
public:
    using MixerFactory = std::function<std::unique_ptr<TMixerLayer>()>;

    TLocalTarget(MixerFactory mixer, const QString& settingsFile);
    ~TLocalTarget() override;
    TLocalTarget(const TLocalTarget&) = delete;
    TLocalTarget& operator=(const TLocalTarget&) = delete;

    bool volume(uint16_t& level, QString* error) override;
    bool muted(bool& muted, QString* error) override;
    bool currentProfile(QString& name, QString* error) override;
    bool profiles(QList<TProfileStore::Entry>& list, QString* error) override;
    bool setVolume(uint16_t level, QString* error) override;
    bool setMuted(bool muted, QString* error) override;
    bool recallProfile(const QString& name, QString* error) override;
    bool saveProfile(const QString& name, QString* error) override;

private:
    // The volume control, opened at the first call; null, with error set, when no mixer
    // answers (a command would then report success for nothing).
    TVolumeControl* control(QString* error);

    MixerFactory FMixerFactory;
    std::unique_ptr<TVolumeControl> FControl;
    TProfileStore FProfiles;
};
