// SPDX-License-Identifier: GPL-3.0-or-later
// Large settings files: Kelvaro's start-up and one Save with a settings file of many profiles
// beside it, against a durable copy of the file (copied, fsynced, renamed over an older copy, the
// folder fsynced: the durability a Save gives) and, as before, against copying it and syncing the
// copy; and the settings service alone.

#include "Fixture.h"
#include "Measurements.h"
#include "Report.h"

#include "support/TestProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A copy of Kelvaro in a folder of its own with a settings file of that many profiles.
struct SettingsFile
{
    int profiles = 0;
    QString dir;
    qint64 bytes = 0;
    Samples start, save, copy, durable, serviceRead, serviceWrite;

    QString ini() const { return dir + u"/kelvaro.ini"_s; }
    Program program() const
    {
        return {u"kelvaro-ini-%1"_s.arg(profiles), u"Kelvaro, %1 profiles"_s.arg(profiles),
                dir + u"/kelvaro"_s};
    }
    // A Save against one of the copies, by their medians.
    double saveTo(const Samples& copied) const { return ratio(save.median(), copied.median()); }
};

// Gives file a descriptor of this process's own (-1: none) to close when it goes; false for none.
bool own(QFile& file, int fd)
{
    return fd >= 0 &&
           file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle);
}

// The first characters of the names the Saves store: none that a stored profile begins with, so
// that the box's completion leaves each name as typed.
const QString kSaveFirsts = u"0123456789qrstuvwxyz"_s;

std::vector<SettingsFile> makeFiles(const Config& cfg)
{
    std::vector<SettingsFile> files;
    for (int n : cfg.sizes) {
        SettingsFile s;
        s.profiles = n;
        s.dir = cfg.work + u"/ini-%1"_s.arg(n);
        QDir(s.dir).removeRecursively();
        QDir().mkpath(s.dir);
        copyKelvaroInto(cfg.kelvaro, s.dir);
        QByteArray text = "[Window]\nTop=120\nLeft=120\n[Profile]\nDefault=3277\n";
        // The names the Saves below store, first in the list: a Save of a name the window's list
        // (its classic buffer) cannot show is refused, and with thousands of profiles a new
        // name would be past it. Saved again, each is replaced where it stands.
        for (const QChar first : kSaveFirsts)
            text += first.toLatin1() + QByteArray("bench=1\n");
        for (int i = 1; i < n; ++i)
            text += "p" + QByteArray::number(i).rightJustified(6, '0') + '=' +
                    QByteArray::number((i * 7919) % 65536) + '\n';
        QFile f(s.ini());
        if (!f.open(QIODevice::WriteOnly) || (s.bytes = f.write(text)) != text.size())
            continue;
        files.push_back(std::move(s));
    }
    return files;
}

void timeStartups(Fixture& fx, std::vector<SettingsFile>& files)
{
    QList<Program> programs;
    for (const SettingsFile& s : files)
        programs.append(s.program());
    fx.warmUp(programs); // the first start also rewrites "Default"
    const int runs = std::max(10, fx.config().runs - 2);
    interleave(runs, programs.size(), [&](qsizetype i, int) {
        if (const std::optional<Start> start = fx.startOnce(programs[i]))
            files[size_t(i)].start.add(start->mapMs);
    });
}

// The settings service alone, in one process, on a copy of the file: where a Save's time goes.
// The first run is the cold one, as in a program that has just started.
void timeService(Fixture& fx, Report& report, SettingsFile& s)
{
    const QString copy = s.dir + u"/service.ini"_s;
    QFile::remove(copy);
    QFile::copy(s.ini(), copy);
    QString error;
    const QString o =
        runTestProgram(fx.tool("kelvaro_bench_inicost"), {copy, u"6"_s}, fx.env(), 120000, &error);
    if (!error.isEmpty())
        report.note(error);
    addValues(s.serviceRead, o, u"read_ms"_s);
    addValues(s.serviceWrite, o, u"write_ms"_s);
    QFile::remove(copy);
}

// The file read and written to a new file, which is fsynced; with renameTo, then renamed over
// an older copy there and the folder fsynced: a file that is the old one or the new one whole
// after a crash, the durability a Save gives. The ms it took added to into, when given; a copy
// that failed is left out, as a Save that did not come.
void copySynced(Samples* into, const QString& from, const QString& to, const QString& renameTo = {})
{
    const double t0 = monotonicMs();
    QFile in(from), out(to), dir;
    if (!in.open(QIODevice::ReadOnly) ||
        !out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        out.write(in.readAll()) < 0 || ::fsync(out.handle()) != 0)
        return;
    out.close();
    if (!renameTo.isEmpty()) {
        const QByteArray folder = QFile::encodeName(QFileInfo(renameTo).path());
        if (!own(dir, ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) ||
            ::rename(QFile::encodeName(to).constData(), QFile::encodeName(renameTo).constData()) ||
            ::fsync(dir.handle()) != 0)
            return;
        dir.close();
    }
    if (into)
        into->add(monotonicMs() - t0);
}

