// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes TIniText: any file bytes, then a sequence of edits and reads decoded from the rest of
// the input. Each step is checked against what IniText.h promises, by a model of its own here:
// names compare as QString::compare(Qt::CaseInsensitive) does after losing their blanks, a read
// returns the value without its blanks and one pair of enclosing quotes, an edit changes, adds
// or removes only the lines of the key it names, and the text written reads back the same. The
// one-edit splice of a Save (TIniText::withValue) is checked against the edit of the lines.
#include "settings/IniText.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Between the file's bytes and the operations, so that a plain INI file is a seed as it is.
constexpr char kOpsMarker[] = "\n--ops--\n";
constexpr int kMaxOps = 12;
constexpr size_t kMaxSections = 12;
constexpr size_t kMaxProbes = 24;
constexpr size_t kMaxNames = 24;

// A line as the text holds it: what it says and its end ("\r\n", "\n", or none for the last).
// The checks keep these along the edits, since the bytes alone cannot tell whether a "\r" that
// stood last in the file belongs to the line's text or, once an edit gave the line an end, to
// that end.
struct Line
{
    QByteArray text;
    QByteArray end;
    QByteArray bytes() const { return text + end; }
};
using Lines = std::vector<Line>;
using Probe = std::pair<QString, QString>; // section, key

// Bytes as text, a leading U+FEFF included: QString::fromUtf8 drops one, but in a name or a
// value it is a character like any other.
QString decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// The blanks a line can hold: the C locale's white space but the line feed, which ends it.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r';
}

QString trimBlanks(const QString& s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isBlank(s[from]))
        ++from;
    while (to > from && isBlank(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}

bool sameName(const QString& a, const QString& b)
{
    return QString::compare(trimBlanks(a), trimBlanks(b), Qt::CaseInsensitive) == 0;
}

// What reading a stored value gives back.
QString readBack(const QString& stored)
{
    QString v = trimBlanks(stored);
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

QString escaped(const QString& s)
{
    QString out;
    for (QChar c : s) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'\\')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(unsigned(c.unicode()), 4, 16, QChar(u'0'));
    }
    return out;
}

// The file split after each line feed, a "\r" before it belonging to the end.
Lines splitLines(const QByteArray& bytes)
{
    Lines lines;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', from);
        qsizetype textEnd = newline < 0 ? bytes.size() : newline;
        const qsizetype next = newline < 0 ? bytes.size() : newline + 1;
        if (newline >= 0 && textEnd > from && bytes[textEnd - 1] == '\r')
            --textEnd;
        lines.push_back({bytes.mid(from, textEnd - from), bytes.mid(textEnd, next - textEnd)});
        from = next;
    }
    return lines;
}

// The key a line would be read as, whatever the line is: the text before its first "=".
std::optional<QString> keyOfText(const QByteArray& text)
{
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    return trimBlanks(decodeUtf8(text.first(eq)));
}

QString valueOfText(const QByteArray& text)
{
    return readBack(decodeUtf8(text.sliced(text.indexOf('=') + 1)));
}

class Checker
{
public:
    explicit Checker(const QByteArray& file) : FText(file), FLines(splitLines(file)) {}

    void fail(const char* what, const QString& detail = {}) const
    {
        std::fprintf(stderr, "fuzz_initext: %s", what);
        if (!detail.isEmpty())
            std::fprintf(stderr, ": %s", escaped(detail).toUtf8().constData());
        std::fprintf(stderr, "\n  after: %s\n", FLog.toUtf8().constData());
        std::abort();
    }
    void check(bool ok, const char* what, const QString& detail = {}) const
    {
        if (!ok)
            fail(what, detail);
    }

    void addSection(const QString& section)
    {
        for (const QString& s : FSections)
            if (s == section)
                return;
        if (FSections.size() < kMaxSections)
            FSections.push_back(section);
    }
    void addProbe(const QString& section, const QString& key)
    {
        addSection(section);
        for (const Probe& p : FProbes)
            if (p.first == section && p.second == key)
                return;
        if (FProbes.size() < kMaxProbes)
            FProbes.emplace_back(section, key);
    }

