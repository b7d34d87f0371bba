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
#include <pulse/pulseaudio.h>

#include <chrono>
#endif

namespace {

// The window's layout on a plain widget: none of the window's handlers, services or settings.
class Window : public QWidget, public TMainLayout
{
public:
    Window()
    {
        setupUi(this);
        setWindowTitle(QStringLiteral("Reference"));
        QObject::connect(VolBar, &QSlider::valueChanged, txtVol,
                         [this](int v) { txtVol->setText(QString::number(v)); });
    }
    QSlider* slider() const { return VolBar; }
    QCheckBox* mute() const { return chkMute; }
};

#ifdef BENCH_PULSE
// A blocking libpulse client on its own main loop: each read sends one request and iterates the
// loop until the reply is in, bounded by a deadline.
class SinkReader
{
public:
    SinkReader() : FLoop(pa_mainloop_new())
    {
        FCtx = pa_context_new(pa_mainloop_get_api(FLoop), "bench-qtpoll");
        if (pa_context_connect(FCtx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(FCtx)) && !FReady &&
               std::chrono::steady_clock::now() < deadline) {
            pa_mainloop_iterate(FLoop, 1, nullptr);
            FReady = pa_context_get_state(FCtx) == PA_CONTEXT_READY;
        }
    }
    ~SinkReader()
    {
        pa_context_disconnect(FCtx);
        pa_context_unref(FCtx);
        pa_mainloop_free(FLoop);
    }
    SinkReader(const SinkReader&) = delete;
    SinkReader& operator=(const SinkReader&) = delete;

    struct Sink
    {
        bool done = false;
        bool found = false;
        pa_volume_t volume = 0;
        uint8_t channels = 0;
        bool mute = false;
    };

    // One request, answered before it returns (as the program under test waits for its own).
    void write(pa_volume_t volume, uint8_t channels)
    {
        pa_cvolume cv;
        pa_cvolume_set(&cv, channels ? channels : 2, volume);
        bool done = false;
        auto cb = [](pa_context*, int, void* u) { *static_cast<bool*>(u) = true; };
        if (FReady)
            finish(pa_context_set_sink_volume_by_name(FCtx, "@DEFAULT_SINK@", &cv, cb, &done),
                   done);
    }

    bool read(Sink& sink)
    {
        auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* u) {
            auto* s = static_cast<Sink*>(u);
            if (eol == 0 && i) {
                s->found = true;
                s->volume = pa_cvolume_max(&i->volume);
                s->channels = i->volume.channels;
                s->mute = i->mute != 0;
            } else {
                s->done = true;
            }
        };
        if (FReady)
            finish(pa_context_get_sink_info_by_name(FCtx, "@DEFAULT_SINK@", cb, &sink), sink.done);
        return sink.found;
    }

    // Sink events from now on; *changed is set when one comes (seen by dispatch()).
    void subscribeSinks(bool* changed)
    {
        if (!FReady)
            return;
        pa_context_set_subscribe_callback(
            FCtx,
            [](pa_context*, pa_subscription_event_type_t t, uint32_t, void* u) {
                if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK)
                    *static_cast<bool*>(u) = true;
            },
            changed);
        if (pa_operation* op =
                pa_context_subscribe(FCtx, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr))
            pa_operation_unref(op);
    }

    // Whatever the server has sent, handled without waiting and without a request.
    void dispatch()
    {
        while (pa_mainloop_iterate(FLoop, 0, nullptr) > 0) {
        }
    }

private:
    // Iterates until done is set by the operation's reply, bounded; then lets the operation go.
    void finish(pa_operation* op, const bool& done)
    {
        if (!op)
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!done && pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
               std::chrono::steady_clock::now() < deadline)
            pa_mainloop_iterate(FLoop, 1, nullptr);
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
    }

    pa_mainloop* FLoop;
    pa_context* FCtx = nullptr;
    bool FReady = false;
};

int toLevel(pa_volume_t v)
{
    return v >= PA_VOLUME_NORM ? 65535
                               : int((uint64_t(v) * 65535 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
}

#ifdef BENCH_POLL
pa_volume_t fromLevel(int level)
{
    return pa_volume_t((uint64_t(level) * PA_VOLUME_NORM + 32767) / 65535);
}
#endif
#endif

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window w;
    [[maybe_unused]] QSlider* slider = w.slider();
    [[maybe_unused]] QCheckBox* mute = w.mute();

#ifdef BENCH_POLL
    SinkReader reader;
    bool polling = false;
    uint8_t channels = 2;
    QObject::connect(slider, &QSlider::valueChanged, [&](int v) {
        if (!polling)
            reader.write(fromLevel(v), channels);
    });
    auto poll = [&] {
        polling = true;
        SinkReader::Sink volume;
        if (reader.read(volume)) {
            channels = volume.channels;
            slider->setValue(toLevel(volume.volume));
        }
        SinkReader::Sink muted;
        if (reader.read(muted))
            mute->setChecked(muted.mute);
        polling = false;
    };
    poll();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, poll);
    timer.start(100);
#endif
#ifdef BENCH_IDLE
    SinkReader reader;
    bool changed = false;
    auto read = [&] {
        SinkReader::Sink sink;
        if (reader.read(sink)) {
            slider->setValue(toLevel(sink.volume));
            mute->setChecked(sink.mute);
        }
    };
    read();
    reader.subscribeSinks(&changed);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        reader.dispatch();
        if (changed) {
            changed = false;
            read();
        }
    });
    timer.start(100);
#endif

    w.show();
    return app.exec();
}
