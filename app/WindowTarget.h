// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/CommandTarget.h"

#include <QDBusConnection>

#include <memory>

class QDBusMessage;

// A command handed to the running Kelvaro window: the one owning org.kelvaro.kelvaro on the
// user's session bus. The window makes each change its own way, so it shows it at once and
// is the only writer of the settings file. Every call waits at most kTimeoutMs.
class TWindowTarget final : public TCommandTarget
{
public:
    static constexpr int kTimeoutMs = 2000;

    // The running window; none when no session bus can be reached (DBUS_SESSION_BUS_ADDRESS
    // unset, or nobody there) or no window owns the name. Neither is an error.
    static std::unique_ptr<TWindowTarget> find();
    ~TWindowTarget() override;

    bool volume(uint16_t& level, QString* error) override;
    bool muted(bool& muted, QString* error) override;
    bool currentProfile(QString& name, QString* error) override;
    bool profiles(QList<TProfileStore::Entry>& list, QString* error) override;
    bool setVolume(uint16_t level, QString* error) override;
    bool setMuted(bool muted, QString* error) override;
    bool recallProfile(const QString& name, QString* error) override;
    bool saveProfile(const QString& name, QString* error) override;

    // Whether a call found the window gone (it ended after find()): a command makes one change
    // as its last call, so nothing has changed and the command can be done without it.
    bool gone() const { return FGone; }

private:
    explicit TWindowTarget(const QDBusConnection& bus);
    bool call(const QString& method, const QVariantList& arguments, QString* error,
              QDBusMessage* reply = nullptr);
    bool property(const char* name, QVariant& value, QString* error);

    QDBusConnection FBus;
    bool FGone = false;
};
