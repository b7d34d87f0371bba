// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A stored profile as the ways in from outside the window list it: its name and level.
struct TProfileEntry
{
    QString name;
    int level = 0;
};

// An output as the ways in from outside the window list it: its name, its limit and its safe
// level (levels; none when it has none).
struct TOutputEntry
{
    QString name;
    std::optional<int> limit;
    std::optional<int> safeLevel;
};

// What the ways in from outside the window (the session bus, the panel icon, notifications)
// may ask of the running main window. The window's side implements it; the desktop's services
// receive it, so neither library links the other. Every call runs on the UI thread and goes
// the window's own way (the slider, the Mute box, the profile box), so the window shows the
// change at once. Errors come back as the text the window's error box would show.
class TRemoteControl
{
public:
    virtual ~TRemoteControl() = default;

    // The level the slider shows (0..65535) and the Mute box's state.
    virtual int volume() const = 0;
    virtual bool muted() const = 0;
    // The volume in decibels as the sound server converts it (-infinity for silence); none
    // when the mixer has no such figure.
    virtual std::optional<double> volumeDb() const = 0;
    // The profile whose stored level the volume has now, in list order; empty when none.
    virtual QString currentProfile() const = 0;
    // The stored profiles in the settings file's order.
    virtual QList<TProfileEntry> profiles() const = 0;

    // Recalls a stored profile (the name compares without case). False, changing nothing, when
    // no such profile is stored; error then holds the message.
    virtual bool recallProfile(const QString& name, QString* error) = 0;
    // Stores the current level under the name, with the window's rules for names.
    virtual bool saveProfile(const QString& name, QString* error) = 0;
    virtual bool deleteProfile(const QString& name, QString* error) = 0;
    // Sets the level (clamped into 0..65535) and the mute state, as the slider and Mute box do.
    virtual void setVolume(int level) = 0;
    virtual void setMuted(bool muted) = 0;

    // The hearing guard: the output the volume reaches now (empty when the mixer names none),
    // the outputs with their limits (the current one among them), and an output's limit set
    // (none: off), which holds at once. A remote control without a model has no outputs.
    virtual QString currentOutput() const { return {}; }
    virtual QList<TOutputEntry> outputs() const { return {}; }
    virtual bool setLimit(const QString& output, std::optional<int> limit, QString* error)
    {
        (void)output;
        (void)limit;
        if (error)
            *error = QStringLiteral("no output limits here");
        return false;
    }
    virtual bool setSafeLevel(const QString& output, std::optional<int> level, QString* error)
    {
        (void)output;
        (void)level;
        if (error)
            *error = QStringLiteral("no output limits here");
        return false;
    }

    // The window: shown and raised, hidden, whether it is shown.
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual bool windowShown() const = 0;
    // In the panel's mode closing the window only hides it; quit() then ends the program,
    // storing the window position as closing does.
    virtual void setHideOnClose(bool hide) = 0;
    virtual void quit() = 0;

    // Called on the UI thread after the volume, mute or current profile changed, whatever the
    // cause (the window, a poll, another program, a call of this interface). One listener a
    // caller; the returned number removes it again.
    virtual int addChangeListener(std::function<void()> listener) = 0;
    virtual void removeChangeListener(int id) = 0;
};
