// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/alsa/AlsaMixer.h"

#include "mixer/MixerLog.h"
#include "mixer/alsa/AlsaMapping.h"
#include "mixer/alsa/AlsaWorker.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstring>

TAlsaMixer::TAlsaMixer(const char* card)
    : FCard(card ? card : "default"), FWorker(std::make_unique<TAlsaWorker>())
{
}

TAlsaMixer::~TAlsaMixer()
{
    close();
}

bool TAlsaMixer::runOpen()
{
    FLastOpenAttempt = std::chrono::steady_clock::now();
    const std::string card = FCard;
    const auto status = FWorker->call<Status>([card](TAlsaDevice& d) {
        d.open(card);
        return d.status();
    });
    if (!status)
        return false;
    const bool reopened = FEverUsable && !FDeviceOpen;
    apply(*status);
    if (FHasElement) {
        if (reopened && FDeviceOpen)
            qCInfo(mixerLog, "the ALSA card \"%s\" is back", FCard.c_str());
        FEverUsable = true;
    }
    return FDeviceOpen && FHasElement;
}

bool TAlsaMixer::probe()
{
    if (!FProbed) {
        FProbed = true;
        runOpen();
    }
    return FDeviceOpen && FHasElement;
}

bool TAlsaMixer::open(unsigned device, ChangeCallback onControlChange)
{
    if (device != kDevice)
        return false;
    FOnChange = std::move(onControlChange);
    if (!probe())
        return false;
    FOpened = true;
    const auto status = FWorker->call<Status>([](TAlsaDevice& d) { return d.status(); });
    if (!status)
        return false;
    apply(*status);
    return FDeviceOpen && FHasElement;
}

// Reopens a card that went away, not more than once every kReopenIntervalMs.
bool TAlsaMixer::ensureOpen()
{
    if (FDeviceOpen)
        return true;
    if (!FEverUsable)
        return false;
    if (std::chrono::steady_clock::now() - FLastOpenAttempt <
        std::chrono::milliseconds(kReopenIntervalMs))
        return false;
    return runOpen();
}

// Takes in the worker's view after a finished call: the element, a loss of the card, the
// descriptors to watch and the changes to report.
void TAlsaMixer::apply(const Status& status)
{
    if (status.lost)
        qCInfo(mixerLog,
               "the ALSA card \"%s\" went away; reopened once a second from the next "
               "operation",
               FCard.c_str());
    FDeviceOpen = status.open;
    if (status.open) {
        FHasElement = status.hasElement;
        FHasSwitch = status.hasSwitch;
        FElement = status.element;
    } else if (!FEverUsable) {
        FHasElement = FHasSwitch = false;
    }
    // While the card is away the element last seen stands for it, so that the ids stay valid
    // and an operation on them can reopen it.
    if (!status.open)
        stopWatching();
    else if (FOpened)
        watch(status);
    resumeWatching();
    // Last, since the callback may call back into this object.
    if (FOnChange)
        for (unsigned i = 0; i < status.changes; ++i)
            FOnChange();
}

void TAlsaMixer::watch(const Status& status)
{
    // Watch the descriptors unless these are the ones already watched.
    std::vector<std::pair<int, QSocketNotifier::Type>> wanted;
    for (const pollfd& p : status.descriptors) {
        if (p.events & POLLIN)
            wanted.emplace_back(p.fd, QSocketNotifier::Read);
        if (p.events & POLLOUT)
            wanted.emplace_back(p.fd, QSocketNotifier::Write);
        if (p.events & POLLPRI)
            wanted.emplace_back(p.fd, QSocketNotifier::Exception);
    }
    bool same = wanted.size() == FNotifiers.size();
    for (size_t i = 0; same && i < wanted.size(); ++i)
        same =
            FNotifiers[i]->socket() == wanted[i].first && FNotifiers[i]->type() == wanted[i].second;
    if (same)
        return;
    stopWatching();
    for (const auto& [fd, type] : wanted) {
        auto* n = new QSocketNotifier(fd, type);
        QObject::connect(n, &QSocketNotifier::activated, n, [this] { onActivity(); });
        FNotifiers.push_back(n);
    }
    FWatchSuspended = false;
}

