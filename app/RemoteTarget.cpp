// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/RemoteTarget.h"

#include "app/RemoteControl.h"

// The remote control keeps its level within the slider's 0..65535, so the narrowing cast keeps the
// value as it is.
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

// Fails only when the mixer has no decibel figure; db is then left as the caller had it, and error
// holds the reason.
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
    // Cleared first so nothing the caller held stays; the entries keep the settings file's order
    // and are copied field by field.
    list.clear();
    for (const TProfileEntry& entry : FRemote.profiles())
        list.append({entry.name, entry.level});
    return true;
}

bool TRemoteTarget::setVolume(uint16_t level, QString*)
{
    // A uint16_t is already within the remote's clamp range, so the level arrives unchanged; the
    // remote's setter reports nothing, hence true.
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

bool TRemoteTarget::currentOutput(QString& name, QString*)
{
    name = FRemote.currentOutput();
    return true;
}

bool TRemoteTarget::outputs(QList<TOutputStore::Entry>& list, QString*)
{
    list.clear();
    // An absent limit or safe level stays absent; a remote control without a model lists no
    // outputs, which gives an empty list.
    for (const TOutputEntry& entry : FRemote.outputs())
        list.append({entry.name,
                     entry.limit ? std::optional<uint16_t>(uint16_t(*entry.limit)) : std::nullopt,
                     entry.safeLevel ? std::optional<uint16_t>(uint16_t(*entry.safeLevel))
                                     : std::nullopt});
    return true;
}

bool TRemoteTarget::setLimit(const QString& output, std::optional<uint16_t> limit, QString* error)
{
    // Widened to int for the remote control, where none turns the limit off; without a model the
    // call fails with its fixed message.
    return FRemote.setLimit(output, limit ? std::optional<int>(*limit) : std::nullopt, error);
}

bool TRemoteTarget::setSafeLevel(const QString& output, std::optional<uint16_t> level,
                                 QString* error)
{
    return FRemote.setSafeLevel(output, level ? std::optional<int>(*level) : std::nullopt, error);
}
