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
    // that is missing or does not convert. Each key is looked for on its own: for a few keys.
    std::vector<std::optional<int>> ReadIntegers(const QString& section,
                                                 const QStringList& keys) const;
    // A key of the section with the value ReadString reads for that name.
    struct Listed
    {
        QString key;
        std::optional<QString> value;
    };
    // Every key of the section in file order, duplicates included, with its value, from one
    // read of the file and one pass over it, whatever the number of keys. Unlike ReadSection,
    // the list is not cut to the classic buffer: it is what the file holds.
    std::vector<Listed> ReadSectionValues(const QString& section) const;
    // A value as ReadInteger converts it; none for a missing value or one that does not convert.
    static std::optional<int> integerValue(const std::optional<QString>& value);
    // Raises ESettingsValueError, writing nothing, when the file cannot hold the names or the
    // value as themselves (TIniText::canStore), and ESettingsWriteError when it cannot be
    // written.
    void WriteString(const QString& section, const QString& key, const QString& value);
    // Writes the value as signed decimal text.
    void WriteInteger(const QString& section, const QString& key, int value);
    // As WriteInteger, but only where ReadSection then lists the key whole: raises
    // ESettingsListError, writing nothing, when the section's names up to this one would not
    // fit the 16,384-byte list. The check and the write are one update of the file.
    void WriteListedInteger(const QString& section, const QString& key, int value);
    // Empties keys, then appends the section's key names in file order, as many as fit the
    // 16,384-byte list (the last one possibly cut short). Each read below reads the file once
    // and goes over it once, up to the end of the section.
    void ReadSection(const QString& section, QStringList& keys) const;
    // Empties sections, then appends the file's section names in file order (each once); none
    // for a file that is missing or cannot be read.
    void ReadSections(QStringList& sections) const;
    // Removes the key; a failure goes unreported.
    void DeleteKey(const QString& section, const QString& key);

private:
    QString FFileName;
};