    // The whole file unedited: held byte for byte, and value() agreeing with keys().
    void checkLoaded(const QByteArray& file)
    {
        check(FText.bytes() == file, "unedited text not written back byte for byte");
        checkConsistent(FText);
    }

    void read(const QString& section, const QString& key)
    {
        logOp(QStringLiteral("value"), section, key);
        addProbe(section, key);
        checkConsistent(FText);
    }

    void set(const QString& section, const QString& key, const QString& value)
    {
        const bool storable = TIniText::canStore(section, key, value);
        checkCanStore(section, key, value, storable);
        if (!storable)
            return;
        logOp(QStringLiteral("setValue"), section, key, value);
        addProbe(section, key);
        const Snapshot before = snapshot();
        const QStringList oldKeys = FText.keys(section);
        const bool had = contains(oldKeys, key);

        // The edit of a Save, spliced in the bytes as they would be read from the file, is the
        // text's own edit of those bytes held as lines.
        const QByteArray current = FText.bytes();
        TIniText fresh(current);
        fresh.setValue(section, key, value);
        check(TIniText::withValue(current, section, key, value) == fresh.bytes(),
              "the spliced edit differs from the edit of the lines",
              decodeUtf8(TIniText::withValue(current, section, key, value)));

        FText.setValue(section, key, value);

        const std::optional<QString> read = FText.value(section, key);
        check(read.has_value(), "a key just set is missing");
        check(*read == readBack(value), "a key just set reads back otherwise", *read);
        const QStringList newKeys = FText.keys(section);
        if (had) {
            check(newKeys == oldKeys, "setting a present key changed the section's key names");
        } else {
            check(newKeys.size() == oldKeys.size() + 1 && newKeys.first(oldKeys.size()) == oldKeys,
                  "a new key is not added after the section's entries");
            check(sameName(newKeys.back(), key), "the added key has another name", newKeys.back());
        }
        checkOthersKept(before, section, key);

        const Lines newLines = splitLines(FText.bytes());
        if (had)
            FLines = checkReplaced(FLines, newLines, key, value);
        else
            FLines = checkAdded(FLines, newLines, section, key, value, oldKeys.isEmpty());
        checkLines();
        checkConsistent(FText);
    }

    void remove(const QString& section, const QString& key)
    {
        logOp(QStringLiteral("removeKey"), section, key);
        addProbe(section, key);
        const Snapshot before = snapshot();
        const QByteArray oldBytes = FText.bytes();
        const QStringList oldKeys = FText.keys(section);
        QStringList keptKeys;
        for (const QString& k : oldKeys)
            if (!sameName(k, key))
                keptKeys.append(k);

        const bool removed = FText.removeKey(section, key);

        check(removed == (keptKeys.size() < oldKeys.size()),
              "removeKey's result does not tell whether the key was there");
        check(!FText.value(section, key), "a removed key still reads");
        check(FText.keys(section) == keptKeys, "removeKey changed other key names of the section");
        checkOthersKept(before, section, key);
        const QByteArray newBytes = FText.bytes();
        if (!removed)
            check(newBytes == oldBytes, "removing a missing key changed the text");
        else
            FLines =
                checkRemoved(FLines, splitLines(newBytes), key, oldKeys.size() - keptKeys.size());
        checkLines();
        checkConsistent(FText);
    }

    // The text written reads back the same and is written again unchanged.
    void checkReparsed() const
    {
        const QByteArray bytes = FText.bytes();
        const TIniText again(bytes);
        check(again.bytes() == bytes, "written text not held byte for byte when read again");
        for (const Probe& p : FProbes)
            check(again.value(p.first, p.second) == FText.value(p.first, p.second),
                  "a value differs when the written text is read again", p.first + u'/' + p.second);
        for (const QString& s : FSections)
            check(again.keys(s) == FText.keys(s),
                  "key names differ when the written text is read again", s);
    }

private:
    struct Snapshot
    {
        std::vector<std::optional<QString>> values; // by probe
        std::vector<QStringList> keys;              // by section
    };

