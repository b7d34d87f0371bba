// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/KelvaroModel.h"

#include "app/RuntimeFile.h"

#include "mixer/VolumeControl.h"

#include <QFile>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The output as the guard names it, from the backend's sink and port.
TKelvaroModel::Output outputOf(const TMixerLayer::Output& mixer)
{
    TKelvaroModel::Output output;
    if (mixer.sink.empty())
        return output;
    const QString sink = QString::fromStdString(mixer.sink);
    const QString description = QString::fromStdString(mixer.sinkDescription);
    const QString sinkShown = description.isEmpty() ? sink : description;
    if (mixer.port.empty()) {
        output.name = sink;
        output.displayName = sinkShown;
    } else {
        const QString port = QString::fromStdString(mixer.port);
        const QString portDescription = QString::fromStdString(mixer.portDescription);
        output.name = sink + u':' + port;
        output.displayName =
            (portDescription.isEmpty() ? port : portDescription) + QStringLiteral(" (") +
            sinkShown + u')';
    }
    return output;
}

// Where the profile recalled or saved last is kept between two runs of the program (a command
// and the next, with no window running). The file names the settings file it belongs to.
QString rememberedFile()
{
    return RuntimeFile::path(QStringLiteral("current-profile"));
}

} // namespace

ENoSuchProfile::ENoSuchProfile(const QString& name)
    : std::runtime_error(tr("There is no profile named \"%1\"").arg(name).toStdString())
{
}

TKelvaroModel::TKelvaroModel(MixerFactory mixer, std::function<QString()> settingsPath,
                             QObject* owner)
    : QObject(owner), FMixerFactory(std::move(mixer)), FSettingsPath(std::move(settingsPath)),
      FOwner(owner ? owner : this)
{
    setObjectName(QStringLiteral("model"));
}

TKelvaroModel::~TKelvaroModel() = default;

TVolumeControl& TKelvaroModel::control()
{
    if (!FControl) {
        std::unique_ptr<TMixerLayer> mixer = FMixerFactory();
        FMixerName = mixer->name();
        FNotifies = mixer->notifiesChanges();
        // Opens the mixer; the component belongs to the owner, as the window's VC.
        FControl = new TVolumeControl(FOwner, std::move(mixer));
        FControl->setObjectName(QStringLiteral("VC"));
        FVolume = FControl->Volume();
        FMuted = FControl->Mute();
    }
    return *FControl;
}

const char* TKelvaroModel::open()
{
    control();
    return FMixerName;
}

uint16_t TKelvaroModel::volume()
{
    control();
    return FVolume;
}

bool TKelvaroModel::muted()
{
    control();
    return FMuted;
}

std::optional<double> TKelvaroModel::volumeDb()
{
    return control().volumeDb();
}

// ---- the settings file ---------------------------------------------------------------------

TProfileStore TKelvaroModel::store() const
{
    return TProfileStore(FSettingsPath());
}

TKelvaroModel::FileStamp TKelvaroModel::stamp() const
{
    FileStamp now;
    now.path = FSettingsPath();
    struct stat info;
    if (::stat(QFile::encodeName(now.path).constData(), &info) == 0) {
        now.exists = true;
        now.size = info.st_size;
        now.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        now.inode = info.st_ino;
    }
    return now;
}

QList<TProfileStore::Entry> TKelvaroModel::profiles()
{
    // Every save replaces the file whole (a new inode), so a change shows in the stamp; an
    // edit by hand within the clock's resolution and of the same size would not, and is read
    // at the next change.
    const FileStamp now = stamp();
    if (!FStamp || *FStamp != now) {
        FProfiles = now.exists ? TProfileStore(now.path).entries() : QList<TProfileStore::Entry>();
        FStamp = now;
    }
    return FProfiles;
}

QString TKelvaroModel::findProfile(const QString& text)
{
    const QString name = TProfileStore::nameOf(text);
    for (const TProfileStore::Entry& profile : profiles())
        if (profile.name.compare(name, Qt::CaseInsensitive) == 0)
            return profile.name;
    return {};
}

