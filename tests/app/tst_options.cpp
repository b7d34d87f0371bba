// SPDX-License-Identifier: GPL-3.0-or-later
// The options, listed once in app/OptionTable.h: the parser, --help and the built manual page
// each have every option of the list, with its value, and no option beside.

#include "app/CommandLine.h"
#include "app/OptionTable.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using Command = TCommandLineOptions::Command;
using Status = TCommandLine::Status;
using OptionTable::Entry;

Q_DECLARE_METATYPE(Command)

namespace {

// The options as typed: "--profile", "-h".
using Names = QSet<QString>;

Names tableNames()
{
    Names names;
    for (const Entry& entry : OptionTable::kEntries) {
        names.insert(QStringLiteral("--") + QLatin1String(entry.name));
        if (entry.letter)
            names.insert(QStringLiteral("-") + QLatin1Char(entry.letter));
    }
    return names;
}

// The options named in a text: a dash or two and a word, not within a word.
Names namesIn(const QString& text)
{
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*"));
    Names names;
    for (const QRegularExpressionMatch& match : option.globalMatch(text))
        names.insert(match.captured());
    return names;
}

// An option's names and value as --help lists them: "-h, --help", "--profile NAME".
QString typedForm(const Entry& entry)
{
    QString form;
    if (entry.letter)
        form = QStringLiteral("-") + QLatin1Char(entry.letter) + QStringLiteral(", ");
    form += QStringLiteral("--") + QLatin1String(entry.name);
    if (entry.value)
        form += u' ' + QLatin1String(entry.value);
    return form;
}

// What one list has and the other has not, as a message.
QString difference(const Names& table, const Names& other, const char* otherName)
{
    QStringList missing = (table - other).values();
    QStringList extra = (other - table).values();
    missing.sort();
    extra.sort();
    return QStringLiteral("not in %1: %2; in %1 but not in the table: %3")
        .arg(QLatin1String(otherName), missing.join(u' '), extra.join(u' '));
}

// The manual page as built: the tags of the entries under COMMAND LINE (the lines after .TP
// and .TQ), as a reader sees them: roff's "\-" as "-", without the quotes and the macro.
QStringList manualTags()
{
    QFile file(QStringLiteral(KELVARO_MANPAGE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    QStringList tags;
    bool inSection = false;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String(".SH ")))
            inSection = lines[i] == QLatin1String(".SH COMMAND LINE");
        else if (inSection &&
                 (lines[i].startsWith(QLatin1String(".TP")) || lines[i] == QLatin1String(".TQ")))
            tags.append(QString(lines[i + 1])
                            .replace(QLatin1String("\\-"), QLatin1String("-"))
                            .remove(u'"')
                            .remove(QRegularExpression(QStringLiteral("^\\.[BIR]+ "))));
    }
    return tags;
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parserHasTheTable();
    void parserReadsEachAsTheTableSays_data();
    void parserReadsEachAsTheTableSays();
    void helpHasTheTable();
    void manualHasTheTable();
};

void TestOptions::parserHasTheTable()
{
    // Each name with the value it takes ("" for none).
    QHash<QString, QString> parser;
    for (const QCommandLineOption& option : TCommandLine::parserOptions()) {
        for (const QString& name : option.names())
            parser.insert((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name,
                          option.valueName());
    }
    const Names names(parser.keyBegin(), parser.keyEnd());
    QVERIFY2(names == tableNames(), qPrintable(difference(tableNames(), names, "the parser")));
    for (const Entry& entry : OptionTable::kEntries)
        QCOMPARE(parser.value(QStringLiteral("--") + QLatin1String(entry.name)),
                 QString::fromLatin1(entry.value));
}

void TestOptions::parserReadsEachAsTheTableSays_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Command>("command");
    QTest::addColumn<bool>("tray");

    for (const Entry& entry : OptionTable::kEntries) {
        QStringList typed{QStringLiteral("--") + QLatin1String(entry.name)};
        if (entry.letter)
            typed.append(QStringLiteral("-") + QLatin1Char(entry.letter));
        for (const QString& option : std::as_const(typed)) {
            QStringList arguments{QStringLiteral("kelvaro"), option};
            // A value each takes: the first of its choices, else a number (a level, a name).
            if (entry.value) {
                const QString value = QLatin1String(entry.value);
                arguments.append(value.contains(u'|') ? value.section(u'|', 0, 0)
                                                      : QStringLiteral("7"));
            }
            // --output names the output of --limit and goes only with it.
            if (QLatin1String(entry.name) == QLatin1String("output"))
                arguments << QStringLiteral("--limit") << QStringLiteral("off");
            QTest::newRow(qPrintable(option))
                << arguments << entry.command << (entry.command == Command::None);
        }
    }
}

void TestOptions::parserReadsEachAsTheTableSays()
{
    QFETCH(QStringList, arguments);
    QFETCH(Command, command);
    QFETCH(bool, tray);

    const TCommandLine::Result result = TCommandLine::parse(arguments);
    QVERIFY2(result.status == Status::Ok, qPrintable(result.error));
    QCOMPARE(result.options.command, command);
    QCOMPARE(result.options.tray, tray);
}

void TestOptions::helpHasTheTable()
{
    // The options' lines: two blanks, the names and value, two blanks at least, the
    // description (or its next line).
    Names names;
    QStringList columns;
    for (const QString& line : TCommandLine::helpText().split(u'\n')) {
        if (!line.startsWith(QLatin1String("  -")))
            continue;
        const QString column = line.mid(2).section(QLatin1String("  "), 0, 0);
        columns.append(column);
        names.unite(namesIn(column));
    }
    QVERIFY2(names == tableNames(), qPrintable(difference(tableNames(), names, "--help")));
    for (const Entry& entry : OptionTable::kEntries)
        QVERIFY2(columns.contains(typedForm(entry)), qPrintable(typedForm(entry)));
}

void TestOptions::manualHasTheTable()
{
    const QStringList tags = manualTags();
    QVERIFY2(!tags.isEmpty(), KELVARO_MANPAGE);
    Names names;
    for (const QString& tag : tags)
        names.unite(namesIn(tag));
    QVERIFY2(names == tableNames(), qPrintable(difference(tableNames(), names, "the manual page")));
    // Each tag reads as --help lists the option, but for the blanks between roff's words.
    QStringList read;
    for (const QString& tag : tags)
        read.append(QString(tag).remove(u' '));
    for (const Entry& entry : OptionTable::kEntries) {
        const QString expected = typedForm(entry).remove(u' ');
        QVERIFY2(read.contains(expected),
                 qPrintable(expected + QStringLiteral(" in ") + read.join(QLatin1String(", "))));
    }
}

QTEST_APPLESS_MAIN(TestOptions)
#include "tst_options.moc"
