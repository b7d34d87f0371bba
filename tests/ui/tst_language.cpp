// SPDX-License-Identifier: GPL-3.0-or-later
// The texts that follow the user's language: the error boxes in English, German and Japanese,
// and Qt's own texts in the window. Run once under each of LANG=C, de_DE.UTF-8 and
// ja_JP.UTF-8; the expected texts are chosen by the language the system reports.

#include "support/BoxAnswerer.h"
#include "support/MainWindowFixture.h"

#include "settings/SettingsError.h"
#include "ui/ErrorDisplay.h"
#include "ui/OutOfResources.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <memory>

class TestLanguage : public MainWindowFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() override;
    void errorBox_data();
    void errorBox();
    void refusedWriteOfTheWindow();
    void qtsOwnTexts();

private:
    // The column of the expected texts for this run's language.
    enum Language
    {
        English,
        German,
        Japanese
    };
    // Adds the columns of the three languages to a _data table.
    static void addLanguageColumns();
    // This run's text of a row made with addLanguageColumns.
    QString expected() const;

    Language FLanguage = English;
};

void TestLanguage::initTestCase()
{
    MainWindowFixture::initTestCase();
    // Every language without a translation of its own is shown the English texts.
    const QLocale system = QLocale::system();
    FLanguage = system.language() == QLocale::German     ? German
                : system.language() == QLocale::Japanese ? Japanese
                                                         : English;
    // The run's language, as CMake named it: a locale variable left over from the caller's
    // environment would otherwise test the same language three times.
    const QString named = qEnvironmentVariable("KELVARO_TEST_LANGUAGE");
    if (!named.isEmpty())
        QCOMPARE(QStringList({QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ja")})
                     .value(FLanguage),
                 named);
}

void TestLanguage::addLanguageColumns()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    QTest::addColumn<QString>("japanese");
}

QString TestLanguage::expected() const
{
    static const char* const columns[] = {"english", "german", "japanese"};
    return *static_cast<QString*>(QTest::qData(columns[FLanguage], qMetaTypeId<QString>()));
}

void TestLanguage::errorBox_data()
{
    QTest::addColumn<int>("systemError"); // -1: the timer error
    addLanguageColumns();
    // %1 is the settings file's path. The full stop is the error display's.
    QTest::newRow("write refused without a reason")
        << 0 << "Cannot write to %1."
        << "%1 kann nicht geschrieben werden." << QStringLiteral(u"%1 に書き込めません.");
    QTest::newRow("a reason the message does not name")
        << int(ENOTDIR) << "Cannot write to %1."
        << "%1 kann nicht geschrieben werden." << QStringLiteral(u"%1 に書き込めません.");
    QTest::newRow("permission denied")
        << int(EACCES) << "Cannot write to %1: Permission denied."
        << "%1 kann nicht geschrieben werden: Keine Berechtigung."
        << QStringLiteral(u"%1 に書き込めません（許可がありません）.");
    QTest::newRow("no space left")
        << int(ENOSPC) << "Cannot write to %1: No space left on device."
        << QStringLiteral(u"%1 kann nicht geschrieben werden: Auf dem Gerät ist kein "
                          u"Speicherplatz mehr verfügbar.")
        << QStringLiteral(u"%1 に書き込めません（デバイスに空き領域がありません）.");
    QTest::newRow("read-only file system")
        << int(EROFS) << "Cannot write to %1: Read-only file system."
        << "%1 kann nicht geschrieben werden: Das Dateisystem ist nur lesbar."
        << QStringLiteral(u"%1 に書き込めません（読み込み専用ファイルシステムです）.");
    QTest::newRow("timer") << -1 << "Cannot get a timer."
                           << "Es kann kein Timer angelegt werden."
                           << QStringLiteral(u"タイマーを取得できません.");
}

void TestLanguage::errorBox()
{
    QFETCH(int, systemError);
    // A path with a blank and a Japanese name, as a user's folder may have.
    const QString path = FDir->filePath(QStringLiteral(u"my settings/音量.ini"));
    BoxAnswerer answer;
    ErrorDisplay::guard([&] {
        if (systemError < 0)
            throw EOutOfResources::noTimer();
        throw ESettingsWriteError(path, systemError);
    });
    QVERIFY(answer.seen);
    QCOMPARE(answer.title, QStringLiteral("Kelvaro"));
    QCOMPARE(answer.text, expected().arg(path));
}

void TestLanguage::refusedWriteOfTheWindow()
{
    // The folder the file is in is a plain file: the start-up write of "Default" is refused,
    // whoever runs this.
    const QString blocked = FDir->filePath(QStringLiteral("blocked"));
    {
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    FSettingsFile = blocked + QStringLiteral("/kelvaro.ini");
    BoxAnswerer answer;
    FWindow = makeWindow();
    QTRY_VERIFY_WITH_TIMEOUT(answer.seen, 5000);
    const QStringList texts{QStringLiteral("Cannot write to %1."),
                            QStringLiteral("%1 kann nicht geschrieben werden."),
                            QStringLiteral(u"%1 に書き込めません.")};
    QCOMPARE(answer.text, texts[FLanguage].arg(FSettingsFile));
}

void TestLanguage::qtsOwnTexts()
{
    // The number box's context menu comes from Qt, in Qt's translation of the language.
    FWindow = makeWindow();
    const std::unique_ptr<QMenu> menu(child<QLineEdit>("txtVol")->createStandardContextMenu());
    const QStringList texts{QStringLiteral("&Copy"), QStringLiteral("&Kopieren"),
                            QStringLiteral(u"コピー(&C)")};
    QStringList shown;
    for (const QAction* action : menu->actions())
        shown << action->text();
    // The command's text is followed by its shortcut.
    const auto copy = std::find_if(shown.cbegin(), shown.cend(), [&](const QString& text) {
        return text.startsWith(texts[FLanguage] + u'\t');
    });
    QVERIFY2(copy != shown.cend(), qPrintable(shown.join(u'|')));
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
