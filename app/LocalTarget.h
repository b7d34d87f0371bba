// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/CommandTarget.h"
#include "settings/ProfileStore.h"

#include <memory>

class TMixerLayer;
class TVolumeControl;

// A command's changes made by the command itself, with no window running: through the same
// volume control component and profile store the window uses, with no window, no sound and
// no "Default" profile written.
class TLocalTarget final : public TCommandTarget
{
public:
    // Opens the mixer; error says why when no mixer can be reached (a command would then
    // report success for nothing).
    static std::unique_ptr<TLocalTarget> open(std::unique_ptr<TMixerLayer> mixer,
                                              const QString& settingsFile, QString* error);
    ~TLocalTarget() override;

    bool volume(uint16_t& level, QString* error) override;
    bool muted(bool& muted, QString* error) override;
    bool currentProfile(QString& name, QString* error) override;
    bool setVolume(uint16_t level, QString* error) override;
    bool setMuted(bool muted, QString* error) override;
    bool recallProfile(const QString& name, QString* error) override;
    bool saveProfile(const QString& name, QString* error) override;

private:
    TLocalTarget(std::unique_ptr<TVolumeControl> control, const QString& settingsFile);

    std::unique_ptr<TVolumeControl> FControl;
    TProfileStore FProfiles;
};
