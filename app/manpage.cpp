// SPDX-License-Identifier: GPL-3.0-or-later
// A tool of the build: kelvaro_manpage TEMPLATE PAGE writes the manual page, the template
// (res/kelvaro.1.in) with its one line "@OPTIONS@" replaced by an entry for each option of
// app/OptionTable.h.

#include "app/OptionTable.h"

#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <utility>

namespace {

const QByteArray kPlaceholder = "@OPTIONS@";

enum class Font
{
    Bold,
    Italic,
    Roman
};

// Text for roff: its backslashes and dashes typed as roff reads them (a plain "-" may become a
// hyphen, which a copied command would not take).
QString roffText(const QString& text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == u'\\')
            escaped += QLatin1String("\\e");
        else if (c == u'-')
            escaped += QLatin1String("\\-");
        else
            escaped += c;
    }
    return escaped;
}

// The tag of an option's entry, as --help writes its names and value: the names in bold, a
// value's choices in bold too (they are typed as they are), another value's name in italics.
QString tag(const OptionTable::Entry& entry)
{
    QList<std::pair<Font, QString>> runs;
    const auto add = [&runs](Font font, const QString& text) {
        if (!runs.isEmpty() && runs.last().first == font)
            runs.last().second += text;
        else
            runs.append({font, text});
    };
    if (entry.letter) {
        add(Font::Bold, QStringLiteral("-") + QLatin1Char(entry.letter));
        add(Font::Roman, QStringLiteral(", "));
    }
    add(Font::Bold, QLatin1String("--") + QLatin1String(entry.name));
    if (entry.value) {
        const QString value = QLatin1String(entry.value);
        if (value.contains(u'|')) {
            add(Font::Bold, QStringLiteral(" "));
            const QStringList choices = value.split(u'|');
            for (qsizetype i = 0; i < choices.size(); ++i) {
                if (i > 0)
                    add(Font::Roman, QStringLiteral("|"));
                add(Font::Bold, choices[i]);
            }
        } else {
            add(Font::Italic, QLatin1Char(' ') + value);
        }
    }

    // One font: .B; two, taking turns: .BR, .BI, .IR, ... with each run a word of its own.
    QList<Font> fonts;
    for (const auto& run : std::as_const(runs)) {
        if (!fonts.contains(run.first))
            fonts.append(run.first);
    }
    const auto letter = [](Font font) {
        return QChar(font == Font::Bold ? u'B' : font == Font::Italic ? u'I' : u'R');
    };
    if (fonts.size() <= 2) {
        QString line = QStringLiteral(".");
        for (const Font font : std::as_const(fonts))
            line += letter(font);
        for (const auto& run : std::as_const(runs)) {
            const QString text = roffText(run.second);
            line += QLatin1Char(' ') +
                    (text.contains(u' ') ? QLatin1Char('"') + text + QLatin1Char('"') : text);
        }
        return line;
    }
    // More fonts than the macros take: the fonts switched within one line.
    QString line;
    for (const auto& run : std::as_const(runs))
        line += QStringLiteral("\\f") + letter(run.first) + roffText(run.second);
    return line + QStringLiteral("\\fR");
}

// The options' entries: a tagged paragraph each, one described with the next tagged above it.
QByteArray optionEntries()
{
    QString text;
    bool joined = false;
    for (const OptionTable::Entry& entry : OptionTable::kEntries) {
        text += (joined ? QLatin1String(".TQ\n") : QLatin1String(".TP\n")) + tag(entry) +
                QLatin1Char('\n');
        const QString manual = QString::fromUtf8(entry.manual);
        joined = manual.isEmpty();
        if (!joined)
            text += manual + QLatin1Char('\n');
    }
    if (joined)
        std::fputs("kelvaro_manpage: the last option has no paragraph\n", stderr);
    return joined ? QByteArray() : text.toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: kelvaro_manpage TEMPLATE PAGE\n", stderr);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "kelvaro_manpage: %s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    QList<QByteArray> lines = in.readAll().split('\n');
    if (lines.count(kPlaceholder) != 1) {
        std::fprintf(stderr, "kelvaro_manpage: %s: no one line %s\n", argv[1],
                     kPlaceholder.constData());
        return 1;
    }
    const QByteArray entries = optionEntries();
    if (entries.isEmpty())
        return 1;
    // The entries end with a line break, as the placeholder's line did.
    lines[lines.indexOf(kPlaceholder)] = entries.chopped(1);

    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(lines.join('\n')) < 0 || !out.commit()) {
        std::fprintf(stderr, "kelvaro_manpage: %s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
