// SPDX-License-Identifier: GPL-3.0-or-later
// The translation files against the sources: lupdate, run on the program's sources with the
// options of the build's update target, finds every text translated in every file, and each
// translation keeps what the program fills in or the window depends on.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

const QString kLupdate = QStringLiteral(KELVARO_LUPDATE);
const QString kSourceList = QStringLiteral(KELVARO_LUPDATE_LIST);

// The contexts of the window's own texts, which keep their English in every language so that
// the window looks as designed in all of them; only what it does not show, the texts marked as
// accessible descriptions, is translated.
const QStringList kWindowContexts{QStringLiteral("TMainLayout"), QStringLiteral("TfrmAbout")};
const QString kTranslatedInWindow = QStringLiteral("accessible description");

struct Message
{
    QString context;
    QString source;
    QString comment; // the text's disambiguation in the sources
    QString translation;
    QString type; // the translation's type: empty when finished
};

QList<Message> messagesOf(const QString& tsFile, QString& error)
{
    QFile f(tsFile);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return {};
    }
    QList<Message> messages;
    QXmlStreamReader xml(&f);
    QString context;
    Message current;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == u"name") {
            context = xml.readElementText();
        } else if (name == u"message") {
            current = Message{context, {}, {}, {}, {}};
        } else if (name == u"source") {
            current.source = xml.readElementText();
        } else if (name == u"comment") {
            current.comment = xml.readElementText();
        } else if (name == u"translation") {
            current.type = xml.attributes().value(QLatin1String("type")).toString();
            current.translation = xml.readElementText();
            messages.append(current);
        }
    }
    if (xml.hasError())
        error = xml.errorString();
    return messages;
}

// The place markers (%1, %2, ...) of a text, sorted.
QStringList markersOf(const QString& text)
{
    static const QRegularExpression marker(QStringLiteral("%L?\\d+"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyTextTranslated_data();
    void everyTextTranslated();
};

void TestTranslations::everyTextTranslated_data()
{
    QTest::addColumn<QString>("tsFile");
    for (const QString& file : QStringLiteral(KELVARO_TRANSLATION_FILES).split(u'|'))
        QTest::newRow(qPrintable(QFileInfo(file).fileName())) << file;
}

void TestTranslations::everyTextTranslated()
{
    QFETCH(QString, tsFile);

    // lupdate brings a copy up to date with the sources: a text new in them comes in
    // unfinished, one gone from them is dropped.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(QFileInfo(tsFile).fileName());
    QVERIFY(QFile::copy(tsFile, copy));
    QStringList args = QStringLiteral(KELVARO_LUPDATE_OPTIONS).split(u'|');
    args << QLatin1Char('@') + kSourceList << QStringLiteral("-ts") << copy;
    QProcess lupdate;
    lupdate.start(kLupdate, args);
    QVERIFY2(lupdate.waitForFinished(60000), qPrintable(lupdate.errorString()));
    QCOMPARE(lupdate.exitStatus(), QProcess::NormalExit);
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());

    QString error;
    const QList<Message> before = messagesOf(tsFile, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<Message> after = messagesOf(copy, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!after.isEmpty());

    QStringList faults;
    for (const Message& m : after) {
        const QString where = m.context + QStringLiteral(": \"") + m.source + u'"';
        if (!m.type.isEmpty())
            faults << QStringLiteral("%1 is %2").arg(where, m.type);
        else if (markersOf(m.translation) != markersOf(m.source))
            faults << where + QStringLiteral(" loses or adds a place marker");
        else if (kWindowContexts.contains(m.context) && m.comment != kTranslatedInWindow &&
                 m.translation != m.source)
            faults << where + QStringLiteral(" changes the window's text");
    }
    // A text the sources no longer hold stays in the committed file only.
    if (before.size() != after.size())
        faults << QStringLiteral("%1 texts in the file, %2 in the sources: run the "
                                 "update_translations target")
                      .arg(before.size())
                      .arg(after.size());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