// Waits (until, on the monotonic clock) for the settings file to be put in place or closed
// after writing, as inotify on its folder tells; the time, or NaN.
double waitWritten(int ino, double until)
{
    alignas(inotify_event) char buf[4096];
    for (double left; (left = until - monotonicMs()) > 0;) {
        pollfd p{ino, POLLIN, 0};
        if (::poll(&p, 1, int(left) + 1) <= 0)
            continue;
        const double at = monotonicMs();
        const ssize_t n = ::read(ino, buf, sizeof buf);
        for (char* q = buf; n > 0 && q < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(q);
            if (e->len && !std::strcmp(e->name, "kelvaro.ini"))
                return at;
            q += sizeof *e + e->len;
        }
    }
    return std::nan("");
}

// Saves, alternating with the two copies: the profile box focused (Alt+P), its text replaced by
// one of the bench's names, then Return pressed, timed to the file replaced. Each name begins
// with a character no other stored profile begins with, so that the box's completion leaves it
// alone.
void timeSaves(Fixture& fx, Report& report, SettingsFile& s)
{
    const std::unique_ptr<Running> k = fx.launch(s.program(), fx.env());
    QFile ino;
    if (!k || !own(ino, ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) ||
        ::inotify_add_watch(ino.handle(), QFile::encodeName(s.dir).constData(),
                            IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
        return;
    // What the folder's events are so far: read and left.
    auto drain = [fd = ino.handle()] {
        char buf[4096];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    };
    fx.activate(k->window);
    sleepMs(400);
    const QString durable = s.dir + u"/.bench-durable"_s;
    const QString copy = s.dir + u"/.bench-copy"_s;
    copySynced(nullptr, s.ini(), durable); // the older copy that each durable copy replaces
    const QString firsts = kSaveFirsts;
    int missed = 0, timeouts = 0;
    for (int i = 0; i < fx.config().saveRuns && i < firsts.size() && missed < 2; ++i) {
        fx.xdotool({u"key"_s, u"alt+p"_s, u"ctrl+a"_s, u"type"_s, firsts[i] + u"bench"_s});
        sleepMs(300); // whatever the typing caused has been handled
        drain();
        const double t0 = monotonicMs();
        fx.key("Return", true);
        const double at = waitWritten(ino.handle(), t0 + 5000);
        fx.key("Return", false);
        // Twice in a row: this program does not save on Return.
        missed = std::isnan(at) ? missed + 1 : 0;
        timeouts += std::isnan(at) ? 1 : 0;
        if (!std::isnan(at))
            s.save.add(at - t0);
        sleepMs(200);
        drain();
        QFile::remove(copy);
        copySynced(&s.copy, s.ini(), copy);
        QFile::remove(copy);
        copySynced(&s.durable, s.ini(), durable + u".tmp"_s, durable);
        drain();
    }
    k->end();
    if (timeouts)
        report.note(u"%1 profiles: %2 Saves did not write the file within 5 s"_s.arg(s.profiles)
                        .arg(timeouts));
    say(u"  %1 profiles: start %2 ms, Save %3 ms, durable copy %4 ms, copy+fsync "
        "%5 ms"_s.arg(s.profiles)
            .arg(fmt(s.start.median()), fmt(s.save.median()), fmt(s.durable.median()),
                 fmt(s.copy.median())));
}

// Growth: the cost over the smallest file, from the second largest to the largest file,
// against the growth of the file itself; exponent 1 is linear. Increments below 1 ms are taken
// as 1 ms (noise).
double growthExponent(const std::vector<SettingsFile>& files, Samples SettingsFile::*cost)
{
    if (files.size() < 3)
        return std::nan("");
    const SettingsFile& small = files.front();
    const SettingsFile& mid = files[files.size() - 2];
    const SettingsFile& big = files.back();
    auto over = [&](const SettingsFile& s) {
        return std::max(1.0, (s.*cost).median() - (small.*cost).median());
    };
    return std::log(over(big) / over(mid)) /
           std::log(double(big.bytes - small.bytes) / double(mid.bytes - small.bytes));
}

void record(Report& report, const std::vector<SettingsFile>& files)
{
    QJsonObject fig;
    fig[u"how"_s] =
        u"start-up: exec to the window mapped with a settings file of N profiles beside a copy of "
        "the program; Save: Return pressed (XTest) in the profile box holding one of the bench's names (stored first in the list), to the "
        "file replaced (inotify); references: durable copy: the file read, written to a new file "
        "in the same folder, fsynced, renamed over an older copy and the folder fsynced; "
        "copy+fsync: the file read, written to a new file and fsynced"_s;
    QJsonArray sizes;
    bool saveOk = true, anySave = false;
    QStringList saveRatios;
    auto first = [](const Samples& x) { return x.empty() ? std::nan("") : x.values.front(); };
    for (const SettingsFile& s : files) {
        const double toDurable = s.saveTo(s.durable), toCopy = s.saveTo(s.copy);
        QJsonObject o;
        o[u"profiles"_s] = s.profiles;
        o[u"bytes"_s] = double(s.bytes);
        o[u"startup_ms"_s] = s.start.json();
        o[u"save_ms"_s] = s.save.json();
        o[u"copy_fsync_ms"_s] = s.copy.json();
        o[u"durable_copy_ms"_s] = s.durable.json();
        o[u"save_to_copy"_s] = toCopy;
        o[u"save_to_durable_copy"_s] = toDurable;
        o[u"service_read_ms"_s] = s.serviceRead.json();
        o[u"service_write_ms"_s] = s.serviceWrite.json();
        sizes.append(o);
        anySave = anySave || !s.save.empty();
        saveOk = saveOk && !s.save.empty() && toDurable <= 2.0;
        saveRatios << u"%1: %2×"_s.arg(s.profiles).arg(fmt(toDurable, 2));

        report.row(
            {u"settings file of %1 profiles (%2 KiB): start-up / Save (ms)"_s.arg(s.profiles)
                 .arg(fmt(s.bytes / 1024.0, 0)),
             spread(s.start) + u" / "_s + spread(s.save, 2),
             u"durable copy "_s + spread(s.durable, 2) + u"; copy+fsync "_s + spread(s.copy, 2),
             u"Save **%1×** durable copy (%2× copy+fsync)"_s.arg(fmt(toDurable, 2), fmt(toCopy, 2)),
             u"Save ≤ 2× durable copy"_s});
        report.row(
            {u" settings service alone: one read / one write (ms; the first "
             "in a process %1 / %2)"_s.arg(fmt(first(s.serviceRead)), fmt(first(s.serviceWrite))),
             spread(s.serviceRead, 2) + u" / "_s + spread(s.serviceWrite, 2), QString(), QString(),
             QString()});
    }
    fig[u"sizes"_s] = sizes;

    const double eStart = growthExponent(files, &SettingsFile::start);
    const double eSave = growthExponent(files, &SettingsFile::save);
    fig[u"growth_exponent_startup"_s] = eStart;
    fig[u"growth_exponent_save"_s] = eSave;
    report.figures(u"large_settings"_s, fig);
    report.row({u"growth from %1 to %2 profiles, cost over the smallest file"_s
                    .arg(files.size() >= 2 ? files[files.size() - 2].profiles : 0)
                    .arg(files.empty() ? 0 : files.back().profiles),
                u"start-up exponent %1, Save exponent %2"_s.arg(fmt(eStart, 2), fmt(eSave, 2)),
                u"file size: exponent 1"_s, QString(), u"≤ 1 (linear)"_s});
    // 1.15 leaves room for the noise of a shared machine.
    const QString linear = u"no faster than the file size (exponent ≤ 1)"_s;
    report.goal(u"large settings: start-up growth"_s, linear, fmt(eStart, 2), eStart <= 1.15,
                !std::isnan(eStart));
    report.goal(u"large settings: Save growth"_s, linear, fmt(eSave, 2), eSave <= 1.15,
                !std::isnan(eSave));
    report.goal(u"large settings: one Save"_s, u"≤ 2× a durable copy of the file, every size"_s,
                saveRatios.join(u", "_s), saveOk, anySave);
}

} // namespace

void measureSettings(Fixture& fx, Report& report)
{
    QStringList sizes;
    for (int n : fx.config().sizes)
        sizes << QString::number(n);
    say(u"== large settings files (%1 profiles)"_s.arg(sizes.join(u", "_s)));
    std::vector<SettingsFile> files = makeFiles(fx.config());
    timeStartups(fx, files);
    for (SettingsFile& s : files)
        timeService(fx, report, s);
    for (SettingsFile& s : files)
        timeSaves(fx, report, s);
    record(report, files);
}
