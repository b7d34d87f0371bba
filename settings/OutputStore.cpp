// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/OutputStore.h"

#include "mixer/MixerLayer.h"

#include <QStringList>

#include <algorithm>

TOutputStore::TOutputStore(const QString& settingsFile) : FIni(settingsFile) {}

QString TOutputStore::sectionOf(const QString& output)
{
    // The prefix ends in a space, so output "Speakers" is kept in section "Output Speakers".
    return QLatin1String(kSectionPrefix) + output;
}

std::optional<uint16_t> TOutputStore::limitOf(const std::optional<int>& value)
{
    if (!value)
        return std::nullopt;
    // The clamp comes before the narrowing, so a stored 70000 gives 65535 and -5 gives 0, with no
    // wrap-around.
    return static_cast<uint16_t>(
        std::clamp<int>(*value, TMixerLayer::kVolumeMin, TMixerLayer::kVolumeMax));
}

QList<TOutputStore::Entry> TOutputStore::entries() const
{
    QStringList sections;
    FIni.ReadSections(sections);
    const QString prefix = QLatin1String(kSectionPrefix);
    QList<Entry> list;
    for (const QString& section : std::as_const(sections)) {
        // Section names compare without case, as the file's names do.
        if (!section.startsWith(prefix, Qt::CaseInsensitive) || section.size() == prefix.size())
            continue;
        // The name is cut by the prefix's length and keeps the case the file gives it, so a
        // section "output Speakers" is listed as "Speakers".
        list.append(entry(section.mid(prefix.size())));
    }
    return list;
}

TOutputStore::Entry TOutputStore::entry(const QString& output) const
{
    // Both from one read of the file.
    const std::vector<std::optional<int>> values = FIni.ReadIntegers(
        sectionOf(output), {QLatin1String(kLimitKey), QLatin1String(kSafeLevelKey)});
    // The values come back in the order their keys were asked for: index 0 is the limit and index
    // 1 the safe level.
    return {output, limitOf(values[0]), limitOf(values[1])};
}

std::optional<uint16_t> TOutputStore::limit(const QString& output) const
{
    return entry(output).limit;
}

std::optional<uint16_t> TOutputStore::safeLevel(const QString& output) const
{
    return entry(output).safeLevel;
}

void TOutputStore::setLevel(const QString& output, const char* key, std::optional<uint16_t> level)
{
    // Having no level removes the key instead of writing 0, so a stored 0 stays a real level,
    // distinct from off.
    if (level)
        FIni.WriteInteger(sectionOf(output), QLatin1String(key), *level);
    else
        FIni.DeleteKey(sectionOf(output), QLatin1String(key));
}

void TOutputStore::setLimit(const QString& output, std::optional<uint16_t> limit)
{
    setLevel(output, kLimitKey, limit);
}

void TOutputStore::setSafeLevel(const QString& output, std::optional<uint16_t> level)
{
    setLevel(output, kSafeLevelKey, level);
}
