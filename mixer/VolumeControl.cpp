// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/VolumeControl.h"

#include <QCoreApplication>
#include <QEvent>

// Receives the backend's change reports as posted events, so that the handler runs from the
// event loop and never inside a mixer call that happens to be waiting for the server.
class TVolumeControl::NotifyWindow : public QObject
{
public:
    static inline const QEvent::Type kMessageEvent =
        static_cast<QEvent::Type>(QEvent::registerEventType());

    struct Message : QEvent
    {
        explicit Message(int number) : QEvent(kMessageEvent), number(number) {}
        int number;
    };

    explicit NotifyWindow(TVolumeControl* owner) : FOwner(owner) {}

    bool event(QEvent* e) override
    {
        if (e->type() == kMessageEvent) {
            FOwner->NotifyWndProc(static_cast<Message*>(e)->number);
            return true;
        }
        return QObject::event(e);
    }

private:
    TVolumeControl* FOwner;
};

TVolumeControl::TVolumeControl(QObject* owner, std::unique_ptr<TMixerLayer> mixer)
    : QObject(owner), FMixer(std::move(mixer))
{
    // The receiver exists before the mixer is opened and goes only after it is closed. A
    // backend that never reports changes needs none.
    if (FMixer->notifiesChanges())
        FNotifyWnd = new NotifyWindow(this);

    NotifyWindow* wnd = FNotifyWnd;
    FMixer->open(TMixerLayer::kDevice, [wnd] {
        if (wnd)
            QCoreApplication::postEvent(wnd, new NotifyWindow::Message(MM_MIXM_CONTROL_CHANGE));
    });

    FLineInfo = {};
    FLineInfo.dwComponentType = TMixerLayer::kComponentTypeDstSpeakers;
    FLineInfo.dwLineID = FMixer->lineByComponentType(FLineInfo.dwComponentType);

    RefreshVolume();
    RefreshMute();
}

TVolumeControl::~TVolumeControl()
{
    FMixer->close();
    if (FNotifyWnd) {
        delete FNotifyWnd;
        FNotifyWnd = nullptr;
    }
}

uint16_t TVolumeControl::Volume()
{
    RefreshVolume();
    return FVolume;
}

bool TVolumeControl::Mute()
{
    RefreshMute();
    return FMute;
}

std::optional<double> TVolumeControl::volumeDb()
{
    QueryControl(TMixerLayer::kControlTypeVolume);
    return FMixer->volumeDb(FControlInfo.dwControlID);
}

void TVolumeControl::SetVolume(uint16_t value)
{
    ApplyVolume(value);
}

void TVolumeControl::SetMute(bool value)
{
    ApplyMute(value);
}

// The control is looked up again before every read and write; only the line lasts.
void TVolumeControl::QueryControl(uint32_t controlType)
{
    ControlInfo found;
    found.dwControlType = controlType;
    found.dwControlID = FMixer->controlByType(FLineInfo.dwLineID, controlType);
    FControlInfo = found;
}

void TVolumeControl::RefreshVolume()
{
    QueryControl(TMixerLayer::kControlTypeVolume);
    uint32_t detail = 0; // stays 0 when the mixer does not answer
    FMixer->getDetail(FControlInfo.dwControlID, detail);
    FVolume = TMixerLayer::levelOfDetail(detail);
}

void TVolumeControl::ApplyVolume(uint16_t value)
{
    FVolume = value;
    QueryControl(TMixerLayer::kControlTypeVolume);
    FMixer->setDetail(FControlInfo.dwControlID, static_cast<uint32_t>(value));
}

void TVolumeControl::RefreshMute()
{
    QueryControl(TMixerLayer::kControlTypeMute);
    uint32_t detail = 0;
    FMixer->getDetail(FControlInfo.dwControlID, detail);
    FMute = (detail == 1);
}

void TVolumeControl::ApplyMute(bool value)
{
    FMute = value;
    QueryControl(TMixerLayer::kControlTypeMute);
    FMixer->setDetail(FControlInfo.dwControlID, value ? 1u : 0u);
}

void TVolumeControl::NotifyWndProc(int message)
{
    if (message == MM_MIXM_CONTROL_CHANGE && FControlChangeHandler)
        FControlChangeHandler(this);
}