    static bool contains(const QStringList& names, const QString& key)
    {
        for (const QString& k : names)
            if (sameName(k, key))
                return true;
        return false;
    }

    void logOp(const QString& op, const QString& section, const QString& key,
               const std::optional<QString>& value = std::nullopt)
    {
        FLog += op + QStringLiteral("(\"") + escaped(section) + QStringLiteral("\", \"") +
                escaped(key) + u'"';
        if (value)
            FLog += QStringLiteral(", \"") + escaped(*value) + u'"';
        FLog += QStringLiteral(") ");
    }

    Snapshot snapshot() const
    {
        Snapshot s;
        for (const Probe& p : FProbes)
            s.values.push_back(FText.value(p.first, p.second));
        for (const QString& section : FSections)
            s.keys.push_back(FText.keys(section));
        return s;
    }

    void checkLines() const
    {
        QByteArray expected;
        for (const Line& line : FLines)
            expected += line.bytes();
        check(FText.bytes() == expected, "the text differs from its lines as checked");
    }

    // An edit of one key leaves every other key and section as it was.
    void checkOthersKept(const Snapshot& before, const QString& section, const QString& key) const
    {
        for (size_t i = 0; i < before.values.size(); ++i) {
            const Probe& p = FProbes[i];
            if (sameName(p.first, section) && sameName(p.second, key))
                continue;
            check(FText.value(p.first, p.second) == before.values[i],
                  "an edit changed another key's value", p.first + u'/' + p.second);
        }
        for (size_t i = 0; i < before.keys.size(); ++i) {
            if (sameName(FSections[i], section))
                continue;
            check(FText.keys(FSections[i]) == before.keys[i],
                  "an edit changed another section's key names", FSections[i]);
        }
    }

    // value() finds a key exactly when keys() lists it.
    void checkConsistent(const TIniText& text) const
    {
        for (const Probe& p : FProbes)
            check(
                text.value(p.first, p.second).has_value() == contains(text.keys(p.first), p.second),
                "value() and keys() disagree on whether a key is there", p.first + u'/' + p.second);
    }

    // The rule of canStore(): what it must refuse, and what it has no reason to.
    void checkCanStore(const QString& section, const QString& key, const QString& value,
                       bool storable) const
    {
        auto breaks = [](const QString& s, bool strict) {
            for (QChar c : s) {
                const char16_t u = c.unicode();
                if (u == u'\n' || u == u'\r' || u == 0 || u == 0x2028 || u == 0x2029)
                    return true;
                // What some readers also take for line ends; the rule leaves these open.
                if (!strict && (u == u'\v' || u == u'\f' || u == 0x85))
                    return true;
            }
            return !s.isValidUtf16();
        };
        auto badKey = [](const QString& k) {
            return k.contains(u'=') || k.startsWith(u'[') || k.startsWith(u';');
        };
        const bool mustRefuse = breaks(section, true) || breaks(key, true) || breaks(value, true) ||
                                section.contains(u']') || badKey(trimBlanks(key));
        const bool mayRefuse = mustRefuse || breaks(section, false) || breaks(key, false) ||
                               breaks(value, false) || badKey(key.trimmed());
        const QString args = section + u'/' + key + u'/' + value;
        if (mustRefuse)
            check(!storable, "canStore() accepts what the file cannot hold", args);
        if (!mayRefuse)
            check(storable, "canStore() refuses what the file can hold", args);
    }

