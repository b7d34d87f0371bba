// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The text of an INI file held as its lines, byte for byte. Section and key names compare
// without case and without the blanks around them; values lose their surrounding blanks (and
// one pair of enclosing quotes) when read. Only the first section of a name counts, and in it
// the first line of a key. Edits change or add only the lines they must, so comments, blank
// lines, unknown sections and the file's own line ends survive every write.
class TIniText
{
public:
    explicit TIniText(const QByteArray& bytes);

    // The value of the key, or nullopt when the section or the key is missing.
    std::optional<QString> value(const QString& section, const QString& key) const;
    // The section's key names in file order, duplicates included.
    QStringList keys(const QString& section) const;
    // The section names in file order, each name once (as its first section spells it).
    QStringList sections() const;

    // Whether the file can hold these as themselves, so that they read back the same: no line
    // break (U+2028 and U+2029 included), NUL or lone surrogate anywhere, no "]" in the section
    // name, and a key name without "=" that is not taken for a section header or a comment.
    // The one rule for every write, profile names included.
    static bool canStore(const QString& section, const QString& key, const QString& value);
    // The name the file keeps for a section or key given as name: without the blanks (space,
    // tab, CR, VT, FF) at its ends, which a line does not keep around a name.
    static QString storedName(const QString& name);
    // Replaces the key's value in place, or adds the key after the last entry of its section,
    // or adds the section at the end. canStore() must hold for the arguments.
    void setValue(const QString& section, const QString& key, const QString& value);
    // Removes every line of the key from its section; returns whether there was one.
    bool removeKey(const QString& section, const QString& key);

    QByteArray bytes() const;

    // What TIniText(bytes) gives after setValue(section, key, value), byte for byte, found and
    // spliced in the bytes without holding them as lines: the one edit of a Save, whose cost
    // is then about a copy of the file. canStore() must hold for the arguments.
    static QByteArray withValue(const QByteArray& bytes, const QString& section, const QString& key,
                                const QString& value);

    // One section of a file's bytes, found in one pass over them without holding the file as
    // lines, the pass stopping at the section's end: what a question about a whole section (its
    // list of keys, the values of many of them) needs. Its keys and values read as TIniText's
    // own: value(i) of the first line of a key is TIniText::value for that key, names() is
    // TIniText::keys.
    class Section
    {
    public:
        Section(const QByteArray& bytes, const QString& name);

        // The section's key lines in file order, duplicates included.
        qsizetype size() const { return qsizetype(FKeys.size()); }
        QString name(qsizetype line) const;
        QString value(qsizetype line) const;
        QStringList names() const;
        // The first key line of the name, compared as TIniText compares them; -1 for none.
        qsizetype find(const QString& key) const;
        // For each of the first count lines, the first line of its name (itself, unless an
        // earlier line has that name), from one pass over them.
        std::vector<qsizetype> firstLines(qsizetype count) const;

    private:
        struct Key
        {
            qsizetype nameAt = 0; // trimmed, in FBytes
            qsizetype nameSize = 0;
            qsizetype valueAt = 0; // just after the "="
            qsizetype valueEnd = 0;
        };
        QByteArrayView nameBytes(const Key& key) const
        {
            return QByteArrayView(FBytes).sliced(key.nameAt, key.nameSize);
        }

        QByteArray FBytes;
        std::vector<Key> FKeys;
    };

private:
    enum class Kind
    {
        Blank,
        Comment,
        Section,
        Key,
        Other
    };
    // A line is a span of the file's bytes until an edit gives it text of its own, so that a
    // large file is read without an allocation per line.
    struct Line
    {
        qsizetype from = 0;    // start of the text in FSource, when not owned
        qsizetype length = 0;  // of the text, without the line end
        qsizetype endSize = 0; // of the line end: 0, 1 ("\n") or 2 ("\r\n")
        bool owned = false;    // text and end are own, no longer spans of FSource
        QByteArray own;
        QByteArray ownEnd;
        Kind kind = Kind::Other;
        qsizetype nameAt = 0; // trimmed name of a section or key, within the text
        qsizetype nameSize = 0;
        qsizetype valueAt = 0; // for a key: offset of the value, just after the "="
    };
    struct Range
    {
        qsizetype header = -1; // -1: no such section
        qsizetype end = 0;     // one past its last line
    };

    QByteArrayView text(const Line& line) const;
    QByteArrayView end(const Line& line) const;
    QByteArrayView name(const Line& line) const
    {
        return text(line).sliced(line.nameAt, line.nameSize);
    }
    static void parseLine(Line& line, QByteArrayView text, qsizetype skip);
    Line ownLine(QByteArray text) const;
    Range findSection(const QString& name) const;
    Line keyLine(const QString& key, const QString& value) const;
    void ensureLineEnd(qsizetype index);

    QByteArray FSource;
    std::vector<Line> FLines;
    QByteArray FLineEnd = "\n"; // the style of the file's first line end
};
