// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "mixer/MixerLayer.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QEvent;

// The speakers' master volume and mute of mixer device 0. Keeps no authoritative state: every
// read of Volume or Mute asks the mixer afresh, every write goes straight to it.
class TVolumeControl : public QObject
{
    Q_OBJECT

public:
    using TMixerChange = std::function<void(QObject* sender)>;

    // The message a backend's change report is delivered as, to the notification receiver.
    static constexpr int MM_MIXM_CONTROL_CHANGE = 0x3D1;

    TVolumeControl(QObject* owner, std::unique_ptr<TMixerLayer> mixer);
    ~TVolumeControl() override;

    uint16_t Volume();
    bool Mute();
    void SetVolume(uint16_t value);
    void SetMute(bool value);
    // The volume in decibels as the mixer converts it; none when it has no such figure.
    std::optional<double> volumeDb();
    // The output the volume reaches now, as the backend names it (empty when it names none).
    TMixerLayer::Output currentOutput() { return FMixer->currentOutput(); }

    const TMixerChange& OnControlChange() const { return FControlChangeHandler; }
    void setOnControlChange(TMixerChange handler) { FControlChangeHandler = std::move(handler); }

private:
    class NotifyWindow;

    void QueryControl(uint32_t controlType);
    void RefreshVolume();
    void ApplyVolume(uint16_t value);
    void RefreshMute();
    void ApplyMute(bool value);
    void NotifyWndProc(int message);

    // The line and control as the backend identifies them; only the ids are used.
    struct LineInfo
    {
        uint32_t dwComponentType = 0;
        uint32_t dwLineID = 0;
    };
    struct ControlInfo
    {
        uint32_t dwControlType = 0;
        uint32_t dwControlID = 0;
    };

    uint16_t FVolume = 0;
    bool FMute = false;
    TMixerChange FControlChangeHandler;
    std::unique_ptr<TMixerLayer> FMixer;
    NotifyWindow* FNotifyWnd = nullptr;
    LineInfo FLineInfo;
    ControlInfo FControlInfo;
};
