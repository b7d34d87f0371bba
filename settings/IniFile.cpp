// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/IniFile.h"

#include "settings/AtomicUpdate.h"
#include "settings/IniText.h"
#include "settings/IntConversion.h"
#include "settings/SettingsError.h"
#include "settings/SettingsLog.h"

#include <algorithm>

namespace {

// The classic profile functions fill fixed C buffers; these are the sizes this object asks
// for, and the cutting below is what such a buffer does to a longer text.
constexpr int kValueBufferChars = 2048;
constexpr int kKeyListBufferBytes = 16384;

// The first limit characters (a surrogate pair counting as one), as a buffer of limit + 1
// characters with its terminating zero holds them.
QString cutToCharacters(const QString& s, int limit)
{
    qsizetype at = 0;
    for (int count = 0; at < s.size() && count < limit; ++count) {
        const bool pair =
            s[at].isHighSurrogate() && at + 1 < s.size() && s[at + 1].isLowSurrogate();
        at += pair ? 2 : 1;
    }
    return s.left(at);
}

// The longest start of utf8 no longer than limit bytes that does not split a character.
QString cutToBytes(const QByteArray& utf8, qsizetype limit)
{
    qsizetype at = std::min(limit, utf8.size());
    if (at < utf8.size()) {
        while (at > 0 && (uchar(utf8[at]) & 0xC0) == 0x80)
            --at;
    }
    return QString::fromUtf8(utf8.constData(), at);
}

// A section's names as a list buffer of bufferBytes bytes holds them: each in UTF-8 with a
// terminating zero, and one more zero at the end. When they do not all fit, the names are cut
// after bufferBytes - 2 bytes, so later names are left out and the last one listed may be cut
// short (cut: its line). Only the names listed are decoded.
struct ListedNames
{
    QStringList names;
    qsizetype cut = -1;
};

ListedNames listBuffer(const TIniText::Section& section, qsizetype bufferBytes)
{
    // All the names fit exactly when none has to be cut or left out below: the buffer's last
    // name ends no later than room.
    ListedNames listed;
    if (bufferBytes < 2)
        return listed;
    const qsizetype room = bufferBytes - 2;
    qsizetype used = 0;
    for (qsizetype i = 0; i < section.size() && used < room; ++i) {
        const QString name = section.name(i);
        const QByteArray utf8 = name.toUtf8();
        if (used + utf8.size() <= room) {
            listed.names.append(name);
        } else {
            const QString cut = cutToBytes(utf8, room - used);
            if (!cut.isEmpty()) {
                listed.names.append(cut);
                listed.cut = i;
            }
        }
        used += utf8.size() + 1;
    }
    return listed;
}

std::optional<TIniText::Section> sectionOf(const QString& file, const QString& section)
{
    if (std::optional<QByteArray> bytes = readWholeFile(file))
        return TIniText::Section(*bytes, section);
    return std::nullopt;
}

// A missing file, section or key, or a file that cannot be read, reads as nullopt.
std::optional<QString> storedValue(const QString& file, const QString& section, const QString& key)
{
    const std::optional<TIniText::Section> found = sectionOf(file, section);
    const qsizetype line = found ? found->find(key) : -1;
    if (line < 0)
        return std::nullopt;
    return found->value(line);
}

// A stored value as ReadInteger converts it (cut to the value buffer; "0x"/"0X" followed by at
// least one character is hexadecimal); none when it is missing or does not convert.
std::optional<int> integerOf(const std::optional<QString>& stored)
{
    QString text = cutToCharacters(stored.value_or(QString()), kValueBufferChars - 1);
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        text = u'$' + text.mid(2);
    int value = 0;
    if (!TryStrToInt(text, value))
        return std::nullopt;
    return value;
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {}

TIniFile::~TIniFile() = default;

QString TIniFile::FileName() const
{
    return FFileName;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    return cutToCharacters(storedValue(FFileName, section, key).value_or(def),
                           kValueBufferChars - 1);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    return integerOf(storedValue(FFileName, section, key)).value_or(def);
}

std::vector<std::optional<int>> TIniFile::ReadIntegers(const QString& section,
                                                       const QStringList& keys) const
{
    std::vector<std::optional<int>> values;
    values.reserve(size_t(keys.size()));
    const std::optional<TIniText::Section> found = sectionOf(FFileName, section);
    for (const QString& key : keys) {
        const qsizetype line = found ? found->find(key) : -1;
        values.push_back(line >= 0 ? integerOf(found->value(line)) : std::nullopt);
    }
    return values;
}

std::vector<TIniFile::Listed> TIniFile::ReadSectionValues(const QString& section) const
{
    std::vector<Listed> listed;
    const std::optional<TIniText::Section> found = sectionOf(FFileName, section);
    if (!found)
        return listed;
    // The value of each name is that of the first line of the name, found for all of them in
    // one pass.
    const std::vector<qsizetype> first = found->firstLines(found->size());
    listed.reserve(size_t(found->size()));
    for (qsizetype i = 0; i < found->size(); ++i)
        listed.push_back({found->name(i), cutToCharacters(found->value(first[size_t(i)]),
                                                          kValueBufferChars - 1)});
    return listed;
}

std::optional<int> TIniFile::integerValue(const std::optional<QString>& value)
{
    return integerOf(value);
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // A line break in a name or value would add lines of its own (even whole sections) to the
    // file; such a write is refused rather than corrupting the file.
    if (!TIniText::canStore(section, key, value)) {
        qCInfo(settingsLog).noquote()
            << "not writing" << FFileName << "- the file cannot hold the key" << section << "/"
            << key << "and its value as they are (a line break, NUL, half a character, \"]\" "
            << "in the section, or a key with \"=\" or that begins with \"[\" or \";\")";
        throw ESettingsValueError(FFileName);
    }
    // The error box names the system's reason for a refusal, where it gave one.
    int systemError = 0;
    const bool written = updateFileAtomically(
        FFileName,
        [&](const QByteArray& current, bool) {
            return std::optional<QByteArray>(TIniText::withValue(current, section, key, value));
        },
        &systemError);
    if (!written)
        throw ESettingsWriteError(FFileName, systemError);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteListedInteger(const QString& section, const QString& key, int value)
{
    const QString text = QString::number(value);
    if (!TIniText::canStore(section, key, text))
        throw ESettingsValueError(FFileName);
    // Checked on the text the update replaces, under its lock: another copy's write in
    // between cannot make room or take it.
    bool unlisted = false;
    int systemError = 0;
    const bool written = updateFileAtomically(
        FFileName,
        [&](const QByteArray& current, bool) -> std::optional<QByteArray> {
            QByteArray edited = TIniText::withValue(current, section, key, text);
            const TIniText::Section after(edited, section);
            const qsizetype line = after.find(key);
            const ListedNames names = listBuffer(after, kKeyListBufferBytes);
            const qsizetype whole = names.cut >= 0 ? names.cut : names.names.size();
            if (line < 0 || line >= whole) {
                unlisted = true;
                return std::nullopt;
            }
            return edited;
        },
        &systemError);
    if (unlisted) {
        qCInfo(settingsLog).noquote()
            << "not writing" << FFileName << "- the key" << section << "/" << key.left(80)
            << "would be past the section's list of" << kKeyListBufferBytes << "bytes";
        throw ESettingsListError(FFileName);
    }
    if (!written)
        throw ESettingsWriteError(FFileName, systemError);
}

void TIniFile::ReadSection(const QString& section, QStringList& keys) const
{
    keys.clear();
    if (const std::optional<TIniText::Section> found = sectionOf(FFileName, section))
        keys.append(listBuffer(*found, kKeyListBufferBytes).names);
}

void TIniFile::ReadSections(QStringList& sections) const
{
    sections.clear();
    if (const std::optional<QByteArray> bytes = readWholeFile(FFileName))
        sections = TIniText(*bytes).sections();
}

void TIniFile::DeleteKey(const QString& section, const QString& key)
{
    try {
        (void)updateFileAtomically(
            FFileName, [&](const QByteArray& current, bool exists) -> std::optional<QByteArray> {
                if (!exists)
                    return std::nullopt;
                TIniText text(current);
                if (!text.removeKey(section, key))
                    return std::nullopt;
                return text.bytes();
            });
    } catch (...) {
        // Deleting is best effort: its outcome is never reported.
    }
}
