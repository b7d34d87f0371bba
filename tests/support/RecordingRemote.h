// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/RemoteControl.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

// A TRemoteControl with a state of its own instead of a window, for the desktop's services:
// it records each call ("recall Night", "volume 3000", "show", ...), keeps profiles as a list
// in order and refuses what the window would (an unknown profile, a name with "="), with a
// message a test can look for. change() plays an outside change: the listeners hear it.
class RecordingRemote final : public TRemoteControl
{
public:
    QStringList calls;
    int level = 0;
    bool mute = false;
    std::optional<double> db;
    QList<TProfileEntry> stored;
    bool shown = true;
    bool hideOnClose = false;
    bool quitAsked = false;

    int volume() const override { return level; }
    bool muted() const override { return mute; }
    std::optional<double> volumeDb() const override { return db; }
    QString currentProfile() const override
    {
        for (const TProfileEntry& e : stored)
            if (e.level == level)
                return e.name;
        return {};
    }
    QList<TProfileEntry> profiles() const override { return stored; }

    bool recallProfile(const QString& name, QString* error) override
    {
        calls << QStringLiteral("recall ") + name;
        const int i = find(name);
        if (i < 0)
            return refuse(error, QStringLiteral("There is no profile named \"%1\"").arg(name));
        change([&] { level = stored[i].level; });
        return true;
    }
    bool saveProfile(const QString& name, QString* error) override
    {
        calls << QStringLiteral("save ") + name;
        if (name.contains(u'='))
            return refuse(error,
                          QStringLiteral("The profile name \"%1\" cannot be saved").arg(name));
        change([&] {
            const int i = find(name);
            if (i < 0)
                stored.append({name, level});
            else
                stored[i].level = level;
        });
        return true;
    }
    bool deleteProfile(const QString& name, QString* error) override
    {
        calls << QStringLiteral("delete ") + name;
        const int i = find(name);
        if (i < 0)
            return refuse(error, QStringLiteral("There is no profile named \"%1\"").arg(name));
        change([&] { stored.removeAt(i); });
        return true;
    }
    void setVolume(int value) override
    {
        calls << QStringLiteral("volume %1").arg(value);
        change([&] { level = std::clamp(value, 0, 65535); });
    }
    void setMuted(bool value) override
    {
        calls << QStringLiteral("mute %1").arg(value ? "on" : "off");
        change([&] { mute = value; });
    }

    void showWindow() override
    {
        calls << QStringLiteral("show");
        shown = true;
    }
    void hideWindow() override
    {
        calls << QStringLiteral("hide");
        shown = false;
    }
    bool windowShown() const override { return shown; }
    void setHideOnClose(bool hide) override { hideOnClose = hide; }
    void quit() override
    {
        calls << QStringLiteral("quit");
        quitAsked = true;
    }

    int addChangeListener(std::function<void()> listener) override
    {
        FListeners.emplace(++FLastId, std::move(listener));
        return FLastId;
    }
    void removeChangeListener(int id) override { FListeners.erase(id); }
    int listeners() const { return int(FListeners.size()); }

    // Changes the state as edit does and, when that changed anything, tells the listeners, as
    // the window does for a change of any cause.
    template <class Edit> void change(Edit&& edit)
    {
        const auto before = std::make_tuple(level, mute, currentProfile());
        edit();
        if (std::make_tuple(level, mute, currentProfile()) == before)
            return;
        for (auto& [id, listener] : std::map(FListeners))
            listener();
    }

private:
    int find(const QString& name) const
    {
        for (int i = 0; i < stored.size(); ++i)
            if (stored[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    static bool refuse(QString* error, const QString& message)
    {
        if (error)
            *error = message;
        return false;
    }

    std::map<int, std::function<void()>> FListeners;
    int FLastId = 0;
};
