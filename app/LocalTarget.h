// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/CommandTarget.h"
#include "app/KelvaroModel.h"

#include <memory>

// A command's changes made by the command itself, with no window running: on a model of its
// own over the same volume control component and settings file the window uses, with no
// window, no sound and no "Default" profile written. The mixer is opened when a command first
// needs it, so that listing the profiles reaches no sound server.
class TLocalTarget final : public TCommandTarget
{
public:
    TLocalTarget(TKelvaroModel::MixerFactory mixer, const QString& settingsFile);
    ~TLocalTarget() override;
    TLocalTarget(const TLocalTarget&) = delete;
    TLocalTarget& operator=(const TLocalTarget&) = delete;

    bool volume(uint16_t& level, QString* error) override;
    bool muted(bool& muted, QString* error) override;
    bool volumeDb(double& db, QString* error) override;
    bool currentProfile(QString& name, QString* error) override;
    bool profiles(QList<TProfileStore::Entry>& list, QString* error) override;
    bool setVolume(uint16_t level, QString* error) override;
    bool setMuted(bool muted, QString* error) override;
    bool recallProfile(const QString& name, QString* error) override;
    bool saveProfile(const QString& name, QString* error) override;
    bool currentOutput(QString& name, QString* error) override;
    bool outputs(QList<TOutputStore::Entry>& list, QString* error) override;
    bool setLimit(const QString& output, std::optional<uint16_t> limit, QString* error) override;
    bool setSafeLevel(const QString& output, std::optional<uint16_t> level,
                      QString* error) override;

private:
    // The model with its mixer open; null, with error set, when no mixer answers (a command
    // would then report success for nothing).
    TKelvaroModel* mixed(QString* error);

    TKelvaroModel FModel;
    bool FOpened = false;
    bool FMixer = false;
};
