#include "settings/IniText.h"

#include <algorithm>

namespace {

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

QString decodeTrimmed(const QByteArray& bytes, qsizetype from, qsizetype to)
{
    while (from < to && isBlank(bytes[from]))
        ++from;
    while (to > from && isBlank(bytes[to - 1]))
        --to;
    return QString::fromUtf8(bytes.constData() + from, to - from);
}

bool sameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

bool breaksLine(const QString& s)
{
    return s.contains(u'\n') || s.contains(u'\r') || s.contains(QChar(0));
}

} // namespace

TIniText::TIniText(const QByteArray& bytes)
{
    // A UTF-8 byte order mark (as some editors write one) is kept but not read as text.
    const qsizetype bom = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // Large files hold one profile a line: size the list once, and let every line share the
    // same line-end bytes instead of holding a copy of its own.
    lines_.reserve(size_t(bytes.count('\n')) + 1);
    static const QByteArray lf("\n");
    static const QByteArray crlf("\r\n");
    bool styleKnown = false;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', pos);
        qsizetype textEnd = newline < 0 ? bytes.size() : newline;
        const qsizetype next = newline < 0 ? bytes.size() : newline + 1;
        if (newline >= 0 && textEnd > pos && bytes[textEnd - 1] == '\r')
            --textEnd;
        QByteArray end = next - textEnd == 1   ? lf
                         : next - textEnd == 2 ? crlf
                                               : bytes.mid(textEnd, next - textEnd);
        if (!styleKnown && !end.isEmpty()) {
            lineEnd_ = end;
            styleKnown = true;
        }
        lines_.push_back(
            parseLine(bytes.mid(pos, textEnd - pos), std::move(end), lines_.empty() ? bom : 0));
        pos = next;
    }
}

TIniText::Line TIniText::parseLine(QByteArray text, QByteArray end, qsizetype skip)
{
    Line line;
    line.text = std::move(text);
    line.end = std::move(end);
    const QByteArray& t = line.text;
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
            line.name = decodeTrimmed(t, i + 1, close);
        }
    } else if (const qsizetype eq = t.indexOf('=', i); eq >= 0) {
        line.kind = Kind::Key;
        line.name = decodeTrimmed(t, i, eq);
        line.valueAt = eq + 1;
    }
    return line;
}

TIniText::Range TIniText::findSection(const QString& name) const
{
    const QString wanted = trimmedName(name);
    Range r;
    const qsizetype n = qsizetype(lines_.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (lines_[i].kind == Kind::Section && sameName(lines_[i].name, wanted)) {
            r.header = i;
            break;
        }
    }
    if (r.header < 0)
        return r;
    r.end = r.header + 1;
    while (r.end < n && lines_[r.end].kind != Kind::Section)
        ++r.end;
    return r;
}

std::optional<QString> TIniText::value(const QString& section, const QString& key) const
{
    const Range r = findSection(section);
    if (r.header < 0)
        return std::nullopt;
    const QString wanted = trimmedName(key);
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
        const Line& line = lines_[i];
        if (line.kind != Kind::Key || !sameName(line.name, wanted))
            continue;
        QString v = decodeTrimmed(line.text, line.valueAt, line.text.size());
        if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return std::nullopt;
}

QStringList TIniText::keys(const QString& section) const
{
    QStringList names;
    const Range r = findSection(section);
    for (qsizetype i = r.header + 1; r.header >= 0 && i < r.end; ++i) {
        if (lines_[i].kind == Kind::Key)
            names.append(lines_[i].name);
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

TIniText::Line TIniText::keyLine(const QString& key, const QString& value) const
{
    const QString k = trimmedName(key);
    return parseLine(k.toUtf8() + '=' + value.toUtf8(), lineEnd_, 0);
}

void TIniText::ensureLineEnd(qsizetype index)
{
    if (index >= 0 && lines_[index].end.isEmpty())
        lines_[index].end = lineEnd_;
}

void TIniText::setValue(const QString& section, const QString& key, const QString& value)
{
    const Range r = findSection(section);
    if (r.header < 0) {
        ensureLineEnd(qsizetype(lines_.size()) - 1);
        lines_.push_back(parseLine('[' + trimmedName(section).toUtf8() + ']', lineEnd_, 0));
        lines_.push_back(keyLine(key, value));
        return;
    }

    const QString wanted = trimmedName(key);
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
        Line& line = lines_[i];
        if (line.kind != Kind::Key || !sameName(line.name, wanted))
            continue;
        // Only the value changes: the key as the file spells it and the blanks after "=" stay.
        qsizetype at = line.valueAt;
        while (at < line.text.size() && (line.text[at] == ' ' || line.text[at] == '\t'))
            ++at;
        line.text = line.text.left(at) + value.toUtf8();
        return;
    }

    // After the section's last entry, so that blank lines and comments leading into the next
    // section stay with it.
    qsizetype insertAt = r.header + 1;
    for (qsizetype i = r.header + 1; i < r.end; ++i) {
        if (lines_[i].kind == Kind::Key || lines_[i].kind == Kind::Other)
            insertAt = i + 1;
    }
    ensureLineEnd(insertAt - 1);
    lines_.insert(lines_.begin() + insertAt, keyLine(key, value));
}

bool TIniText::removeKey(const QString& section, const QString& key)
{
    const Range r = findSection(section);
    if (r.header < 0)
        return false;
    // Every line of the key goes, so that a later duplicate does not take the deleted key's
    // place.
    const QString wanted = trimmedName(key);
    const auto first = lines_.begin() + r.header + 1;
    const auto last = lines_.begin() + r.end;
    const auto kept = std::remove_if(first, last, [&](const Line& line) {
        return line.kind == Kind::Key && sameName(line.name, wanted);
    });
    if (kept == last)
        return false;
    lines_.erase(kept, last);
    return true;
}

QByteArray TIniText::bytes() const
{
    qsizetype size = 0;
    for (const Line& line : lines_)
        size += line.text.size() + line.end.size();
    QByteArray out;
    out.reserve(size);
    for (const Line& line : lines_) {
        out += line.text;
        out += line.end;
    }
    return out;
}