QString TKelvaroModel::currentProfile()
{
    const uint16_t level = volume();
    const QList<TProfileStore::Entry> all = profiles();
    if (!FRememberedRead) {
        FRememberedRead = true;
        if (FCurrent.isEmpty())
            FCurrent = remembered();
    }
    if (!FCurrent.isEmpty()) {
        for (const TProfileStore::Entry& profile : all)
            if (profile.name == FCurrent && profile.level == level)
                return FCurrent;
    }
    return TProfileStore::current(all, level);
}

void TKelvaroModel::setCurrent(const QString& name)
{
    FRememberedRead = true;
    if (FCurrent == name)
        return;
    FCurrent = name;
    remember(name);
}

QString TKelvaroModel::remembered() const
{
    const QStringList lines =
        QString::fromUtf8(RuntimeFile::read(rememberedFile(), 64 * 1024).value_or(QByteArray()))
            .split(u'\n');
    return lines.size() >= 2 && lines[0] == FSettingsPath() ? lines[1] : QString();
}

void TKelvaroModel::remember(const QString& name) const
{
    // Only a convenience of the walk through the profiles: a failure is no error.
    RuntimeFile::write(rememberedFile(), (FSettingsPath() + u'\n' + name + u'\n').toUtf8());
}

// ---- the mixer -----------------------------------------------------------------------------

TKelvaroModel::State TKelvaroModel::state()
{
    return {volume(), muted(), currentProfile()};
}

void TKelvaroModel::announce(Origin origin)
{
    const State now = state();
    if (FAnnounced && *FAnnounced == now)
        return;
    FAnnounced = now;
    Q_EMIT stateChanged(origin);
}

void TKelvaroModel::refresh()
{
    TVolumeControl& vc = control();
    const uint16_t level = vc.Volume();
    const bool mute = vc.Mute();
    const bool changed = level != FVolume || mute != FMuted;
    FVolume = level;
    FMuted = mute;
    // An output that appears is lowered to its safe level, and another program's raise (or a
    // switch to an output above its limit) goes back to the limit, before anyone is told.
    const bool lowered = lowerToSafeLevel();
    const bool first = !FStartNoticeDone;
    FStartNoticeDone = true;
    const bool pulled = pullBack();
    if (pulled && first && !FStartNotice)
        FStartNotice = StartNotice{false, FOutput.displayName, FVolume};
    if (!pulled && !lowered && !changed)
        return;
    announce(Origin::Server);
}

void TKelvaroModel::follow()
{
    if (FFollowing)
        return;
    FFollowing = true;
    TVolumeControl& vc = control();
    // The component's change reports, one read for a burst of them (delivered from the event
    // loop, never inside a mixer call of this model).
    auto* pending = new QTimer(this);
    pending->setSingleShot(true);
    pending->setInterval(0);
    connect(pending, &QTimer::timeout, this, &TKelvaroModel::refresh);
    vc.setOnControlChange([pending](QObject*) { pending->start(); });
    // A mixer that reports nothing is read at intervals instead.
    if (!FNotifies) {
        auto* poll = new QTimer(this);
        poll->setInterval(kPollIntervalMs);
        connect(poll, &QTimer::timeout, this, &TKelvaroModel::refresh);
        poll->start();
    }
    refresh();
}

void TKelvaroModel::setVolume(int level, Origin origin)
{
    const auto clamped = static_cast<uint16_t>(
        std::clamp<int>(level, TMixerLayer::kVolumeMin, TMixerLayer::kVolumeMax));
    TVolumeControl& vc = control();
    if (origin != Origin::Window) {
        // A read first, so that the write is never taken for the write-back of a read shown
        // before: the level asked for is set, whatever another program did since.
        FVolume = vc.Volume();
    }
    // Every way in comes here: none sets the output above its limit.
    const uint16_t allowed = guarded(clamped);
    vc.SetVolume(allowed);
    FVolume = allowed;
    announce(origin);
}

// ---- the hearing guard ---------------------------------------------------------------------

