// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/LocalTarget.h"

#include "mixer/VolumeControl.h"

#include <cstring>
#include <exception>

TLocalTarget::TLocalTarget(std::unique_ptr<TVolumeControl> control, const QString& settingsFile)
    : FControl(std::move(control)), FProfiles(settingsFile)
{
}

TLocalTarget::~TLocalTarget() = default;

std::unique_ptr<TLocalTarget> TLocalTarget::open(std::unique_ptr<TMixerLayer> mixer,
                                                 const QString& settingsFile, QString* error)
{
    // Without a sound server or card every write is taken and dropped: a command would end
    // as though it had done something.
    if (std::strcmp(mixer->name(), "none") == 0) {
        *error = QStringLiteral("no sound server or sound card answers");
        return nullptr;
    }
    auto control = std::make_unique<TVolumeControl>(nullptr, std::move(mixer));
    return std::unique_ptr<TLocalTarget>(new TLocalTarget(std::move(control), settingsFile));
}

bool TLocalTarget::volume(uint16_t& level, QString*)
{
    level = FControl->Volume();
    return true;
}

bool TLocalTarget::muted(bool& muted, QString*)
{
    muted = FControl->Mute();
    return true;
}

bool TLocalTarget::currentProfile(QString& name, QString*)
{
    name = FProfiles.current(FControl->Volume());
    return true;
}

bool TLocalTarget::setVolume(uint16_t level, QString*)
{
    FControl->SetVolume(level);
    return true;
}

bool TLocalTarget::setMuted(bool muted, QString*)
{
    FControl->SetMute(muted);
    return true;
}

bool TLocalTarget::recallProfile(const QString& name, QString* error)
{
    const std::optional<int> level = FProfiles.recallLevel(name);
    if (!level) {
        *error = QStringLiteral("no profile named \"%1\"").arg(name);
        return false;
    }
    FControl->SetVolume(static_cast<uint16_t>(*level));
    return true;
}

bool TLocalTarget::saveProfile(const QString& name, QString* error)
{
    // The window's rules and messages: a refused name (EProfileNameError) or a file that
    // cannot be written (ESettingsWriteError) writes nothing.
    try {
        FProfiles.record(name, FControl->Volume());
        return true;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
}
