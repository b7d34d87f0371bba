// SPDX-License-Identifier: GPL-3.0-or-later
// The application's error display: the full-stop rule, and the box a failing handler shows.

#include "support/BoxAnswerer.h"

#include "ui/ErrorDisplay.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

// Runs displayText against a table of messages, then checks guard: a throwing handler leads to an
// error box and guard still returns, while a succeeding handler shows none.
class TestErrorDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void displayText_data();
    void displayText();
    void guardShowsBoxAndCarriesOn();
    void guardShowsUnknownErrors();
};

void TestErrorDisplay::initTestCase()
{
    // The box's title is compared with this name in guardShowsBoxAndCarriesOn, so it is set once
    // before any test function runs.
    QApplication::setApplicationDisplayName(QStringLiteral("Kelvaro"));
}

void TestErrorDisplay::displayText_data()
{
    // Each row gives a message and the text displayText must return for it. A full stop is added
    // after a letter, digit, slash, question mark or character beyond 16 bits. None is added after
    // a full stop, hyphen, blank or closing quote, or to an empty string.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ends with a full stop") << "Cannot open the mixer."
                                           << "Cannot open the mixer.";
    QTest::newRow("ends with a letter") << "Cannot open the mixer"
                                        << "Cannot open the mixer.";
    QTest::newRow("ends with a Japanese character") << QStringLiteral(u"タイマーを取得できません")
                                                    << QStringLiteral(u"タイマーを取得できません.");
    QTest::newRow("empty") << ""
                           << "";
    // Around the full stop in code-point order: "-" comes before it, "/" after it.
    QTest::newRow("ends with a hyphen") << "volume -"
                                        << "volume -";
    QTest::newRow("ends with a slash") << "/tmp/"
                                       << "/tmp/.";
    QTest::newRow("ends with a blank") << "value "
                                       << "value ";
    QTest::newRow("ends with a digit") << "error 5"
                                       << "error 5.";
    QTest::newRow("ends with a question mark") << "why?"
                                               << "why?.";
    // A name's control characters, as the command line shows them: one line, no escape sent.
    QTest::newRow("a name with a line break and an escape")
        << QStringLiteral("There is no profile named \"no\nsuch\x1b[2J\"")
        << QStringLiteral("There is no profile named \"no\\nsuch\\x1b[2J\"");
    QTest::newRow("a tab, DEL, a C1 control and a line separator")
        << QStringLiteral("a\tb\x7f") + QChar(0x9B) + QChar(0x2028)
        << QStringLiteral("a\\tb\\x7f\\x9b\\u2028.");
    QTest::newRow("ends with a character beyond 16 bits")
        << QStringLiteral(u"mixer \U0001F50A") << QStringLiteral(u"mixer \U0001F50A.");
}

void TestErrorDisplay::displayText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorDisplay::displayText(message), shown);
}

void TestErrorDisplay::guardShowsBoxAndCarriesOn()
{
    BoxAnswerer answer;

    bool after = false;
    // The runtime_error is caught inside guard: its text "The mixer went away" ends with a letter,
    // so the box shows it with a full stop, and the next line still runs.
    ErrorDisplay::guard([] { throw std::runtime_error("The mixer went away"); });
    after = true;

    QVERIFY(answer.seen);
    QVERIFY(after);
    QCOMPARE(answer.title, QStringLiteral("Kelvaro"));
    QCOMPARE(answer.icon, QMessageBox::Critical);
    QCOMPARE(answer.text, QStringLiteral("The mixer went away."));
    QCOMPARE(answer.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});

    // A handler that succeeds shows nothing.
    int runs = 0;
    ErrorDisplay::guard([&] { ++runs; });
    QCOMPARE(runs, 1);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestErrorDisplay::guardShowsUnknownErrors()
{
    BoxAnswerer answer;
    // An int is not a std::exception, yet it still brings up a box; the test fixes only that the
    // box's text is not empty, not its wording.
    ErrorDisplay::guard([] { throw 42; });
    QVERIFY(answer.seen);
    QVERIFY(!answer.text.isEmpty());
}

QTEST_MAIN(TestErrorDisplay)
#include "tst_errordisplay.moc"