const QList<TOutputStore::Entry>& TKelvaroModel::storedOutputs()
{
    // Read once for each change of the file, as the profiles are.
    const FileStamp now = stamp();
    if (!FOutputStamp || *FOutputStamp != now) {
        FOutputs = now.exists ? TOutputStore(now.path).entries() : QList<TOutputStore::Entry>();
        FOutputStamp = now;
    }
    return FOutputs;
}

TKelvaroModel::Output TKelvaroModel::output()
{
    FOutput = outputOf(control().currentOutput());
    return FOutput;
}

const TOutputStore::Entry* TKelvaroModel::storedOutput(const QString& output)
{
    if (output.isEmpty())
        return nullptr;
    // As the file's section names compare.
    for (const TOutputStore::Entry& entry : storedOutputs())
        if (entry.name.compare(output, Qt::CaseInsensitive) == 0)
            return &entry;
    return nullptr;
}

std::optional<uint16_t> TKelvaroModel::limit(const QString& output)
{
    const TOutputStore::Entry* entry = storedOutput(output);
    return entry ? entry->limit : std::nullopt;
}

std::optional<uint16_t> TKelvaroModel::safeLevel(const QString& output)
{
    const TOutputStore::Entry* entry = storedOutput(output);
    return entry ? entry->safeLevel : std::nullopt;
}

void TKelvaroModel::setSafeLevel(const QString& name, std::optional<uint16_t> level,
                                 Origin origin)
{
    TOutputStore(FSettingsPath()).setSafeLevel(name, level);
    FOutputStamp.reset();
    Q_EMIT limitChanged(name, origin);
}

bool TKelvaroModel::lowerToSafeLevel()
{
    // Only a change of output counts; the mixer's output is read from what it knows already.
    const Output now = output();
    const bool start = !FSeenAny;
    const bool appeared = start || now.name != FSeenOutput;
    FSeenAny = true;
    FSeenOutput = now.name;
    if (!appeared)
        return false;
    const std::optional<uint16_t> safe = safeLevel(now.name);
    if (!safe || FVolume <= *safe)
        return false;
    control().SetVolume(*safe);
    FVolume = *safe;
    if (start)
        FStartNotice = StartNotice{true, now.displayName, *safe};
    Q_EMIT lowered(now.displayName, *safe);
    return true;
}

std::optional<TKelvaroModel::StartNotice> TKelvaroModel::takeStartNotice()
{
    return std::exchange(FStartNotice, std::nullopt);
}

QList<TOutputStore::Entry> TKelvaroModel::outputs()
{
    QList<TOutputStore::Entry> list = storedOutputs();
    // An output with a section but neither level is listed as one without them.
    const Output current = output();
    const bool listed = std::any_of(list.cbegin(), list.cend(), [&](const auto& entry) {
        return entry.name.compare(current.name, Qt::CaseInsensitive) == 0;
    });
    if (!current.name.isEmpty() && !listed)
        list.append({current.name, std::nullopt, std::nullopt});
    return list;
}

void TKelvaroModel::setLimit(const QString& name, std::optional<uint16_t> level, Origin origin)
{
    TOutputStore(FSettingsPath()).setLimit(name, level);
    FOutputStamp.reset();
    Q_EMIT limitChanged(name, origin);
    // A new limit below the level holds at once.
    if (level && output().name.compare(name, Qt::CaseInsensitive) == 0 && volume() > *level)
        setVolume(*level, origin);
}

uint16_t TKelvaroModel::guarded(uint16_t level)
{
    // With no limit stored the mixer is not asked for its output: every write as before.
    const QList<TOutputStore::Entry>& stored = storedOutputs();
    if (std::none_of(stored.cbegin(), stored.cend(), [](const auto& e) { return e.limit; }))
        return level;
    const std::optional<uint16_t> cap = limit(output().name);
    return cap ? std::min(level, *cap) : level;
}