    // Setting a present key rewrites its one line: the text up to "=" and the line's end stay,
    // the value follows, with nothing but blanks between.
    Lines checkReplaced(const Lines& oldLines, const Lines& newLines, const QString& key,
                        const QString& value) const
    {
        check(newLines.size() == oldLines.size(), "setting a present key changed the line count");
        Lines lines = oldLines;
        int changed = 0;
        for (size_t i = 0; i < oldLines.size(); ++i) {
            const Line& was = oldLines[i];
            const QByteArray now = newLines[i].bytes();
            if (now == was.bytes())
                continue;
            ++changed;
            const std::optional<QString> name = keyOfText(was.text);
            check(name && sameName(*name, key), "setting a key rewrote a line of another key",
                  decodeUtf8(was.text));
            const QByteArray head = was.text.first(was.text.indexOf('=') + 1);
            const QByteArray tail = value.toUtf8() + was.end;
            check(now.size() >= head.size() + tail.size() && now.startsWith(head) &&
                      now.endsWith(tail),
                  "a rewritten line lost its key's spelling, its end or its value",
                  decodeUtf8(now));
            for (char c : now.sliced(head.size(), now.size() - head.size() - tail.size()))
                check(isBlank(QChar(c)), "a rewritten line kept text of its old value",
                      decodeUtf8(now));
            lines[i] = {now.chopped(was.end.size()), was.end};
        }
        check(changed <= 1, "setting a key rewrote more than one line");
        return lines;
    }

    // A new key is one line in its section, or a new section with its key at the end; the line
    // before it gains an end if it was the last without one. Nothing else changes.
    Lines checkAdded(const Lines& oldLines, const Lines& newLines, const QString& section,
                     const QString& key, const QString& value, bool mayAddSection) const
    {
        const size_t n = oldLines.size();
        check(newLines.size() == n + 1 || (mayAddSection && newLines.size() == n + 2),
              "adding a key added a wrong number of lines");
        const size_t added = newLines.size() - n;
        Lines lines = oldLines;
        size_t at = 0;
        while (at < n && oldLines[at].bytes() == newLines[at].bytes())
            ++at;
        bool kept = true;
        for (size_t i = at; i < n; ++i)
            kept = kept && oldLines[i].bytes() == newLines[i + added].bytes();
        if (!kept || (added == 2 && at != n)) {
            // Only a last line without an end may differ, and only by gaining one.
            check(n > 0 && at == n - 1, "adding a key changed lines it did not add");
            const Line& last = oldLines[n - 1];
            const QByteArray now = newLines[n - 1].bytes();
            check(last.end.isEmpty() && now.startsWith(last.text) &&
                      (now.sliced(last.text.size()) == "\n" ||
                       now.sliced(last.text.size()) == "\r\n"),
                  "adding a key changed a line other than by giving the last one an end");
            lines[n - 1].end = now.sliced(last.text.size());
            at = n;
        }
        const Line& keyLine = newLines[at + added - 1];
        const std::optional<QString> name = keyOfText(keyLine.text);
        check(name && sameName(*name, key) && valueOfText(keyLine.text) == readBack(value),
              "the added line is not the key and its value", decodeUtf8(keyLine.text));
        if (added == 2) {
            const QString header = trimBlanks(decodeUtf8(newLines[at].text));
            check(header.startsWith(u'[') && header.endsWith(u']') &&
                      sameName(header.mid(1, header.size() - 2), section),
                  "the added section's header is not its name", header);
        }
        lines.insert(lines.begin() + qsizetype(at), newLines.begin() + qsizetype(at),
                     newLines.begin() + qsizetype(at + added));
        return lines;
    }

    // Removing a key takes out its lines, one for each of its entries, and nothing else.
    Lines checkRemoved(const Lines& oldLines, const Lines& newLines, const QString& key,
                       qsizetype entries) const
    {
        check(qsizetype(oldLines.size() - newLines.size()) == entries,
              "removeKey removed a line count other than the key's entries");
        Lines lines;
        size_t j = 0;
        for (const Line& line : oldLines) {
            if (j < newLines.size() && newLines[j].bytes() == line.bytes()) {
                lines.push_back(line);
                ++j;
                continue;
            }
            // Whichever copy of a repeated line counts as the one removed, its key is the same.
            const std::optional<QString> name = keyOfText(line.text);
            check(name && sameName(*name, key), "removeKey removed a line of another key",
                  decodeUtf8(line.text));
        }
        check(j == newLines.size(), "removeKey changed or moved lines it did not remove");
        return lines;
    }

