// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The INI file store behind the settings-file object: each call reads the file once, and each
// write is complete on disk when it returns (see AtomicUpdate.h), so there is no cache to
// flush. It returns whole values and names; the settings-file object cuts them to its buffers.
class TIniStore
{
public:
    // The key's value; nullopt when the file, the section or the key is missing or the file
    // cannot be read.
    std::optional<QString> value(const QString& file, const QString& section,
                                 const QString& key) const;

    // The section's key names in file order; empty when the file or the section is missing.
    QStringList keyNames(const QString& file, const QString& section) const;

    // Writes the key's value, creating the section and the file when missing. Returns false
    // when the file could not be written, or when the names or the value cannot be stored
    // as themselves (TIniText::canStore); the file is then left as it was.
    bool writeString(const QString& file, const QString& section, const QString& key,
                     const QString& value);

    // Removes the key; returns false when it could not be removed (a missing key counts as
    // removed).
    bool deleteKey(const QString& file, const QString& section, const QString& key);
};
