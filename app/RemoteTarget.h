// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/CommandTarget.h"

class TRemoteControl;

// A command run inside the running window, on the window's model through its remote control:
// the way in the session bus's RunCommand takes.
class TRemoteTarget final : public TCommandTarget
{
public:
    explicit TRemoteTarget(TRemoteControl& remote) : FRemote(remote) {}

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
    TRemoteControl& FRemote;
};
