// SPDX-License-Identifier: GPL-3.0-or-later
// The window's position in the settings file: restored at start, at the corner the first time,
// stored on closing, and the error when it cannot be stored.

#include "support/BoxAnswerer.h"
#include "support/MainWindowFixture.h"

#include "settings/IniFile.h"

#include <QFile>
#include <QMessageBox>
#include <QTest>

class TestWindowPosition : public MainWindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void restoresStoredPosition();
    void firstStartOpensAtCorner();
    void closeStoresPosition();
    void failedStoreShowsErrorAndCloses();
};

void TestWindowPosition::restoresStoredPosition()
{
    {
        TIniFile ini(FSettingsFile);
        ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Top"), 100);
        ini.WriteInteger(QStringLiteral("Window"), QStringLiteral("Left"), 50);
    }
    FWindow = makeWindow();
    QCOMPARE(FWindow->pos(), QPoint(50, 100));
}

void TestWindowPosition::firstStartOpensAtCorner()
{
    QVERIFY(!QFile::exists(FSettingsFile));
    FWindow = makeWindow(Showing::Hidden);
    QCOMPARE(FWindow->pos(), QPoint(0, 0));
}

void TestWindowPosition::closeStoresPosition()
{
    FWindow = makeWindow();
    FWindow->move(123, 45);
    QCOMPARE(FWindow->pos(), QPoint(123, 45));
    QVERIFY(FWindow->close());
    TIniFile ini(FSettingsFile);
    QCOMPARE(ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Top"), -1), 45);
    QCOMPARE(ini.ReadInteger(QStringLiteral("Window"), QStringLiteral("Left"), -1), 123);
}

void TestWindowPosition::failedStoreShowsErrorAndCloses()
{
    // A settings file in a folder that does not exist cannot be written, whoever runs this.
    FSettingsFile = FDir->filePath(QStringLiteral("gone/kelvaro.ini"));
    {
        BoxAnswerer atStart; // "Default" cannot be recorded either
        FWindow = makeWindow();
        QVERIFY(atStart.seen);
    }
    BoxAnswerer answer;
    QVERIFY(FWindow->close());
    QVERIFY(answer.seen);
    QCOMPARE(answer.title, QStringLiteral("Kelvaro"));
    QCOMPARE(answer.icon, QMessageBox::Critical);
    QCOMPARE(answer.text, QStringLiteral("Cannot write to ") + FSettingsFile + u'.');
    QVERIFY(!FWindow->isVisible());
}

QTEST_MAIN(TestWindowPosition)
#include "tst_windowposition.moc"
