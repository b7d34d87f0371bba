#pragma once

#include <QString>
#include <QStringList>

// The INI file service behind the settings-file object: each call reads the file once, and
// each write is complete on disk when it returns (see AtomicUpdate.h), so there is no cache to
// flush. Buffer sizes act as the fixed C buffers of the classic profile functions do.
class TProfileService
{
public:
    // The key's value, or def when the file, the section or the key is missing or the file
    // cannot be read; cut to bufferChars - 1 characters, as a buffer of that size with its
    // terminating zero holds.
    QString getString(const QString& file, const QString& section, const QString& key,
                      const QString& def, int bufferChars) const;

    // The section's key names in file order, as many as fit a buffer of bufferBytes bytes that
    // holds each name in UTF-8 with a terminating zero and one more zero at the end: when they
    // do not all fit, the names are cut after bufferBytes - 2 bytes, so later names are left
    // out and the last one listed may be cut short (never inside a character).
    QStringList getKeyNames(const QString& file, const QString& section, int bufferBytes) const;

    // Writes the key's value, creating the section and the file when missing. Returns false
    // when the file could not be written, or when the names or the value cannot be stored
    // without breaking the file's structure; the file is then left as it was.
    bool writeString(const QString& file, const QString& section, const QString& key,
                     const QString& value);

    // Removes the key; returns false when it could not be removed (a missing key counts as
    // removed).
    bool deleteKey(const QString& file, const QString& section, const QString& key);
};
