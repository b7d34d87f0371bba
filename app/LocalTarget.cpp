// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/LocalTarget.h"

#include "mixer/VolumeControl.h"

#include <cstring>
#include <exception>

TLocalTarget::TLocalTarget(MixerFactory mixer, const QString& settingsFile)
    : FMixerFactory(std::move(mixer)), FProfiles(settingsFile)
{
}

TLocalTarget::~TLocalTarget() = default;

TVolumeControl* TLocalTarget::control(QString* error)
{
    if (FControl)
        return FControl.get();
    std::unique_ptr<TMixerLayer> mixer = FMixerFactory();
    // Without a sound server or card every write is taken and dropped.
    if (std::strcmp(mixer->name(), "none") == 0) {
        *error = QStringLiteral("no sound server or sound card answers");
        return nullptr;
    }
    FControl = std::make_unique<TVolumeControl>(nullptr, std::move(mixer));
    return FControl.get();
}

bool TLocalTarget::volume(uint16_t& level, QString* error)
{
    TVolumeControl* vc = control(error);
    if (vc)
        level = vc->Volume();
    return vc;
}

bool TLocalTarget::muted(bool& muted, QString* error)
{
    TVolumeControl* vc = control(error);
    if (vc)
        muted = vc->Mute();
    return vc;
}

bool TLocalTarget::currentProfile(QString& name, QString* error)
{
    uint16_t level = 0;
    if (!volume(level, error))
        return false;
    name = FProfiles.profileAt(level);
    return true;
}

bool TLocalTarget::profiles(QList<TProfileStore::Entry>& list, QString*)
{
    list = FProfiles.entries();
    return true;
}

bool TLocalTarget::setVolume(uint16_t level, QString* error)
{
    TVolumeControl* vc = control(error);
    if (vc)
        vc->SetVolume(level);
    return vc;
}

bool TLocalTarget::setMuted(bool muted, QString* error)
{
    TVolumeControl* vc = control(error);
    if (vc)
        vc->SetMute(muted);
    return vc;
}

bool TLocalTarget::recallProfile(const QString& name, QString* error)
{
    const std::optional<int> level = FProfiles.recallLevel(name);
    if (!level) {
        *error = QStringLiteral("no profile named \"%1\"").arg(name);
        return false;
    }
    return setVolume(static_cast<uint16_t>(*level), error);
}

bool TLocalTarget::saveProfile(const QString& name, QString* error)
{
    uint16_t level = 0;
    if (!volume(level, error))
        return false;
    // The window's rules and messages: a refused name (EProfileNameError) or a file that
    // cannot be written (ESettingsWriteError) writes nothing.
    try {
        FProfiles.record(name, level);
        return true;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
}
