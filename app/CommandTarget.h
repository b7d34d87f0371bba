// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "settings/OutputStore.h"
#include "settings/ProfileStore.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// Where a command's changes go and its answers come from: a running Kelvaro window (over the
// session bus), or, with none running, the mixer and the settings file themselves. A call that
// fails leaves error the message for the user and changes nothing.
class TCommandTarget
{
public:
    virtual ~TCommandTarget() = default;

    virtual bool volume(uint16_t& level, QString* error) = 0;
    virtual bool muted(bool& muted, QString* error) = 0;
    // The volume in decibels as the sound server converts it (-infinity for silence); false,
    // with error set, when the mixer gives no such figure.
    virtual bool volumeDb(double& db, QString* error) = 0;
    // The profile whose stored level the volume has; empty when none has it.
    virtual bool currentProfile(QString& name, QString* error) = 0;
    // The stored profiles in the settings file's order, with their levels.
    virtual bool profiles(QList<TProfileStore::Entry>& list, QString* error) = 0;

    virtual bool setVolume(uint16_t level, QString* error) = 0;
    virtual bool setMuted(bool muted, QString* error) = 0;
    // Recalls a stored profile, by a name as listed (the caller has made sure it is stored).
    virtual bool recallProfile(const QString& name, QString* error) = 0;
    // Stores the current level under the name, with the window's rules for names.
    virtual bool saveProfile(const QString& name, QString* error) = 0;

    // The hearing guard: the output the volume reaches now (empty when the mixer names none),
    // the outputs with their limits (the current one among them), an output's limit set (none:
    // off); a new limit below the volume brings it down at once.
    virtual bool currentOutput(QString& name, QString* error) = 0;
    virtual bool outputs(QList<TOutputStore::Entry>& list, QString* error) = 0;
    virtual bool setLimit(const QString& output, std::optional<uint16_t> limit,
                          QString* error) = 0;
    virtual bool setSafeLevel(const QString& output, std::optional<uint16_t> level,
                              QString* error) = 0;
};
