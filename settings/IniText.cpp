// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/IniText.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

// UTF-8 as it stands: QString::fromUtf8 drops a leading U+FEFF, which would make a name or
// value that begins with one read back as another.
QString decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

QString trimmedName(const QString& s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    auto blank = [](QChar c) { return c.unicode() < 0x80 && isBlank(char(c.unicode())); };
    while (from < to && blank(s[from]))
        ++from;
    while (to > from && blank(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}

QString decodeTrimmed(QByteArrayView bytes, qsizetype from, qsizetype to)
{
    while (from < to && isBlank(bytes[from]))
        ++from;
    while (to > from && isBlank(bytes[to - 1]))
        --to;
    return decodeUtf8(bytes.sliced(from, to - from));
}

bool isAscii(QByteArrayView s)
{
    for (char c : s)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

bool isAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// A name as the file holds it (UTF-8) against one asked for, without case. Names of ASCII
// alone, the common case, are compared as they stand; any other goes through Qt's comparison.
bool sameName(QByteArrayView stored, const QString& wanted, bool wantedAscii)
{
    if (wantedAscii && isAscii(stored)) {
        if (stored.size() != wanted.size())
            return false;
        for (qsizetype i = 0; i < stored.size(); ++i)
            if (asciiLower(stored[i]) != asciiLower(char(wanted[i].unicode())))
                return false;
        return true;
    }
    return QString::compare(decodeUtf8(stored), wanted, Qt::CaseInsensitive) == 0;
}

// A line break, or what editors show as one, ends the line in the file; a NUL ends the text
// for C readers; a lone surrogate has no UTF-8 form and would be written as another character.
bool breaksLine(const QString& s)
{
    for (QChar c : s)
        if (c == u'\n' || c == u'\r' || c == QChar(0) || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return true;
    return !s.isValidUtf16();
}

// The line of data that begins at pos: its text ends at textEnd, the next line begins at next.
// A "\r" before the "\n" is part of the line's end; a last line's own "\r" is text.
struct LineBounds
{
    qsizetype textEnd;
    qsizetype next;
};

LineBounds lineAt(const char* data, qsizetype size, qsizetype pos)
{
    const void* found = std::memchr(data + pos, '\n', size_t(size - pos));
    if (!found)
        return {size, size};
    const qsizetype newline = static_cast<const char*>(found) - data;
    const qsizetype textEnd = newline > pos && data[newline - 1] == '\r' ? newline - 1 : newline;
    return {textEnd, newline + 1};
}

} // namespace

TIniText::TIniText(const QByteArray& bytes) : FSource(bytes)
{
    // A UTF-8 byte order mark (as some editors write one) is kept but not read as text.
    const qsizetype bom = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    FLines.reserve(size_t(bytes.count('\n')) + 1);
    bool styleKnown = false;
    const char* data = FSource.constData();
    const qsizetype size = FSource.size();
    qsizetype pos = 0;
    while (pos < size) {
        const auto [textEnd, next] = lineAt(data, size, pos);
        Line line;
        line.from = pos;
        line.length = textEnd - pos;
        line.endSize = next - textEnd;
        if (!styleKnown && line.endSize > 0) {
            FLineEnd = QByteArray(data + textEnd, line.endSize);
            styleKnown = true;
        }
        parseLine(line, QByteArrayView(data + pos, line.length), FLines.empty() ? bom : 0);
        FLines.push_back(std::move(line));
        pos = next;
    }
}

QByteArrayView TIniText::text(const Line& line) const
{
    return line.owned ? QByteArrayView(line.own)
                      : QByteArrayView(FSource.constData() + line.from, line.length);
}

QByteArrayView TIniText::end(const Line& line) const
{
    return line.owned ? QByteArrayView(line.ownEnd)
                      : QByteArrayView(FSource.constData() + line.from + line.length, line.endSize);
}

TIniText::Line TIniText::ownLine(QByteArray text) const
{
    Line line;
    line.owned = true;
    line.own = std::move(text);
    line.ownEnd = FLineEnd;
    line.endSize = FLineEnd.size();
    parseLine(line, line.own, 0);
    return line;
}

void TIniText::parseLine(Line& line, QByteArrayView t, qsizetype skip)
{
    auto trimmedSpan = [&](qsizetype from, qsizetype to) {
        while (from < to && isBlank(t[from]))
            ++from;
        while (to > from && isBlank(t[to - 1]))
            --to;
        line.nameAt = from;
        line.nameSize = to - from;
    };
    qsizetype i = skip;
    while (i < t.size() && isBlank(t[i]))
        ++i;
    if (i == t.size()) {
        line.kind = Kind::Blank;
    } else if (t[i] == ';') {
        line.kind = Kind::Comment;
    } else if (t[i] == '[') {
        // A header ends at its first "]"; whatever follows it is ignored. Without one the
        // line is neither a header nor a key and stays as it is.
        const qsizetype close = t.indexOf(']', i + 1);
        if (close >= 0) {
            line.kind = Kind::Section;
            trimmedSpan(i + 1, close);
        }
    } else if (const qsizetype eq = t.indexOf('=', i); eq >= 0) {
        line.kind = Kind::Key;
        trimmedSpan(i, eq);
        line.valueAt = eq + 1;
    }
}

TIniText::Range TIniText::findSection(const QString& name) const
{
    const QString wanted = trimmedName(name);
    const bool ascii = isAscii(wanted);
    Range r;
    const qsizetype n = qsizetype(FLines.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (FLines[i].kind == Kind::Section && sameName(this->name(FLines[i]), wanted, ascii)) {
            r.header = i;
            break;
        }
    }
    if (r.header < 0)
        return r;
    r.end = r.header + 1;
    while (r.end < n && FLines[r.end].kind != Kind::Section)
        ++r.end;
    return r;
}

namespace {

// A value as a key's line holds it from valueAt: without the blanks around it and one pair of
// enclosing quotes.
QString valueText(QByteArrayView line, qsizetype valueAt)
{
    QString v = decodeTrimmed(line, valueAt, line.size());
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

// What names that compare as equal have in common: the name case-folded, in UTF-8 (for a name
// of ASCII alone, its bytes in lower case). Qt's case-insensitive comparison folds each
// character in the same way.
std::string foldedName(QByteArrayView stored)
{
    if (isAscii(stored)) {
        std::string folded(size_t(stored.size()), '\0');
        for (qsizetype i = 0; i < stored.size(); ++i)
            folded[size_t(i)] = asciiLower(stored[i]);
        return folded;
    }
    return decodeUtf8(stored).toCaseFolded().toStdString();
}

} // namespace

std::optional<QString> TIniText::value(const QString& section, const QString& key) const
{
    const Range r = findSection(section);
    if (r.header < 0)
        return std::nullopt;
    const QString wanted = trimmedName(key);
    const bool ascii = isAscii(wanted);
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
        const Line& line = FLines[i];
        if (line.kind != Kind::Key || !sameName(name(line), wanted, ascii))
            continue;
        return valueText(text(line), line.valueAt);
    }
    return std::nullopt;
}

QStringList TIniText::keys(const QString& section) const
{
    QStringList names;
    const Range r = findSection(section);
    for (qsizetype i = r.header + 1; r.header >= 0 && i < r.end; ++i) {
        if (FLines[i].kind == Kind::Key)
            names.append(decodeUtf8(name(FLines[i])));
    }
    return names;
}

QStringList TIniText::sections() const
{
    QStringList names;
    for (const Line& line : FLines) {
        if (line.kind != Kind::Section)
            continue;
        const QString section = decodeUtf8(name(line));
        if (!names.contains(section, Qt::CaseInsensitive))
            names.append(section);
    }
    return names;
}

bool TIniText::canStore(const QString& section, const QString& key, const QString& value)
{
    if (breaksLine(section) || breaksLine(key) || breaksLine(value))
        return false;
    if (section.contains(u']'))
        return false;
    const QString k = trimmedName(key);
    return !k.contains(u'=') && !k.startsWith(u'[') && !k.startsWith(u';');
}

QString TIniText::storedName(const QString& name)
{
    return trimmedName(name);
}

TIniText::Line TIniText::keyLine(const QString& key, const QString& value) const
{
    return ownLine(trimmedName(key).toUtf8() + '=' + value.toUtf8());
}

void TIniText::ensureLineEnd(qsizetype index)
{
    if (index < 0 || FLines[index].endSize > 0)
        return;
    // A last line without an end gets the file's own: it is given its text as its own.
    Line& line = FLines[index];
    if (!line.owned) {
        line.own = text(line).toByteArray();
        line.owned = true;
    }
    line.ownEnd = FLineEnd;
    line.endSize = FLineEnd.size();
}

void TIniText::setValue(const QString& section, const QString& key, const QString& value)
{
    const Range r = findSection(section);
    if (r.header < 0) {
        ensureLineEnd(qsizetype(FLines.size()) - 1);
        FLines.push_back(ownLine('[' + trimmedName(section).toUtf8() + ']'));
        FLines.push_back(keyLine(key, value));
        return;
    }

    const QString wanted = trimmedName(key);
    const bool ascii = isAscii(wanted);
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
        Line& line = FLines[i];
        if (line.kind != Kind::Key || !sameName(name(line), wanted, ascii))
            continue;
        // Only the value changes: the key as the file spells it and the blanks after "=" stay.
        const QByteArrayView t = text(line);
        qsizetype at = line.valueAt;
        while (at < t.size() && (t[at] == ' ' || t[at] == '\t'))
            ++at;
        QByteArray edited = t.first(at).toByteArray() + value.toUtf8();
        QByteArray lineEnd = end(line).toByteArray();
        line.own = std::move(edited);
        line.ownEnd = std::move(lineEnd);
        line.owned = true;
        return;
    }

    // After the section's last entry, so that blank lines and comments leading into the next
    // section stay with it.
    qsizetype insertAt = r.header + 1;
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
        if (FLines[i].kind == Kind::Key || FLines[i].kind == Kind::Other)
            insertAt = i + 1;
    }
    ensureLineEnd(insertAt - 1);
    FLines.insert(FLines.begin() + insertAt, keyLine(key, value));
}

bool TIniText::removeKey(const QString& section, const QString& key)
{
    const Range r = findSection(section);
    if (r.header < 0)
        return false;
    // Every line of the key goes, so that a later duplicate does not take the deleted key's
    // place.
    const QString wanted = trimmedName(key);
    const bool ascii = isAscii(wanted);
    const auto first = FLines.begin() + r.header + 1;
    const auto last = FLines.begin() + r.end;
    const auto kept = std::remove_if(first, last, [&](const Line& line) {
        return line.kind == Kind::Key && sameName(name(line), wanted, ascii);
    });
    if (kept == last)
        return false;
    FLines.erase(kept, last);
    return true;
}

QByteArray TIniText::bytes() const
{
    qsizetype size = 0;
    for (const Line& line : FLines)
        size += text(line).size() + end(line).size();
    QByteArray out;
    out.reserve(size);
    // Lines that still stand as they were in the file are copied in runs.
    qsizetype runFrom = -1;
    qsizetype runTo = -1;
    auto flush = [&] {
        if (runFrom >= 0)
            out.append(FSource.constData() + runFrom, runTo - runFrom);
        runFrom = runTo = -1;
    };
    for (const Line& line : FLines) {
        if (!line.owned) {
            if (line.from != runTo)
                flush();
            if (runFrom < 0)
                runFrom = line.from;
            runTo = line.from + line.length + line.endSize;
            continue;
        }
        flush();
        out += line.own;
        out += end(line);
    }
    flush();
    return out;
}

QByteArray TIniText::withValue(const QByteArray& bytes, const QString& section, const QString& key,
                               const QString& value)
{
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    // The style of the file's first line end, as the constructor takes it.
    QByteArrayView lineEnd("\n");
    if (const void* first = std::memchr(data, '\n', size_t(size))) {
        const qsizetype at = static_cast<const char*>(first) - data;
        if (at > 0 && data[at - 1] == '\r')
            lineEnd = "\r\n";
    }
    const QByteArray keyText = trimmedName(key).toUtf8() + '=' + value.toUtf8();
    // A last line without an end gets the file's own before anything follows it.
    const bool endless = size > 0 && data[size - 1] != '\n';

    const QString wantedSection = trimmedName(section);
    const bool sectionAscii = isAscii(wantedSection);
    const QString wantedKey = trimmedName(key);
    const bool keyAscii = isAscii(wantedKey);
    bool inSection = false;
    qsizetype insertAt = -1; // after the section's last entry, or its header
    const qsizetype bom = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (qsizetype pos = 0; pos < size;) {
        const auto [textEnd, next] = lineAt(data, size, pos);
        const QByteArrayView t(data + pos, textEnd - pos);
        Line line;
        parseLine(line, t, pos == 0 ? bom : 0);
        const QByteArrayView lineName = t.sliced(line.nameAt, line.nameSize);
        if (!inSection) {
            if (line.kind == Kind::Section && sameName(lineName, wantedSection, sectionAscii)) {
                inSection = true;
                insertAt = next;
            }
        } else if (line.kind == Kind::Section) {
            break;
        } else if (line.kind == Kind::Key && sameName(lineName, wantedKey, keyAscii)) {
            // Only the value changes: the key as the file spells it, the blanks after "=" and
            // the line's end stay.
            qsizetype at = line.valueAt;
            while (at < t.size() && (t[at] == ' ' || t[at] == '\t'))
                ++at;
            const QByteArray v = value.toUtf8();
            QByteArray out;
            out.reserve(size - (textEnd - pos - at) + v.size());
            out.append(data, pos + at).append(v).append(data + textEnd, size - textEnd);
            return out;
        } else if (line.kind == Kind::Key || line.kind == Kind::Other) {
            insertAt = next;
        }
        pos = next;
    }

    QByteArray out;
    if (insertAt < 0) {
        const QByteArray header = '[' + wantedSection.toUtf8() + ']';
        out.reserve(size + lineEnd.size() * 3 + header.size() + keyText.size());
        out.append(bytes);
        if (endless)
            out.append(lineEnd);
        out.append(header).append(lineEnd).append(keyText).append(lineEnd);
        return out;
    }
    out.reserve(size + lineEnd.size() * 2 + keyText.size());
    out.append(data, insertAt);
    if (insertAt == size && endless)
        out.append(lineEnd);
    out.append(keyText).append(lineEnd).append(data + insertAt, size - insertAt);
    return out;
}

TIniText::Section::Section(const QByteArray& bytes, const QString& name) : FBytes(bytes)
{
    const char* data = FBytes.constData();
    const qsizetype size = FBytes.size();
    const QString wanted = trimmedName(name);
    const bool ascii = isAscii(wanted);
    const qsizetype bom = FBytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    bool inSection = false;
    for (qsizetype pos = 0; pos < size;) {
        const auto [textEnd, next] = lineAt(data, size, pos);
        const QByteArrayView t(data + pos, textEnd - pos);
        Line line;
        parseLine(line, t, pos == 0 ? bom : 0);
        if (line.kind == Kind::Section) {
            // Only the first section of the name counts.
            if (inSection)
                break;
            inSection = sameName(t.sliced(line.nameAt, line.nameSize), wanted, ascii);
        } else if (inSection && line.kind == Kind::Key) {
            FKeys.push_back({pos + line.nameAt, line.nameSize, pos + line.valueAt, textEnd});
        }
        pos = next;
    }
}

QString TIniText::Section::name(qsizetype line) const
{
    return decodeUtf8(nameBytes(FKeys[size_t(line)]));
}

QString TIniText::Section::value(qsizetype line) const
{
    const Key& key = FKeys[size_t(line)];
    // The line from its name on: valueText trims what follows the "=".
    const QByteArrayView from = QByteArrayView(FBytes).sliced(key.nameAt, key.valueEnd - key.nameAt);
    return valueText(from, key.valueAt - key.nameAt);
}

QStringList TIniText::Section::names() const
{
    QStringList names;
    names.reserve(size());
    for (const Key& key : FKeys)
        names.append(decodeUtf8(nameBytes(key)));
    return names;
}

qsizetype TIniText::Section::find(const QString& key) const
{
    const QString wanted = trimmedName(key);
    const bool ascii = isAscii(wanted);
    for (qsizetype i = 0; i < size(); ++i)
        if (sameName(nameBytes(FKeys[size_t(i)]), wanted, ascii))
            return i;
    return -1;
}

std::vector<qsizetype> TIniText::Section::firstLines(qsizetype count) const
{
    count = std::min(count, size());
    std::vector<qsizetype> first(static_cast<size_t>(count));
    std::unordered_map<std::string, qsizetype> seen;
    seen.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        first[size_t(i)] = seen.try_emplace(foldedName(nameBytes(FKeys[size_t(i)])), i).first->second;
    return first;
}
