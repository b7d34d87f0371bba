// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/RemoteControl.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class TKelvaroModel;
class TfrmMain;

// The ways in from outside the window (the session bus, the panel icon) reach the window's
// model through this, and the window itself (shown, hidden, closed) through it: the model
// makes each change and the window shows it at once. Nothing here plays the feedback sound (no
// adjustment of the slider ends) or shows an error box: a refusal comes back as the box's
// text.
//
// It hears every change of the model, so its listeners hear of every change of the volume,
// mute or current profile, whatever made it. Owned by the window.
class TWindowRemote final : public QObject, public TRemoteControl
{
    Q_OBJECT

public:
    explicit TWindowRemote(TfrmMain& window);
    ~TWindowRemote() override;

    int volume() const override;
    bool muted() const override;
    std::optional<double> volumeDb() const override;
    QString currentProfile() const override;
    QList<TProfileEntry> profiles() const override;

    bool recallProfile(const QString& name, QString* error) override;
    bool saveProfile(const QString& name, QString* error) override;
    bool deleteProfile(const QString& name, QString* error) override;
    void setVolume(int level) override;
    void setMuted(bool muted) override;
    QString currentOutput() const override;
    QList<TOutputEntry> outputs() const override;
    bool setLimit(const QString& output, std::optional<int> limit, QString* error) override;
    bool setSafeLevel(const QString& output, std::optional<int> level, QString* error) override;

    void showWindow() override;
    void hideWindow() override;
    bool windowShown() const override;
    void setHideOnClose(bool hide) override;
    void quit() override;

    int addChangeListener(std::function<void()> listener) override;
    void removeChangeListener(int id) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct State
    {
        int volume = 0;
        bool muted = false;
        QString profile;
        bool operator==(const State&) const = default;
    };

    State state() const;
    // Tells the listeners when the state differs from what they last heard.
    void noteChange();
    // Runs a call of the window's handlers; what it raises becomes error's text.
    template <class Call> bool attempt(QString* error, Call&& call);
    TKelvaroModel& model() const;

    TfrmMain& FWindow;
    bool FHideOnClose = false;
    bool FQuitting = false;
    std::map<int, std::function<void()>> FListeners;
    int FNextListener = 1;
    // What the listeners last heard; unset while there are none.
    std::optional<State> FReported;
};