bool TKelvaroModel::pullBack()
{
    const QList<TOutputStore::Entry>& stored = storedOutputs();
    if (std::none_of(stored.cbegin(), stored.cend(), [](const auto& e) { return e.limit; }))
        return false;
    const std::optional<uint16_t> cap = limit(FOutput.name);
    if (!cap || FVolume <= *cap)
        return false;
    // The output's bucket, refilled for the time gone by.
    Bucket& bucket = FBuckets[FOutput.name.toLower()];
    const qint64 now = nowMs();
    if (bucket.tokens < kPullBackBurst) {
        const qint64 refills = (now - bucket.since) / kPullBackRefillMs;
        bucket.tokens = int(std::min<qint64>(kPullBackBurst, bucket.tokens + refills));
        bucket.since += refills * kPullBackRefillMs;
    }
    if (bucket.tokens == 0) {
        // Empty: one more look when it refills, not a write for each raise till then.
        if (!FPullBackTimer) {
            FPullBackTimer = new QTimer(this);
            FPullBackTimer->setSingleShot(true);
            connect(FPullBackTimer, &QTimer::timeout, this, &TKelvaroModel::refresh);
        }
        if (!FPullBackTimer->isActive())
            FPullBackTimer->start(int(std::max<qint64>(0, bucket.since + kPullBackRefillMs - now)));
        return false;
    }
    if (bucket.tokens == kPullBackBurst)
        bucket.since = now;
    --bucket.tokens;
    control().SetVolume(*cap);
    FVolume = *cap;
    Q_EMIT limited(FOutput.displayName, *cap);
    return true;
}



void TKelvaroModel::setMuted(bool muted, Origin origin)
{
    TVolumeControl& vc = control();
    if (origin != Origin::Window)
        FMuted = vc.Mute();
    vc.SetMute(muted);
    FMuted = muted;
    announce(origin);
}

// ---- profiles ------------------------------------------------------------------------------

QString TKelvaroModel::recallProfile(const QString& text, Origin origin)
{
    const QString name = TProfileStore::nameOf(text);
    const QList<TProfileStore::Entry> all = profiles();
    const auto found = std::find_if(all.cbegin(), all.cend(), [&](const auto& p) {
        return p.name.compare(name, Qt::CaseInsensitive) == 0;
    });
    // An unknown name changes nothing: a level of 0 would silence the speakers.
    if (found == all.cend() || !found->level)
        throw ENoSuchProfile(name);
    setCurrent(found->name);
    setVolume(*found->level, origin);
    Q_EMIT profileRecalled(found->name, origin);
    return found->name;
}

int TKelvaroModel::selectProfile(const QString& text)
{
    const QString stored = findProfile(text);
    setCurrent(stored);
    // The window's rule: a name with no stored level reads as 0.
    return store().level(text);
}

QString TKelvaroModel::saveProfile(const QString& text, Origin origin)
{
    const QString name = store().record(text, volume(), TProfileStore::Place::Listed,
                                        origin == Origin::Window);
    // The stored spelling when one differing only in case was there already.
    const QString stored = findProfile(name);
    setCurrent(stored.isEmpty() ? name : stored);
    Q_EMIT profileSaved(stored.isEmpty() ? name : stored, origin);
    announce(origin);
    return name;
}

QString TKelvaroModel::recordProfile(const QString& text, int level)
{
    return store().record(text, level, TProfileStore::Place::Anywhere);
}

void TKelvaroModel::deleteProfile(const QString& text, Origin origin)
{
    const QString stored = findProfile(text);
    if (origin != Origin::Window && stored.isEmpty())
        throw ENoSuchProfile(TProfileStore::nameOf(text));
    store().remove(text);
    if (!stored.isEmpty() && FCurrent == stored)
        FCurrent.clear();
    Q_EMIT profileDeleted(stored.isEmpty() ? TProfileStore::nameOf(text) : stored, origin);
    announce(origin);
}

QString TKelvaroModel::neighbourProfile(int step)
{
    return TProfileStore::neighbour(profiles(), volume(), step, currentProfile());
}

void TKelvaroModel::setBeforeOutsideOperation(std::function<void()> before)
{
    FBeforeOutside = std::move(before);
}

void TKelvaroModel::beforeOutsideOperation()
{
    if (FBeforeOutside)
        FBeforeOutside();
}
