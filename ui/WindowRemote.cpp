// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/WindowRemote.h"

#include "mixer/MixerLayer.h"
#include "settings/ProfileStore.h"
#include "ui/ErrorDisplay.h"
#include "ui/ProfileBox.h"
#include "ui/VolumeSlider.h"
#include "ui/maincode.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The slider's range, the mixer's.
constexpr int kLowestLevel = TMixerLayer::kVolumeMin;
constexpr int kHighestLevel = TMixerLayer::kVolumeMax;

std::runtime_error noSuchProfile(const QString& name)
{
    return std::runtime_error(
        TWindowRemote::tr("There is no profile named \"%1\"").arg(name).toStdString());
}

} // namespace

TWindowRemote::TWindowRemote(TfrmMain& window) : QObject(&window), FWindow(window)
{
    // After the window's own handlers, so the state read here is the one they left.
    connect(FWindow.VolBar, &QSlider::valueChanged, this, &TWindowRemote::noteChange);
    connect(FWindow.chkMute, &QCheckBox::toggled, this, &TWindowRemote::noteChange);
    // A save or delete in the window can make another profile the current one.
    connect(FWindow.Button1, &QPushButton::clicked, this, &TWindowRemote::noteChange);
    connect(FWindow.Button2, &QPushButton::clicked, this, &TWindowRemote::noteChange);
    FWindow.installEventFilter(this);
}

TWindowRemote::~TWindowRemote() = default;

QString TWindowRemote::settingsFile() const
{
    return FWindow.FServices.settingsPath();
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

// ---- what the window shows -----------------------------------------------------------------

int TWindowRemote::volume() const
{
    return FWindow.VolBar->value();
}

bool TWindowRemote::muted() const
{
    return FWindow.chkMute->isChecked();
}

QString TWindowRemote::currentProfile() const
{
    try {
        return TProfileStore(settingsFile()).profileAt(volume());
    } catch (const std::exception&) {
        return {};
    }
}

QList<TProfileEntry> TWindowRemote::profiles() const
{
    QList<TProfileEntry> entries;
    try {
        const TProfileStore store(settingsFile());
        for (const QString& name : store.names())
            entries.append({name, store.level(name)});
    } catch (const std::exception&) {
    }
    return entries;
}

// ---- profiles ------------------------------------------------------------------------------

void TWindowRemote::showName(const QString& name)
{
    TProfileBox* box = FWindow.cmbProfile;
    const int row = box->findExact(name);
    if (row >= 0) {
        box->setItemIndex(row);
    } else {
        box->setItemIndex(-1);
        box->setEditText(name);
    }
}

bool TWindowRemote::recallProfile(const QString& name, QString* error)
{
    return attempt(error, [&] {
        // An unknown name changes nothing: the window would read it as 0 and silence the
        // speakers.
        const QString stored = TProfileStore(settingsFile()).find(name);
        if (stored.isEmpty())
            throw noSuchProfile(TProfileStore::nameOf(name));
        showName(stored);
        FWindow.cmbProfileSelect();
    });
}

bool TWindowRemote::saveProfile(const QString& name, QString* error)
{
    TProfileBox* box = FWindow.cmbProfile;
    const int indexBefore = box->itemIndex();
    const QString textBefore = box->currentText();
    const bool saved = attempt(error, [&] {
        showName(TProfileStore::nameOf(name));
        FWindow.Button1Click();
    });
    if (!saved) {
        // A refused name leaves the box as it was.
        box->setItemIndex(indexBefore);
        box->setEditText(textBefore);
    }
    noteChange();
    return saved;
}

bool TWindowRemote::deleteProfile(const QString& name, QString* error)
{
    const bool deleted = attempt(error, [&] {
        const QString stored = TProfileStore(settingsFile()).find(name);
        const int row = FWindow.cmbProfile->findExact(TProfileStore::nameOf(name));
        if (stored.isEmpty() && row < 0)
            throw noSuchProfile(TProfileStore::nameOf(name));
        // The window removes the key named in the box and the selected entry.
        showName(row >= 0 ? FWindow.cmbProfile->itemText(row) : stored);
        FWindow.Button2Click();
    });
    noteChange();
    return deleted;
}

// ---- volume and mute -----------------------------------------------------------------------

void TWindowRemote::setVolume(int level)
{
    attempt(nullptr, [&] {
        // The slider's change writes the level; no adjustment ends, so no sound plays.
        FWindow.VolBar->setValue(std::clamp(level, kLowestLevel, kHighestLevel));
    });
}

void TWindowRemote::setMuted(bool muted)
{
    attempt(nullptr, [&] { FWindow.chkMute->setChecked(muted); });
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
