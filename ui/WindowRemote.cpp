// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/WindowRemote.h"

#include "app/KelvaroModel.h"
#include "ui/ErrorDisplay.h"
#include "ui/maincode.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>


TWindowRemote::TWindowRemote(TfrmMain& window) : QObject(&window), FWindow(window)
{
    // Every change of the model, whoever made it; a save or delete can make another profile
    // the current one.
    connect(&model(), &TKelvaroModel::stateChanged, this, &TWindowRemote::noteChange);
    connect(&model(), &TKelvaroModel::profileSaved, this, &TWindowRemote::noteChange);
    connect(&model(), &TKelvaroModel::profileDeleted, this, &TWindowRemote::noteChange);
    FWindow.installEventFilter(this);
}

TWindowRemote::~TWindowRemote() = default;

TKelvaroModel& TWindowRemote::model() const
{
    return FWindow.model();
}

template <class Call> bool TWindowRemote::attempt(QString* error, Call&& call)
{
    // The start-up write comes first, as it does before a user's first input; its refusal is
    // the window's own error and shows in its box.
    ErrorDisplay::guard([this] { FWindow.finishStartup(); }, &FWindow);
    try {
        std::forward<Call>(call)();
    } catch (const std::exception& e) {
        if (error)
            *error = ErrorDisplay::displayText(QString::fromUtf8(e.what()));
        return false;
    } catch (...) {
        if (error)
            *error = QCoreApplication::translate("ErrorDisplay", "Unknown error");
        return false;
    }
    return true;
}

// ---- the model ----------------------------------------------------------------------------

int TWindowRemote::volume() const
{
    return model().volume();
}

bool TWindowRemote::muted() const
{
    return model().muted();
}

std::optional<double> TWindowRemote::volumeDb() const
{
    return model().volumeDb();
}

QString TWindowRemote::currentProfile() const
{
    try {
        return model().currentProfile();
    } catch (const std::exception&) {
        return {};
    }
}

QList<TProfileEntry> TWindowRemote::profiles() const
{
    QList<TProfileEntry> entries;
    try {
        // A value that is no number reads as 0, as the window reads it.
        for (const TProfileStore::Entry& profile : model().profiles())
            entries.append({profile.name, profile.level.value_or(0)});
    } catch (const std::exception&) {
    }
    return entries;
}

bool TWindowRemote::recallProfile(const QString& name, QString* error)
{
    return attempt(error, [&] { model().recallProfile(name, TKelvaroModel::Origin::Outside); });
}

bool TWindowRemote::saveProfile(const QString& name, QString* error)
{
    const bool saved =
        attempt(error, [&] { model().saveProfile(name, TKelvaroModel::Origin::Outside); });
    noteChange();
    return saved;
}

bool TWindowRemote::deleteProfile(const QString& name, QString* error)
{
    const bool deleted =
        attempt(error, [&] { model().deleteProfile(name, TKelvaroModel::Origin::Outside); });
    noteChange();
    return deleted;
}

void TWindowRemote::setVolume(int level)
{
    // No adjustment of the slider ends, so no sound plays.
    attempt(nullptr, [&] { model().setVolume(level, TKelvaroModel::Origin::Outside); });
}

void TWindowRemote::setMuted(bool muted)
{
    attempt(nullptr, [&] { model().setMuted(muted, TKelvaroModel::Origin::Outside); });
}

QString TWindowRemote::currentOutput() const
{
    return model().output().name;
}

QList<TOutputEntry> TWindowRemote::outputs() const
{
    QList<TOutputEntry> entries;
    try {
        for (const TOutputStore::Entry& output : model().outputs())
            entries.append(
                {output.name, output.limit ? std::optional<int>(*output.limit) : std::nullopt,
                 output.safeLevel ? std::optional<int>(*output.safeLevel) : std::nullopt});
    } catch (const std::exception&) {
    }
    return entries;
}

bool TWindowRemote::setLimit(const QString& output, std::optional<int> limit, QString* error)
{
    // The window's model applies it at once: a level above it comes down now.
    const std::optional<uint16_t> level =
        limit ? std::optional<uint16_t>(uint16_t(std::clamp(*limit, 0, 65535))) : std::nullopt;
    return attempt(error,
                   [&] { model().setLimit(output, level, TKelvaroModel::Origin::Outside); });
}

bool TWindowRemote::setSafeLevel(const QString& output, std::optional<int> level, QString* error)
{
    const std::optional<uint16_t> safe =
        level ? std::optional<uint16_t>(uint16_t(std::clamp(*level, 0, 65535))) : std::nullopt;
    return attempt(error,
                   [&] { model().setSafeLevel(output, safe, TKelvaroModel::Origin::Outside); });
}

// ---- the window ----------------------------------------------------------------------------

void TWindowRemote::showWindow()
{
    if (FWindow.isMinimized())
        FWindow.setWindowState(FWindow.windowState() & ~Qt::WindowMinimized);
    FWindow.show();
    FWindow.raise();
    FWindow.activateWindow();
}

void TWindowRemote::hideWindow()
{
    FWindow.hide();
}

bool TWindowRemote::windowShown() const
{
    return FWindow.isVisible() && !FWindow.isMinimized();
}

void TWindowRemote::setHideOnClose(bool hide)
{
    FHideOnClose = hide;
}

void TWindowRemote::quit()
{
    if (FQuitting)
        return;
    FQuitting = true;
    // As closing the window does: the start-up write if it is still due, then the position.
    ErrorDisplay::guard([this] { FWindow.finishStartup(); }, &FWindow);
    ErrorDisplay::guard([this] { FWindow.FormClose(); }, &FWindow);
    QCoreApplication::quit();
}

bool TWindowRemote::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &FWindow && event->type() == QEvent::Close && FHideOnClose && !FQuitting) {
        event->ignore();
        FWindow.hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- change listeners ----------------------------------------------------------------------

TWindowRemote::State TWindowRemote::state() const
{
    return {volume(), muted(), currentProfile()};
}

void TWindowRemote::noteChange()
{
    // With nobody listening the settings file is not read at each step of the slider.
    if (FListeners.empty())
        return;
    const State now = state();
    if (FReported && *FReported == now)
        return;
    FReported = now;
    // A listener may remove itself or another while it runs: each is looked up anew.
    std::vector<int> ids;
    for (const auto& entry : FListeners)
        ids.push_back(entry.first);
    for (const int id : ids) {
        const auto it = FListeners.find(id);
        if (it != FListeners.end()) {
            const std::function<void()> listener = it->second;
            listener();
        }
    }
}

int TWindowRemote::addChangeListener(std::function<void()> listener)
{
    if (FListeners.empty())
        FReported = state();
    const int id = FNextListener++;
    FListeners.emplace(id, std::move(listener));
    return id;
}

void TWindowRemote::removeChangeListener(int id)
{
    FListeners.erase(id);
    if (FListeners.empty())
        FReported.reset();
}
