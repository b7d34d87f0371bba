// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/RemoteTarget.h"

#include "app/RemoteControl.h"

bool TRemoteTarget::volume(uint16_t& level, QString*)
{
    level = static_cast<uint16_t>(FRemote.volume());
    return true;
}

bool TRemoteTarget::muted(bool& muted, QString*)
{
    muted = FRemote.muted();
    return true;
}

bool TRemoteTarget::volumeDb(double& db, QString* error)
{
    const std::optional<double> figure = FRemote.volumeDb();
    if (!figure)
        *error = QStringLiteral("the mixer gives no decibel figure for its volume");
    else
        db = *figure;
    return figure.has_value();
}

bool TRemoteTarget::currentProfile(QString& name, QString*)
{
    name = FRemote.currentProfile();
    return true;
}

bool TRemoteTarget::profiles(QList<TProfileStore::Entry>& list, QString*)
{
    list.clear();
    for (const TProfileEntry& entry : FRemote.profiles())
        list.append({entry.name, entry.level});
    return true;
}

bool TRemoteTarget::setVolume(uint16_t level, QString*)
{
    FRemote.setVolume(level);
    return true;
}

bool TRemoteTarget::setMuted(bool muted, QString*)
{
    FRemote.setMuted(muted);
    return true;
}

bool TRemoteTarget::recallProfile(const QString& name, QString* error)
{
    return FRemote.recallProfile(name, error);
}

bool TRemoteTarget::saveProfile(const QString& name, QString* error)
{
    return FRemote.saveProfile(name, error);
}
