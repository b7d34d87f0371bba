// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/services/RemoteControl.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <functional>

// A window's remote control without a window: it keeps a level, a mute state, the profiles and
// whether the window is shown, records the calls that change something ("show", "hide",
// "quit", "volume 1000", "mute on", "recall Night"), and tells the listeners of each change as
// the window does. changeFromOutside() changes the level as a poll would.
class RecordingRemote final : public TRemoteControl
{
public:
    static constexpr int kFull = 65535;

    int level = 0;
    bool mute = false;
    bool shown = false;
    bool hideOnClose = false;
    QList<TProfileEntry> stored;
    QStringList calls;

    int volume() const override { return level; }
    bool muted() const override { return mute; }
    QString currentProfile() const override
    {
        for (const TProfileEntry& p : stored)
            if (p.level == level)
                return p.name;
        return {};
    }
    QList<TProfileEntry> profiles() const override { return stored; }

    bool recallProfile(const QString& name, QString* error) override
    {
        for (const TProfileEntry& p : std::as_const(stored)) {
            if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
                calls << QStringLiteral("recall ") + p.name;
                level = p.level;
                changed();
                return true;
            }
        }
        if (error)
            *error = QStringLiteral("No profile named %1").arg(name);
        return false;
    }
    bool saveProfile(const QString& name, QString*) override
    {
        calls << QStringLiteral("save ") + name;
        stored.append({name, level});
        changed();
        return true;
    }
    bool deleteProfile(const QString& name, QString*) override
    {
        calls << QStringLiteral("delete ") + name;
        stored.removeIf([&](const TProfileEntry& p) { return p.name == name; });
        changed();
        return true;
    }
    void setVolume(int value) override
    {
        level = std::clamp(value, 0, kFull);
        calls << QStringLiteral("volume %1").arg(level);
        changed();
    }
    void setMuted(bool value) override
    {
        mute = value;
        calls << (value ? QStringLiteral("mute on") : QStringLiteral("mute off"));
        changed();
    }

    void showWindow() override
    {
        shown = true;
        calls << QStringLiteral("show");
    }
    void hideWindow() override
    {
        shown = false;
        calls << QStringLiteral("hide");
    }
    bool windowShown() const override { return shown; }
    void setHideOnClose(bool hide) override { hideOnClose = hide; }
    void quit() override { calls << QStringLiteral("quit"); }

    int addChangeListener(std::function<void()> listener) override
    {
        FListeners.insert(++FLastId, std::move(listener));
        return FLastId;
    }
    void removeChangeListener(int id) override { FListeners.remove(id); }
    int listeners() const { return int(FListeners.size()); }

    void changeFromOutside(int value)
    {
        level = value;
        changed();
    }

private:
    void changed()
    {
        for (const auto& listener : std::as_const(FListeners))
            listener();
    }

    QMap<int, std::function<void()>> FListeners;
    int FLastId = 0;
};
