// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/IniStore.h"

#include "settings/AtomicUpdate.h"
#include "settings/IniText.h"

std::optional<QString> TIniStore::value(const QString& file, const QString& section,
                                        const QString& key) const
{
    if (const std::optional<QByteArray> bytes = readWholeFile(file))
        return TIniText(*bytes).value(section, key);
    return std::nullopt;
}

QStringList TIniStore::keyNames(const QString& file, const QString& section) const
{
    if (const std::optional<QByteArray> bytes = readWholeFile(file))
        return TIniText(*bytes).keys(section);
    return {};
}

bool TIniStore::writeString(const QString& file, const QString& section, const QString& key,
                            const QString& value)
{
    // A line break in a name or value would add lines of its own (even whole sections) to the
    // file; such a write is refused rather than corrupting the file.
    if (!TIniText::canStore(section, key, value))
        return false;
    return updateFileAtomically(file, [&](const QByteArray& current, bool) {
        TIniText text(current);
        text.setValue(section, key, value);
        return std::optional<QByteArray>(text.bytes());
    });
}

bool TIniStore::deleteKey(const QString& file, const QString& section, const QString& key)
{
    return updateFileAtomically(
        file, [&](const QByteArray& current, bool exists) -> std::optional<QByteArray> {
            if (!exists)
                return std::nullopt;
            TIniText text(current);
            if (!text.removeKey(section, key))
                return std::nullopt;
            return text.bytes();
        });
}
