#pragma once

#include "mixer/MixerLayer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

// The playback volume and switch of one element of an ALSA card's simple mixer.
//
// Every ALSA call runs on a worker thread of this object and the caller waits for it at most
// kCallTimeoutMs: on real hardware the calls are local, but through the pulse plugin (the usual
// "default" card) they wait for the sound server, which may hang. A call that did not finish in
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
    // The element in use ("Master", ...), empty when there is none.
    const std::string& elementName() const { return FElementName; }

    const char* name() const override { return "alsa"; }
    bool open(unsigned device, ChangeCallback onControlChange) override;
    bool notifiesChanges() const override { return true; }
    uint32_t lineByComponentType(uint32_t componentType) override;
    uint32_t controlByType(uint32_t lineId, uint32_t controlType) override;
    bool getDetail(uint32_t controlId, uint32_t& value) override;
    bool setDetail(uint32_t controlId, uint32_t value) override;
    void close() override;

    static constexpr uint32_t kLineId = 1;
    static constexpr uint32_t kVolumeControlId = 1;
    static constexpr uint32_t kMuteControlId = 2;
    static constexpr int kCallTimeoutMs = 1000;
    static constexpr int kReopenIntervalMs = 1000;

    // The mapping between an element's raw volume steps and the detail value 0..65535. Where
    // the element knows the gain of its steps the scale is perceptual: linear in dB over a
    // range of at most kMaxLinearDbRange, otherwise 10^((dB - max) / 60 dB), with the bottom
    // of the range moved to 0 unless that bottom is silence. Without dB information the raw
    // range is mapped linearly.
    struct VolumeScale
    {
        long rawMin = 0;
        long rawMax = 0;
        bool hasDb = false;
        long dbMin = 0; // in 1/100 dB, as ALSA gives them
        long dbMax = 0;
        std::function<long(long raw)> dbOfRaw; // required when hasDb
    };
    // ALSA's gain of a muted step (SND_CTL_TLV_DB_GAIN_MUTE), in 1/100 dB.
    static constexpr long kDbGainMute = -9999999;
    static constexpr long kMaxLinearDbRange = 2400;

    // Position 0..1 of a gain on the element's dB range.
    static double normalizedFromDb(long db, long dbMin, long dbMax);
    // Position 0..1 of a raw step (clamped into the raw range).
    static double normalizedFromRaw(const VolumeScale& scale, long raw);
    // The raw step nearest to a position 0..1.
    static long rawFromNormalized(const VolumeScale& scale, double normalized);
    static uint32_t detailFromNormalized(double normalized);
    static double normalizedFromDetail(uint32_t detail);
    // The level the channels read as: that of the loudest one.
    static uint32_t levelOfChannels(const VolumeScale& scale, const std::vector<long>& raw);
    // New raw values that give the loudest channel the level and keep the others in the same
    // proportion to it; channels that are all at the bottom all get the level.
    static std::vector<long> scaledChannels(const VolumeScale& scale, const std::vector<long>& raw,
                                            uint32_t level);

    struct ElementInfo
    {
        std::string name;
        bool hasPlaybackVolume = false;
    };
    // Index of the element to control: the first of "Master", "PCM", "Speaker", "Headphone"
    // with a playback volume, else the first element with one; -1 when none has.
    static int chooseElement(const std::vector<ElementInfo>& elements);

private:
    class Worker;
    struct Device;
    struct Status;

    bool runOpen();
    bool ensureOpen();
    void apply(const Status& status);
    void watch(const Status& status);
    void stopWatching();
    void resumeWatching();
    void onActivity();

    std::string FCard;
    std::unique_ptr<Worker> FWorker;
    ChangeCallback FOnChange;
    std::vector<QSocketNotifier*> FNotifiers;
    std::string FElementName;
    std::chrono::steady_clock::time_point FLastOpenAttempt{};
    bool FProbed = false;
    bool FOpened = false;     // open() succeeded and close() has not been called since
    bool FEverUsable = false; // an element was found once: worth reopening after a loss
    bool FDeviceOpen = false; // the worker holds an open mixer
    bool FHasElement = false;
    bool FHasSwitch = false;
    bool FWatchSuspended = false;
};
