// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/LastRead.h"
#include "mixer/MixerLayer.h"
#include "mixer/alsa/AlsaDevice.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class TAlsaWorker;

// The playback volume and switch of one element of an ALSA card's simple mixer.
//
// The card is a TAlsaDevice on a TAlsaWorker: every ALSA call runs on the worker's thread and
// the caller waits for it at most TAlsaWorker::kCallTimeoutMs. A call that did not finish in
// time fails, and so does every call made until it has finished.
//
// The mixer's change events are watched on the thread that called open(); each change of an
// element's value calls the change callback there once. When the card goes away the watching
// stops and later operations try to reopen it, at most once every kReopenIntervalMs.
class TAlsaMixer final : public TMixerLayer
{
public:
    explicit TAlsaMixer(const char* card = "default");
    ~TAlsaMixer() override;
    TAlsaMixer(const TAlsaMixer&) = delete;
    TAlsaMixer& operator=(const TAlsaMixer&) = delete;

    // Opens the card's simple mixer and picks the element; true when there is one to control.
    // open() reuses what this opened.
    bool probe();

    const char* name() const override { return "alsa"; }
    bool open(unsigned device, ChangeCallback onControlChange) override;
    bool notifiesChanges() const override { return true; }
    uint32_t lineByComponentType(uint32_t componentType) override;
    uint32_t controlByType(uint32_t lineId, uint32_t controlType) override;
    bool getDetail(uint32_t controlId, uint32_t& value) override;
    bool setDetail(uint32_t controlId, uint32_t value) override;
    void close() override;
    // The card and its element: "default" and "Master" are the output "default:Master".
    Output currentOutput() override;

    static constexpr uint32_t kLineId = 1;
    static constexpr uint32_t kVolumeControlId = 1;
    static constexpr uint32_t kMuteControlId = 2;
    static constexpr int kReopenIntervalMs = 1000;

private:
    using Status = TAlsaDevice::Status;

    bool runOpen();
    bool ensureOpen();
    void apply(const Status& status);
    void watch(const Status& status);
    void stopWatching();
    void resumeWatching();
    void onActivity();

    std::string FCard;
    std::unique_ptr<TAlsaWorker> FWorker;
    ChangeCallback FOnChange;
    std::vector<QSocketNotifier*> FNotifiers;
    std::chrono::steady_clock::time_point FLastOpenAttempt{};
    bool FProbed = false;
    bool FOpened = false;     // open() succeeded and close() has not been called since
    bool FEverUsable = false; // an element was found once: worth reopening after a loss
    bool FDeviceOpen = false; // the worker holds an open mixer
    bool FHasElement = false;
    bool FHasSwitch = false;
    bool FWatchSuspended = false;
    TLastRead FLastRead;
    std::string FElement;
};
