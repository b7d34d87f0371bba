// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/IntConversion.h"

#include <QTest>

#include <climits>

class TestIntConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conversion_data();
    void conversion();
};

// Rows fix what TryStrToInt accepts: an optional sign, leading but not trailing blanks, ASCII
// digits only, and hex after $, 0x, 0X or x. Hex is taken as 32 bits, so $80000000 gives INT_MIN
// and $FFFFFFFF gives -1, while nine significant digits such as $123456789 fail. Leading zeros, as
// in $000000001, don't count toward those digits.
void TestIntConversion::conversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<int>("value");

    QTest::newRow("70000") << "70000" << true << 70000;
    QTest::newRow("-5") << "-5" << true << -5;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("12a") << "12a" << false << 0;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("$FFFF") << "$FFFF" << true << 65535;
    QTest::newRow("0x10") << "0x10" << true << 16;
    QTest::newRow("0X10") << "0X10" << true << 16;
    QTest::newRow("x1f") << "x1f" << true << 31;
    QTest::newRow("00100") << "00100" << true << 100;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("$ alone") << "$" << false << 0;
    QTest::newRow("0x alone") << "0x" << false << 0;
    QTest::newRow("leading blank") << " 7" << true << 7;
    QTest::newRow("+5") << "+5" << true << 5;
    QTest::newRow("-$10") << "-$10" << true << -16;
    QTest::newRow("2147483647") << "2147483647" << true << INT_MAX;
    // One past INT_MAX fails, so decimal is range-checked and does not wrap the way the hex rows
    // below do.
    QTest::newRow("2147483648") << "2147483648" << false << 0;
    QTest::newRow("-2147483648") << "-2147483648" << true << INT_MIN;
    QTest::newRow("-2147483649") << "-2147483649" << false << 0;
    QTest::newRow("$80000000") << "$80000000" << true << INT_MIN;
    QTest::newRow("$FFFFFFFF") << "$FFFFFFFF" << true << -1;
    QTest::newRow("$123456789") << "$123456789" << false << 0;
    QTest::newRow("$000000001") << "$000000001" << true << 1;
    QTest::newRow("$12G") << "$12G" << false << 0;
    QTest::newRow("full-width digits") << QStringLiteral("１２") << false << 0;
}

void TestIntConversion::conversion()
{
    QFETCH(QString, text);
    QFETCH(bool, converts);
    QFETCH(int, value);

    // 12345 is the expected value of no row, so a failed conversion that still wrote to result
    // shows up in the second compare.
    int result = 12345;
    QCOMPARE(TryStrToInt(text, result), converts);
    QCOMPARE(result, converts ? value : 12345); // a failed conversion leaves the value alone
}

// Runs the rows under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestIntConversion)
#include "tst_intconversion.moc"
