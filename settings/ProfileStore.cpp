// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/ProfileStore.h"

#include "settings/IniText.h"
#include "settings/SettingsError.h"

#include "mixer/MixerLayer.h"

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("Profile");
// The mixer's range, into which a recalled level is clamped.
constexpr int kLowestLevel = TMixerLayer::kVolumeMin;
constexpr int kHighestLevel = TMixerLayer::kVolumeMax;

// A name as a message shows it: a long one shortened (a name of a megabyte would fill the
// screen). Control characters are escaped where the message is shown.
QString shown(const QString& name)
{
    constexpr qsizetype kShownCharacters = 64;
    if (name.size() <= kShownCharacters)
        return name;
    qsizetype at = kShownCharacters;
    if (name[at - 1].isHighSurrogate())
        --at;
    return name.left(at) + QChar(0x2026);
}

} // namespace

EProfileNameError::EProfileNameError(const QString& name, Reason reason)
    : std::runtime_error(message(name, reason).toStdString()), FReason(reason)
{
}

QString EProfileNameError::message(const QString& name, Reason reason)
{
    switch (reason) {
    case Reason::Empty:
        return tr("A profile cannot be saved without a name");
    case Reason::NoRoom:
        return tr("The profile name \"%1\" cannot be saved: the list of profiles has no room "
                  "for it; delete a profile or choose a shorter name")
            .arg(shown(name));
    case Reason::Unstorable:
        break;
    }
    return tr("The profile name \"%1\" cannot be saved: a name may not contain \"=\" or a line "
              "break, nor begin with \"[\" or \";\"")
        .arg(shown(name));
}

TProfileStore::TProfileStore(const QString& settingsFile) : FIni(settingsFile) {}

QString TProfileStore::nameOf(const QString& text)
{
    // The file keeps no blanks around a key's name, so neither does the profile: a name saved
    // with them would read back as another name. Only the blanks the file drops go: any other
    // space (U+3000, U+00A0) is part of the name as typed.
    QString name = TIniText::storedName(text);
    if (name.startsWith(QChar(0xFEFF)))
        name = TIniText::storedName(name.mid(1));
    return name;
}

bool TProfileStore::canStore(const QString& text)
{
    const QString name = nameOf(text);
    return !name.isEmpty() && TIniText::canStore(kSection, name, QStringLiteral("0"));
}

QString TProfileStore::record(const QString& text, int level, Place place)
{
    const QString name = nameOf(text);
    if (name.isEmpty())
        throw EProfileNameError(name, EProfileNameError::Reason::Empty);
    // A name the file cannot hold as itself would come back as another key or value and the
    // profile would be lost; one past the list could be neither listed nor recalled from it:
    // the write refuses both before anything is written.
    try {
        if (place == Place::Listed)
            FIni.WriteListedInteger(kSection, name, level);
        else
            FIni.WriteInteger(kSection, name, level);
    } catch (const ESettingsListError&) {
        throw EProfileNameError(name, EProfileNameError::Reason::NoRoom);
    } catch (const ESettingsValueError&) {
        throw EProfileNameError(name, EProfileNameError::Reason::Unstorable);
    }
    return name;
}

namespace {

// A recall's level for a stored value: clamped into the mixer's range, as the slider clamps
// it; none for a value that is no number.
std::optional<int> recallOf(const std::optional<QString>& stored)
{
    const std::optional<int> level = TIniFile::integerValue(stored);
    return level ? std::optional<int>(qBound(kLowestLevel, *level, kHighestLevel)) : std::nullopt;
}

} // namespace

QStringList TProfileStore::names() const
{
    QStringList names;
    FIni.ReadSection(kSection, names);
    return names;
}

int TProfileStore::level(const QString& text) const
{
    return FIni.ReadInteger(kSection, nameOf(text), 0);
}

void TProfileStore::remove(const QString& text)
{
    FIni.DeleteKey(kSection, nameOf(text));
}

std::optional<int> TProfileStore::recallLevel(const QString& text) const
{
    const std::optional<int> level = FIni.ReadIntegers(kSection, {nameOf(text)}).front();
    return level ? std::optional<int>(qBound(kLowestLevel, *level, kHighestLevel)) : std::nullopt;
}

QList<TProfileStore::Entry> TProfileStore::entries() const
{
    // One read of the file and one pass over it, whatever the number of profiles: the list is
    // read at every change of the volume while something outside the window follows the
    // current profile.
    QList<Entry> entries;
    for (const TIniFile::Listed& listed : FIni.ReadSectionValues(kSection))
        entries.append({listed.key, recallOf(listed.value)});
    return entries;
}

QString TProfileStore::current(const QList<Entry>& profiles, int volume)
{
    for (const Entry& profile : profiles) {
        if (profile.level == volume)
            return profile.name;
    }
    return QString();
}

QString TProfileStore::neighbour(const QList<Entry>& profiles, int volume, int step,
                                 const QString& current)
{
    const qsizetype count = profiles.size();
    qsizetype from = 0;
    // Of two profiles of one level, the one named current is where the walk is.
    while (from < count && (current.isEmpty() ? profiles[from].level != volume
                                              : profiles[from].name != current))
        ++from;
    if (from == count && !current.isEmpty()) {
        from = 0;
        while (from < count && profiles[from].level != volume)
            ++from;
    }
    if (from == count)
        from = 0;
    // The first one on the way that moves the volume; failing that, any that can be recalled.
    QString fallback;
    for (qsizetype k = 1; k <= count; ++k) {
        const Entry& profile = profiles[((from + step * k) % count + count) % count];
        if (!profile.level)
            continue;
        if (*profile.level != volume)
            return profile.name;
        if (fallback.isNull())
            fallback = profile.name;
    }
    return fallback;
}

std::optional<TProfileStore::Entry> TProfileStore::find(const QList<Entry>& profiles,
                                                         const QString& text)
{
    const QString name = nameOf(text);
    for (const Entry& profile : profiles)
        if (profile.name.compare(name, Qt::CaseInsensitive) == 0)
            return profile;
    return std::nullopt;
}

std::optional<TProfileStore::Entry> TProfileStore::lookup(const QString& text) const
{
    return find(entries(), text);
}

QString TProfileStore::find(const QString& text) const
{
    // The names as listed, without the levels: no value is read.
    const QString name = nameOf(text);
    for (const QString& stored : names())
        if (stored.compare(name, Qt::CaseInsensitive) == 0)
            return stored;
    return {};
}

QString TProfileStore::profileAt(int level) const
{
    return current(entries(), level);
}
