// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/OutputStore.h"

#include "mixer/MixerLayer.h"

#include <QStringList>

#include <algorithm>

TOutputStore::TOutputStore(const QString& settingsFile) : FIni(settingsFile) {}

QString TOutputStore::sectionOf(const QString& output)
{
    return QLatin1String(kSectionPrefix) + output;
}

std::optional<uint16_t> TOutputStore::limitOf(const std::optional<int>& value)
{
    if (!value)
        return std::nullopt;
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
        const QString name = section.mid(prefix.size());
        list.append({name, limit(name)});
    }
    return list;
}

std::optional<uint16_t> TOutputStore::limit(const QString& output) const
{
    return limitOf(FIni.ReadIntegers(sectionOf(output), {QLatin1String(kLimitKey)}).front());
}

void TOutputStore::setLimit(const QString& output, std::optional<uint16_t> limit)
{
    if (limit)
        FIni.WriteInteger(sectionOf(output), QLatin1String(kLimitKey), *limit);
    else
        FIni.DeleteKey(sectionOf(output), QLatin1String(kLimitKey));
}
