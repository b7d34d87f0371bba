// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The settings-file object: one per handler's work on the settings file. It only records the
// file's name; every operation goes to the file at once (each read reads it once, each write is
// complete on disk when it returns, see AtomicUpdate.h), and a failed write raises
// ESettingsWriteError (settings/SettingsError.h). It cuts values and names to the classic
// buffers.
class TIniFile
{
public:
    explicit TIniFile(const QString& fileName);
    // Releasing has nothing left to flush: every write is on disk when it returns.
    ~TIniFile();

    QString FileName() const;

    // The key's value (at most 2,047 characters), or def.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // The key's value as an integer: "0x"/"0X" followed by at least one character is
    // hexadecimal, anything else goes through TryStrToInt; def when it does not convert or the
    // file, the section or the key is missing.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // The keys' values as ReadInteger converts them, from one read of the file: none for a key
    // that is missing or does not convert.
    std::vector<std::optional<int>> ReadIntegers(const QString& section,
                                                 const QStringList& keys) const;
    // Raises ESettingsValueError, writing nothing, when the file cannot hold the names or the
    // value as themselves (TIniText::canStore), and ESettingsWriteError when it cannot be
    // written.
    void WriteString(const QString& section, const QString& key, const QString& value);
    // Writes the value as signed decimal text.
    void WriteInteger(const QString& section, const QString& key, int value);
    // Empties keys, then appends the section's key names in file order, as many as fit the
    // 16,384-byte list (the last one possibly cut short).
    void ReadSection(const QString& section, QStringList& keys) const;
    // Removes the key; a failure goes unreported.
    void DeleteKey(const QString& section, const QString& key);

private:
    QString FFileName;
};