void TAlsaMixer::stopWatching()
{
    // deleteLater: this may run inside one of these notifiers' own signal.
    for (QSocketNotifier* n : FNotifiers) {
        n->setEnabled(false);
        QObject::disconnect(n, nullptr, nullptr, nullptr);
        n->deleteLater();
    }
    FNotifiers.clear();
    FWatchSuspended = false;
}

void TAlsaMixer::resumeWatching()
{
    if (!FWatchSuspended)
        return;
    FWatchSuspended = false;
    for (QSocketNotifier* n : FNotifiers)
        n->setEnabled(true);
}

void TAlsaMixer::onActivity()
{
    // The descriptors stay readable until the events are taken in; while the worker is at it
    // (or stuck) they would fire on and on.
    for (QSocketNotifier* n : FNotifiers)
        n->setEnabled(false);
    FWatchSuspended = true;
    const auto status = FWorker->call<Status>([](TAlsaDevice& d) {
        d.handleActivity();
        return d.status();
    });
    if (status)
        apply(*status);
}

uint32_t TAlsaMixer::lineByComponentType(uint32_t componentType)
{
    if (componentType != kComponentTypeDstSpeakers)
        return 0;
    return FHasElement ? kLineId : 0;
}

uint32_t TAlsaMixer::controlByType(uint32_t lineId, uint32_t controlType)
{
    if (lineId != kLineId || !FHasElement)
        return 0;
    if (controlType == kControlTypeVolume)
        return kVolumeControlId;
    if (controlType == kControlTypeMute && FHasSwitch)
        return kMuteControlId;
    return 0;
}

bool TAlsaMixer::getDetail(uint32_t controlId, uint32_t& value)
{
    FLastRead.forget();
    if ((controlId != kVolumeControlId && controlId != kMuteControlId) || !ensureOpen())
        return false;
    const bool mute = controlId == kMuteControlId;
    struct Result
    {
        std::optional<uint32_t> value;
        Status status;
    };
    const auto result = FWorker->call<Result>([mute](TAlsaDevice& d) {
        Result r;
        r.value = mute ? d.readMute() : d.readVolume();
        r.status = d.status();
        return r;
    });
    if (!result)
        return false;
    apply(result->status);
    if (!result->value)
        return false;
    value = *result->value;
    FLastRead.read(controlId, value);
    return true;
}

bool TAlsaMixer::setDetail(uint32_t controlId, uint32_t value)
{
    const bool mute = controlId == kMuteControlId;
    const uint32_t level = levelToWrite(value);
    // The read just made, written back: nothing to change, and a change the card's events
    // brought since must stay.
    if (FLastRead.isWriteBack(controlId, mute ? value : level))
        return true;
    if ((controlId != kVolumeControlId && !mute) || !ensureOpen())
        return false;
    struct Result
    {
        bool ok = false;
        int error = 0;
        Status status;
    };
    const auto result = FWorker->call<Result>([mute, level, value](TAlsaDevice& d) {
        Result r;
        r.ok = mute ? d.writeMute(value != 0) : d.writeVolume(level);
        r.error = d.takeError();
        r.status = d.status();
        return r;
    });
    if (!result)
        return false;
    apply(result->status);
    if (!result->ok)
        qCInfo(mixerLog, "the ALSA card \"%s\" did not take the %s write of %u%s%s", FCard.c_str(),
               mute ? "mute" : "volume", mute ? unsigned(value != 0) : level,
               result->error ? ": " : "", result->error ? std::strerror(-result->error) : "");
    return result->ok;
}

void TAlsaMixer::close()
{
    stopWatching();
    FOnChange = nullptr;
    FOpened = false;
    FProbed = false;
    FEverUsable = false;
    FHasElement = false;
    FHasSwitch = false;
    if (FDeviceOpen)
        FWorker->run([](TAlsaDevice& d) { d.closeMixer(); });
    FDeviceOpen = false;
}

TMixerLayer::Output TAlsaMixer::currentOutput()
{
    // The element last seen stands while the card is away, as for the ids.
    if (!FHasElement || FElement.empty())
        return {};
    return {FCard, FCard, FElement, FElement};
}
