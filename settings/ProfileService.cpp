/*
 * Reads and writes single keys of an INI file, parsing the file's whole text with TIniText on
 * every call. The reads act like the fixed buffers of the classic profile functions: getString
 * cuts a value to a character count, and getKeyNames cuts the names to a byte count of
 * zero-terminated UTF-8. The writes go through updateFileAtomically, whose callback turns the
 * current bytes into new ones, or returns none to leave the file as it was.
 */
#include "settings/ProfileService.h"

#include "settings/AtomicUpdate.h"
#include "settings/IniText.h"

namespace {

QString cutToCharacters(const QString& s, int limit)
{
    qsizetype at = 0;
    // A surrogate pair counts as one character and is kept or dropped whole: "a😀b" with a limit of
    // 2 keeps "a😀", which is three code units.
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
        // The loop steps back over UTF-8 continuation bytes (10xxxxxx) until the byte at the cut
        // starts a character, so the kept bytes never end partway through a character.
        while (at > 0 && (uchar(utf8[at]) & 0xC0) == 0x80)
            --at;
    }
    return QString::fromUtf8(utf8.constData(), at);
}

} // namespace

QString TProfileService::getString(const QString& file, const QString& section, const QString& key,
                                   const QString& def, int bufferChars) const
{
    QString result = def;
    if (const std::optional<QByteArray> bytes = readWholeFile(file)) {
        if (std::optional<QString> v = TIniText(*bytes).value(section, key))
            result = std::move(*v);
    }
    // One place is kept for the terminating zero; a buffer of 0 or 1 character gives an empty
    // string.
    return cutToCharacters(result, std::max(bufferChars - 1, 0));
}

QStringList TProfileService::getKeyNames(const QString& file, const QString& section,
                                         int bufferBytes) const
{
    const std::optional<QByteArray> bytes = readWholeFile(file);
    if (!bytes || bufferBytes < 2)
        return {};
    const QStringList all = TIniText(*bytes).keys(section);

    // Each name costs its UTF-8 bytes plus one zero: "ab" and "c" need 1 + 3 + 2 = 6 bytes, so a
    // buffer of 6 lists both whole.
    qsizetype needed = 1; // the final zero
    for (const QString& name : all)
        needed += name.toUtf8().size() + 1;
    if (needed <= bufferBytes)
        return all;

    QStringList listed;
    // Two bytes are held back, for the last listed name's zero and the list's final zero. With a
    // buffer of 5 and names "abc" and "de", room is 3: "abc" fits and used becomes 4, so the loop
    // stops and lists only "abc".
    const qsizetype room = bufferBytes - 2;
    qsizetype used = 0;
    for (const QString& name : all) {
        if (used >= room)
            break;
        const QByteArray utf8 = name.toUtf8();
        if (used + utf8.size() <= room) {
            listed.append(name);
        } else {
            const QString cut = cutToBytes(utf8, room - used);
            if (!cut.isEmpty())
                listed.append(cut);
        }
        used += utf8.size() + 1;
    }
    return listed;
}

bool TProfileService::writeString(const QString& file, const QString& section, const QString& key,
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

bool TProfileService::deleteKey(const QString& file, const QString& section, const QString& key)
{
    return updateFileAtomically(
        file, [&](const QByteArray& current, bool exists) -> std::optional<QByteArray> {
            // Returning none leaves the file untouched, so nothing is written when the file or the
            // key does not exist.
            if (!exists)
                return std::nullopt;
            TIniText text(current);
            if (!text.removeKey(section, key))
                return std::nullopt;
            return text.bytes();
        });
}