    TIniText FText;
    Lines FLines; // what the text should hold, by the checks so far
    std::vector<QString> FSections;
    std::vector<Probe> FProbes;
    QString FLog;
};

// Names and values: raw bytes read as UTF-8 or as UTF-16, so that lone surrogates, line and
// paragraph separators and other characters without a place in the file come up too.
QString randomText(FuzzedDataProvider& in)
{
    const bool utf16 = in.ConsumeBool();
    const std::string raw = in.ConsumeRandomLengthString(24);
    if (!utf16)
        return decodeUtf8(QByteArrayView(raw.data(), qsizetype(raw.size())));
    QString s;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        s += QChar(char16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
    return s;
}

// A name from the file or from an earlier step, or a new one; spelled in another case or with
// blanks around it at times, which must not make it another name.
QString pickName(FuzzedDataProvider& in, std::vector<QString>& names)
{
    const uint8_t how = in.ConsumeIntegral<uint8_t>();
    QString name;
    if ((how & 1) && !names.empty())
        name = names[in.ConsumeIntegralInRange<size_t>(0, names.size() - 1)];
    else
        name = randomText(in);
    if (names.size() < kMaxNames)
        names.push_back(name);
    switch ((how >> 1) & 3) {
    case 1:
        return name.toUpper();
    case 2:
        return name.toLower();
    case 3:
        return QStringLiteral(" \t") + name + QStringLiteral("\v ");
    default:
        return name;
    }
}

// Section and key names as a plain reader of the file would see them, to start the pools of
// names the steps pick from. Only a guess: what is checked never depends on it.
void collectNames(const QByteArray& file, Checker& checker, std::vector<QString>& sections,
                  std::vector<QString>& keys)
{
    QString current;
    bool inSection = false;
    for (const Line& line : splitLines(file)) {
        QByteArray text = line.text;
        if (text.startsWith("\xEF\xBB\xBF"))
            text.remove(0, 3);
        const QString trimmed = trimBlanks(decodeUtf8(text));
        if (trimmed.startsWith(u'[') && trimmed.contains(u']')) {
            current = trimmed.mid(1, trimmed.indexOf(u']') - 1);
            inSection = true;
            if (sections.size() < kMaxNames)
                sections.push_back(current);
            checker.addSection(current);
        } else if (const std::optional<QString> key = keyOfText(text); key && inSection) {
            if (keys.size() < kMaxNames)
                keys.push_back(*key);
            checker.addProbe(current, *key);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* begin = reinterpret_cast<const char*>(data);
    const void* marker = memmem(begin, size, kOpsMarker, sizeof(kOpsMarker) - 1);
    const size_t fileSize = marker ? size_t(static_cast<const char*>(marker) - begin) : size;
    const QByteArray file(begin, qsizetype(fileSize));
    const size_t opsFrom = marker ? fileSize + sizeof(kOpsMarker) - 1 : size;
    FuzzedDataProvider in(data + opsFrom, size - opsFrom);

    Checker checker(file);
    std::vector<QString> sections;
    std::vector<QString> keys;
    collectNames(file, checker, sections, keys);
    checker.checkLoaded(file);

    for (int op = 0; op < kMaxOps && in.remaining_bytes() > 0; ++op) {
        const int kind = in.ConsumeIntegralInRange<int>(0, 3);
        const QString section = pickName(in, sections);
        const QString key = pickName(in, keys);
        switch (kind) {
        case 0:
        case 1:
            checker.set(section, key, randomText(in));
            break;
        case 2:
            checker.remove(section, key);
            break;
        default:
            checker.read(section, key);
            break;
        }
    }
    checker.checkReparsed();
    return 0;
}
