// SPDX-License-Identifier: GPL-3.0-or-later
// The reference Qt program: the main window's own layout (its controls, fixed size, fonts and
// geometry, from the ui library) and no audio. Built a second time with BENCH_POLL, it also
// connects to the sound server, reads the default sink before it shows and then polls it every
// 100 ms with two round trips (volume, then mute), the least a Qt program that polls can do;
// and a change of the slider by the user writes the volume with one bare request (the same
// level on every channel), the least a Qt program that writes can do. Built with BENCH_IDLE, it
// connects and reads the default sink before it shows the same way, subscribes to the sink's
// change events, and its 100 ms timer sends nothing: it only hands libpulse whatever came in (a
// change event is then answered with one read). That is the cost of having a timer at all, the
// least a program that polls only when told can do.

#include "ui/MainLayout.h"
#include "ui/VolumeSlider.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#if defined(BENCH_POLL) || defined(BENCH_IDLE)
#define BENCH_PULSE 1
#include "SinkClient.h"

#include <utility>
#endif

using namespace Qt::StringLiterals;

namespace {

// The window's layout on a plain widget: none of the window's handlers, services or settings.
class Window : public QWidget, public TMainLayout
{
public:
    using TMainLayout::chkMute;
    using TMainLayout::VolBar;

    Window()
    {
        setupUi(this);
        setWindowTitle(u"Reference"_s);
        QObject::connect(VolBar, &QSlider::valueChanged, txtVol,
                         [this](int v) { txtVol->setText(QString::number(v)); });
    }
};

#ifdef BENCH_PULSE
#ifdef BENCH_POLL
constexpr bool kPolls = true;
#else
constexpr bool kPolls = false;
#endif

int toLevel(pa_volume_t v)
{
    return v >= PA_VOLUME_NORM ? 65535
                               : int((uint64_t(v) * 65535 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
}

pa_volume_t fromLevel(int level)
{
    return pa_volume_t((uint64_t(level) * PA_VOLUME_NORM + 32767) / 65535);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window w;

#ifdef BENCH_PULSE
    SinkClient pulse;
    pa_context* const c = pulse.connect("bench-qtpoll");
    uint8_t channels = 2;
    bool polling = false;
    // The one that polls takes the volume from one read and the mute from a second; the other
    // takes both from one read, when told of a change.
    auto read = [&] {
        polling = true;
        SinkClient::Sink sink = pulse.read(c, 500);
        if (sink.found) {
            channels = sink.volume.channels;
            w.VolBar->setValue(toLevel(pa_cvolume_max(&sink.volume)));
        }
        if (kPolls)
            sink = pulse.read(c, 500);
        if (sink.found)
            w.chkMute->setChecked(sink.mute);
        polling = false;
    };
    read();
    bool changed = false;
    if (kPolls)
        QObject::connect(w.VolBar, &QSlider::valueChanged, [&](int v) {
            pa_cvolume cv;
            if (!polling)
                pulse.write(c, *pa_cvolume_set(&cv, channels ? channels : 2, fromLevel(v)));
        });
    else
        SinkClient::subscribe(
            c,
            [](pa_context*, pa_subscription_event_type_t, uint32_t, void* u) {
                *static_cast<bool*>(u) = true;
            },
            &changed);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (kPolls)
            return read();
        pulse.dispatch();
        if (std::exchange(changed, false))
            read();
    });
    timer.start(100);
#endif

    w.show();
    return app.exec();
}
