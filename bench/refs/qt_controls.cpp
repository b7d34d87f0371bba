// SPDX-License-Identifier: GPL-3.0-or-later
// The reference Qt program: the main window's controls in the same 389x109 fixed window, with
// the same fonts and geometry, and no audio. Built a second time with BENCH_POLL, it also
// connects to the sound server, reads the default sink before it shows and then polls it every
// 100 ms with two round trips (volume, then mute), the least a Qt program that polls can do;
// and a change of the slider by the user writes the volume with one bare request (the same
// level on every channel), the least a Qt program that writes can do. Built with BENCH_IDLE, it
// connects and reads the default sink before it shows the same way, subscribes to the sink's
// change events, and its 100 ms timer sends nothing: it only hands libpulse whatever came in (a
// change event is then answered with one read). That is the cost of having a timer at all, the
// least a program that polls only when told can do.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#if defined(BENCH_POLL) || defined(BENCH_IDLE)
#define BENCH_PULSE 1
#include <pulse/pulseaudio.h>

#include <chrono>
#endif

namespace {

QFont gothic(int px)
{
    QFont f;
    f.setFamilies({QStringLiteral(u"ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                   QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP"),
                   QStringLiteral("sans-serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(px);
    return f;
}

QFont sansSerif(int px)
{
    QFont f;
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                   QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(px);
    return f;
}

QLabel* label(const char* text, QRect r, QWidget* parent)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setGeometry(r);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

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
        for (;;) {
            const pa_context_state_t s = pa_context_get_state(FCtx);
            if (s == PA_CONTEXT_READY) {
                FReady = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(s) || std::chrono::steady_clock::now() > deadline)
                break;
            pa_mainloop_iterate(FLoop, 1, nullptr);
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
        if (!FReady)
            return;
        pa_cvolume cv;
        pa_cvolume_set(&cv, channels ? channels : 2, volume);
        bool done = false;
        auto cb = [](pa_context*, int, void* u) { *static_cast<bool*>(u) = true; };
        pa_operation* op =
            pa_context_set_sink_volume_by_name(FCtx, "@DEFAULT_SINK@", &cv, cb, &done);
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

    bool read(Sink& sink)
    {
        if (!FReady)
            return false;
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
        pa_operation* op = pa_context_get_sink_info_by_name(FCtx, "@DEFAULT_SINK@", cb, &sink);
        if (!op)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!sink.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
               std::chrono::steady_clock::now() < deadline)
            pa_mainloop_iterate(FLoop, 1, nullptr);
        if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_operation_cancel(op);
        pa_operation_unref(op);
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
        pa_operation* op = pa_context_subscribe(FCtx, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr);
        if (op)
            pa_operation_unref(op);
    }

    // Whatever the server has sent, handled without waiting and without a request.
    void dispatch()
    {
        while (pa_mainloop_iterate(FLoop, 0, nullptr) > 0) {
        }
    }

private:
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

    QWidget w;
    w.setWindowTitle(QStringLiteral("Reference"));
    w.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                     Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                     Qt::WindowCloseButtonHint);
    w.setFixedSize(389, 109);
    w.setFont(gothic(12));

    auto* slider = new QSlider(Qt::Horizontal, &w);
    slider->setGeometry(8, 28, 373, 29);
    slider->setRange(0, 65535);
    slider->setSingleStep(1000);
    slider->setPageStep(3000);
    slider->setTickPosition(QSlider::TicksAbove);
    slider->setTickInterval(65535);
    label("Min", {8, 60, 18, 12}, &w);
    label("Max", {356, 60, 21, 12}, &w);
    QLabel* volLabel = label("&Volume:", {8, 9, 40, 12}, &w);
    auto* combo = new QComboBox(&w);
    combo->setEditable(true);
    combo->setGeometry(44, 80, 225, 20);
    auto* save = new QPushButton(QStringLiteral("&Save"), &w);
    save->setGeometry(272, 80, 53, 21);
    save->setDefault(true);
    auto* mute = new QCheckBox(QStringLiteral("&Mute"), &w);
    mute->setGeometry(336, 8, 45, 13);
    auto* del = new QPushButton(QStringLiteral("&Delete"), &w);
    del->setGeometry(328, 80, 53, 21);
    QLabel* profLabel = label("&Profile:", {7, 84, 35, 12}, &w);
    auto* edit = new QLineEdit(&w);
    edit->setGeometry(50, 3, 46, 24);
    edit->setFont(gothic(16));
    edit->setMaxLength(5);
    edit->setText(QStringLiteral("65535"));
    QLabel* version = label("Kelvaro  ver.1.00", {116, 4, 190, 20}, &w);
    QFont vf = sansSerif(16);
    vf.setBold(true);
    vf.setItalic(true);
    version->setFont(vf);
    auto* menu = new QMenu(&w);
    menu->addAction(QStringLiteral("&Mixer..."));
    menu->addSeparator();
    menu->addAction(QStringLiteral("&Help"));
    menu->addAction(QStringLiteral("&About..."));
    volLabel->setBuddy(edit);
    profLabel->setBuddy(combo);
    QObject::connect(slider, &QSlider::valueChanged, edit,
                     [edit](int v) { edit->setText(QString::number(v)); });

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

    slider->setFocus(Qt::OtherFocusReason);
    w.show();
    return app.exec();
}
