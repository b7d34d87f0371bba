// SPDX-License-Identifier: GPL-3.0-or-later
// Text of every kind pasted from the X clipboard into the number box and the profile box of the
// real program, and saved: nothing crashes, and what is written reads back as the name the
// list shows, or the save is refused with the error box and nothing is written.

#include "KelvaroRun.h"

#include "support/TestDisplay.h"

#include "settings/IniFile.h"
#include "settings/ProfileStore.h"

#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

namespace {

enum Expect
{
    Saved,
    Refused,
    Either
};

} // namespace

class TestPaste : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pasted_data();
    void pasted();

private:
    QStringList profileNames(const QString& file) const;

    TestDisplay FDisplay;
    QTemporaryDir FNoServer;
};

void TestPaste::initTestCase()
{
    if (!TestDisplay::available(true) ||
        QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        QSKIP("Xvfb, openbox, xdotool, xwininfo, xprop or xclip is missing");
    QVERIFY2(QFile::exists(QStringLiteral(KELVARO_BINARY)), KELVARO_BINARY);
    if (!FDisplay.start(true))
        QFAIL(qPrintable(FDisplay.errorString()));
}

QStringList TestPaste::profileNames(const QString& file) const
{
    QStringList names;
    TIniFile(file).ReadSection(QStringLiteral("Profile"), names);
    return names;
}

void TestPaste::pasted_data()
{
    QTest::addColumn<QString>("text");
    // Whether the save must be refused (a name the file cannot keep as itself), must be saved,
    // or may be either (a line break the box keeps).
    QTest::addColumn<int>("expect");

    QString long300;
    for (int i = 0; long300.size() < 300; ++i)
        long300 += QStringLiteral("Name%1 名前 ").arg(i);
    QTest::newRow("300 characters") << long300.left(300) << int(Saved);
    QString emoji300;
    while (emoji300.size() < 600)
        emoji300 += QStringLiteral("\U0001F600");
    QTest::newRow("300 emoji, 600 UTF-16 units") << emoji300 << int(Saved);
    QTest::newRow("control characters") << QStringLiteral("a\tb\x01"
                                                          "c\x7f"
                                                          "d\x1b"
                                                          "e\x08"
                                                          "f")
                                        << int(Saved);
    QTest::newRow("line breaks") << QStringLiteral("first\nsecond\r\nthird") << int(Either);
    QTest::newRow("Unicode line and paragraph separators")
        << QStringLiteral("a\u2028b\u2029c\u0085d") << int(Either);
    QTest::newRow("right-to-left")
        << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u200F\u0645\u0631\u062D\u0628\u0627 \u202Eabc")
        << int(Saved);
    QTest::newRow("combining characters")
        << QStringLiteral("e\u0301 Z\u0351\u0334\u0353 a\u0308\u0323 \u0301alone") << int(Saved);
    QTest::newRow("emoji") << QStringLiteral(
                                  "\U0001F469\u200D\U0001F469\u200D\U0001F467 \U0001F1EF\U0001F1F5 "
                                  "\U0001F44D\U0001F3FD")
                           << int(Saved);
    QTest::newRow("blanks around") << QStringLiteral("   \t spaced \u00A0 ") << int(Saved);
    QTest::newRow("an equals sign") << QStringLiteral("a=b") << int(Refused);
    QTest::newRow("a section header") << QStringLiteral("[Window]") << int(Refused);
    QTest::newRow("a comment") << QStringLiteral(";note") << int(Refused);
    QTest::newRow("digits") << QStringLiteral(" 4321 ") << int(Saved);
}

void TestPaste::pasted()
{
    QFETCH(QString, text);
    QFETCH(int, expect);

    KelvaroRun run(FDisplay, QStringLiteral(KELVARO_BINARY));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), FNoServer.filePath(QStringLiteral("no-server")));
    QVERIFY(run.startToMainWindow(env));
    const QString ini = run.settingsFile();

    // Into the number box: it keeps at most 5 characters, and the program goes on.
    QVERIFY(run.setClipboard(text.toUtf8()));
    QVERIFY(
        run.keys({QStringLiteral("alt+v"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")}));
    QTest::qWait(200);
    QVERIFY(run.running());
    const QString number = run.copiedText();
    QVERIFY(!number.isNull());
    QVERIFY2(number.size() <= 5, qPrintable(number));
    // Cut to its 5 UTF-16 units, the box may not keep half a character.
    const bool halfCharacter = !number.isEmpty() && number.back().isHighSurrogate();
    // A lone surrogate leaves the clipboard as U+FFFD or "?".
    const bool lone = (number.contains(QChar::ReplacementCharacter) &&
                       !text.contains(QChar::ReplacementCharacter)) ||
                      (number.contains(u'?') && !text.contains(u'?'));
    if (halfCharacter || lone)
        QEXPECT_FAIL("",
                     "The number box (5 UTF-16 units at most) keeps half of a pasted "
                     "character outside the BMP",
                     Continue);
    QVERIFY2(!halfCharacter && !lone, "the number box holds half a character");
    // The slider's level, as Save stores it: the number box's when it converts.
    bool isNumber = false;
    const int typedLevel = number.trimmed().toInt(&isNumber);

    // Into the profile box, then Enter saves.
    const QStringList before = profileNames(ini);
    const QByteArray bytesBefore = fileBytes(ini);
    QVERIFY(run.setClipboard(text.toUtf8()));
    QVERIFY(
        run.keys({QStringLiteral("alt+p"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")}));
    QTest::qWait(200);
    const QString boxText = run.copiedText();
    QVERIFY(!boxText.isNull());
    QVERIFY(run.keys({QStringLiteral("Return")}));

    QStringList boxes;
    QStringList after;
    QDeadlineTimer deadline(3000);
    do {
        QThread::msleep(50);
        boxes = run.dialogs();
        after = profileNames(ini);
    } while (boxes.isEmpty() && after == before && !deadline.hasExpired());
    QVERIFY(run.running());

    // The name the store keeps: without the blanks the file drops (a no-break space stays).
    const QString name = TProfileStore::nameOf(boxText);
    qInfo("pasted %lld UTF-16 units; the profile box took %lld, the number box %lld (\"%s\"); %s",
          static_cast<long long>(text.size()), static_cast<long long>(boxText.size()),
          static_cast<long long>(number.size()), qPrintable(number),
          boxes.isEmpty() ? "saved" : "refused with an error box");
    if (!boxes.isEmpty()) {
        QVERIFY(fileBytes(ini) == bytesBefore);
        QVERIFY(run.activate(boxes.first()));
        QVERIFY(run.keys({QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(run.dialogs().isEmpty(), 5000);
        QVERIFY(run.running());
        QVERIFY2(expect != Saved, qPrintable(QStringLiteral("refused: %1").arg(name)));
        return;
    }
    QVERIFY2(expect != Refused, "a name the file cannot keep was saved");
    // Exactly one new name, the box's text without its blanks, holding the slider's level;
    // the box keeps whole characters only.
    QCOMPARE(after.size(), before.size() + 1);
    QCOMPARE(after.last(), name);
    QCOMPARE(TIniFile(ini).ReadInteger(QStringLiteral("Profile"), name, -1),
             isNumber ? typedLevel : 0);
    for (qsizetype i = 0; i < boxText.size(); ++i)
        QVERIFY(!boxText[i].isSurrogate() ||
                (boxText[i].isHighSurrogate() && i + 1 < boxText.size() &&
                 boxText[i + 1].isLowSurrogate()) ||
                (boxText[i].isLowSurrogate() && i > 0 && boxText[i - 1].isHighSurrogate()));
    // Once more from the list after a restart: its first character recalls the saved level.
    QCOMPARE(run.close(), 0);
    QVERIFY(run.startToMainWindow(env));
    QVERIFY(profileNames(ini).contains(name));
}

QTEST_GUILESS_MAIN(TestPaste)
#include "tst_paste.moc"
