// SPDX-License-Identifier: GPL-3.0-or-later
// Volume profiles in the main window: saved, recalled and deleted through the real settings
// file, with the volume checked on a private sound server.

#include "support/BoxAnswerer.h"
#include "support/MainWindowFixture.h"
#include "support/SinkLevels.h"

#include "settings/IniFile.h"
#include "settings/ProfileStore.h"
#include "ui/ProfileBox.h"
#include "ui/VolumeSlider.h"

#include <QAbstractItemView>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestProfiles : public MainWindowFixture
{
    Q_OBJECT

public:
    // The level "Default" records at start.
    TestProfiles() : MainWindowFixture(20000) {}

private Q_SLOTS:
    void firstStartHoldsDefault();
    void startWriteWaitsForTheShownWindow();
    void inputBeforeStartWriteFollowsIt_data();
    void inputBeforeStartWriteFollowsIt();
    void listFollowsFileThenSaves();
    void saveAndRecall();
    void nameDifferingInCaseIsTheSameProfile();
    void deletedDefaultReturnsAtNextStart();
    void deleteWithoutSelectionLeavesStaleEntry();
    void typingCompletesAndMovesVolume();
    void pickingTheSelectedProfileAgainRecallsIt();
    void backspaceThenDeleteRemovesNoEntry();
    void blanksAroundNameAreDropped();
    void otherSpacesArePartOfTheName_data();
    void otherSpacesArePartOfTheName();
    void refusedNames_data();
    void refusedNames();
    void refusedSaveWrite();
    void refusedStartWriteLeavesListEmpty();
    void storedLevelClampedBySlider_data();
    void storedLevelClampedBySlider();

private:
    void writeSettings(const QByteArray& text);
    int stored(const QString& name, int def = -1) const;
    QStringList listed() const;
    void select(int index); // as the user does: Down/Up in the closed box
    void save(const QString& name);
    void del();

    TProfileBox* box() const { return child<TProfileBox>("cmbProfile"); }
    TVolumeSlider* slider() const { return child<TVolumeSlider>("VolBar"); }
};

void TestProfiles::writeSettings(const QByteArray& text)
{
    QFile f(FSettingsFile);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

int TestProfiles::stored(const QString& name, int def) const
{
    return TIniFile(FSettingsFile).ReadInteger(QStringLiteral("Profile"), name, def);
}

QStringList TestProfiles::listed() const
{
    QStringList names;
    for (int i = 0; i < box()->count(); ++i)
        names << box()->itemText(i);
    return names;
}

void TestProfiles::select(int index)
{
    box()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(box()->hasFocus(), 2000);
    int guard = 0;
    while (box()->itemIndex() != index && guard++ < 2 * box()->count() + 2) {
        const bool down = box()->itemIndex() < index;
        QTest::keyClick(box(), down ? Qt::Key_Down : Qt::Key_Up);
    }
    QCOMPARE(box()->itemIndex(), index);
}

void TestProfiles::save(const QString& name)
{
    box()->setEditText(name);
    child<QPushButton>("Button1")->click();
}

void TestProfiles::del()
{
    child<QPushButton>("Button2")->click();
}

void TestProfiles::firstStartHoldsDefault()
{
    QVERIFY(!QFile::exists(FSettingsFile));
    FWindow = makeWindow();
    QCOMPARE(listed(), QStringList{QStringLiteral("Default")});
    QCOMPARE(stored(QStringLiteral("Default")), 20000);
    QCOMPARE(box()->itemIndex(), -1);
    QVERIFY(box()->currentText().isEmpty());
}

void TestProfiles::startWriteWaitsForTheShownWindow()
{
    writeSettings("[Profile]\nNight=3000\n[Window]\nTop=0\nLeft=0\n");
    const QByteArray before = readAll(FSettingsFile);
    FWindow = makeWindow(Showing::Hidden);
    FWindow->show();
    // Shown, and nothing written yet: a kill here leaves the file exactly as it was.
    QCOMPARE(readAll(FSettingsFile), before);
    QCOMPARE(listed(), QStringList());
    // The event loop records "Default", then fills the list from the file.
    QTRY_COMPARE_WITH_TIMEOUT(listed(), (QStringList{"Night", "Default"}), 5000);
    QCOMPARE(stored(QStringLiteral("Default")), 20000);
    QCOMPARE(stored(QStringLiteral("Night")), 3000);
}

void TestProfiles::inputBeforeStartWriteFollowsIt_data()
{
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("list");
    // A slider moved before "Default" is recorded must not change the level it records.
    QTest::newRow("slider moved") << QByteArray("VolBar") << int(Qt::Key_PageUp)
                                  << QStringList{"Default"};
    // A profile saved then comes after "Default" in the file and the list.
    QTest::newRow("profile saved")
        << QByteArray("edit") << int(Qt::Key_Return) << QStringList{"Default", "Night"};
}

void TestProfiles::inputBeforeStartWriteFollowsIt()
{
    QFETCH(QByteArray, control);
    QFETCH(int, key);
    QFETCH(QStringList, list);
    QVERIFY(!QFile::exists(FSettingsFile));
    FWindow = makeWindow(Showing::Hidden);
    box()->setEditText(QStringLiteral("Night"));
    FWindow->show();
    QWidget* target = control == "edit" ? static_cast<QWidget*>(box()->lineEdit())
                                        : child<QWidget>(control.constData());
    QVERIFY(target);
    // Ahead of everything the event loop has queued, as input that arrives at once.
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier),
                                Qt::HighEventPriority);
    QTRY_COMPARE_WITH_TIMEOUT(listed(), list, 5000);
    QCOMPARE(stored(QStringLiteral("Default")), 20000);
    if (control == "VolBar")
        QCOMPARE(slider()->value(), 20000 + slider()->pageStep());
    else
        QCOMPARE(stored(QStringLiteral("Night")), 20000);
}

void TestProfiles::listFollowsFileThenSaves()
{
    // File order, unsorted; "Default" keeps its place and takes the level found at start.
    writeSettings("[Profile]\nZulu=100\nDefault=5\nalpha=200\n[Window]\nTop=0\nLeft=0\n");
    FWindow = makeWindow();
    QCOMPARE(listed(), (QStringList{"Zulu", "Default", "alpha"}));
    QCOMPARE(stored(QStringLiteral("Default")), 20000);
    save(QStringLiteral("Night"));
    save(QStringLiteral("Beta"));
    QCOMPARE(listed(), (QStringList{"Zulu", "Default", "alpha", "Night", "Beta"}));
}

void TestProfiles::saveAndRecall()
{
    FWindow = makeWindow();
    slider()->setValue(3000);
    QTRY_COMPARE_WITH_TIMEOUT(serverVolume(), pulseLevel(3000), 2000);
    save(QStringLiteral("Night"));
    QCOMPARE(stored(QStringLiteral("Night")), 3000);
    QCOMPARE(listed().last(), QStringLiteral("Night"));
    QVERIFY(readAll(FSettingsFile).contains("Night=3000"));

    slider()->setValue(100);
    select(1);
    QCOMPARE(box()->currentText(), QStringLiteral("Night"));
    QCOMPARE(slider()->value(), 3000);
    QCOMPARE(serverVolume(), pulseLevel(3000));

    // "Default" brings back the level found at start.
    select(0);
    QCOMPARE(slider()->value(), 20000);
    QCOMPARE(serverVolume(), pulseLevel(20000));
}

void TestProfiles::nameDifferingInCaseIsTheSameProfile()
{
    FWindow = makeWindow();
    slider()->setValue(3000);
    save(QStringLiteral("Night"));
    slider()->setValue(4500);
    save(QStringLiteral("NIGHT"));
    QCOMPARE(listed(), (QStringList{"Default", "Night"}));
    QCOMPARE(stored(QStringLiteral("Night")), 4500);
    QCOMPARE(readAll(FSettingsFile).count("ight="), 1);
}

void TestProfiles::deletedDefaultReturnsAtNextStart()
{
    FWindow = makeWindow();
    select(0);
    del();
    QCOMPARE(listed(), QStringList());
    QCOMPARE(stored(QStringLiteral("Default")), -1);
    FWindow.reset();

    setServer(7000);
    FWindow = makeWindow();
    QCOMPARE(listed(), QStringList{QStringLiteral("Default")});
    QCOMPARE(stored(QStringLiteral("Default")), 7000);
}

void TestProfiles::deleteWithoutSelectionLeavesStaleEntry()
{
    writeSettings("[Profile]\nNight=3000\n");
    FWindow = makeWindow();
    QCOMPARE(listed(), (QStringList{"Night", "Default"}));
    box()->setEditText(QStringLiteral("Night")); // typed by program: no selection
    QCOMPARE(box()->itemIndex(), -1);
    del();
    QCOMPARE(stored(QStringLiteral("Night")), -1);
    QCOMPARE(listed(), (QStringList{"Night", "Default"}));

    // The stale entry has no level any more: picking it sets the volume to 0.
    select(1);
    select(0);
    QCOMPARE(slider()->value(), 0);
    QCOMPARE(serverVolume(), 0L);
}

void TestProfiles::typingCompletesAndMovesVolume()
{
    FWindow = makeWindow();
    slider()->setValue(100);
    box()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(box()->hasFocus(), 2000);
    QTest::keyClick(box(), Qt::Key_D);
    QCOMPARE(box()->currentText().toLower(), QStringLiteral("default"));
    QCOMPARE(box()->lineEdit()->selectedText(), QStringLiteral("efault"));
    QCOMPARE(box()->itemIndex(), 0);
    QCOMPARE(slider()->value(), 20000);
    QCOMPARE(serverVolume(), pulseLevel(20000));
}

// Night completed from its first letter, the volume changed in the number box, then Night
// picked in the list with the mouse: back to Night's level, also after typing past the
// completion, and a Save right after keeps Night's level.
void TestProfiles::pickingTheSelectedProfileAgainRecallsIt()
{
    writeSettings("[Profile]\nNight=3000\n");
    FWindow = makeWindow();
    QAbstractItemView* view = box()->view();
    const auto pickNight = [&] {
        box()->showPopup();
        QTRY_VERIFY_WITH_TIMEOUT(view->isVisible(), 5000);
        const QPoint at = view->visualRect(box()->model()->index(0, 0)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_VERIFY_WITH_TIMEOUT(!view->isVisible(), 5000);
    };
    box()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(box()->hasFocus(), 2000);
    QTest::keyClick(box(), Qt::Key_N);
    QCOMPARE(box()->itemIndex(), 0);
    QCOMPARE(slider()->value(), 3000);

    child<QLineEdit>("txtVol")->setText(QStringLiteral("9000"));
    QCOMPARE(slider()->value(), 9000);
    pickNight();
    QCOMPARE(box()->currentText(), QStringLiteral("Night"));
    QCOMPARE(slider()->value(), 3000);
    QCOMPARE(serverVolume(), pulseLevel(3000));

    // Typed past the completion, then the same entry picked again.
    child<QLineEdit>("txtVol")->setText(QStringLiteral("9000"));
    box()->setFocus();
    QTest::keyClick(box()->lineEdit(), Qt::Key_End);
    QTest::keyClick(box(), Qt::Key_X);
    QCOMPARE(box()->currentText(), QStringLiteral("Nightx"));
    pickNight();
    QCOMPARE(box()->currentText(), QStringLiteral("Night"));
    QCOMPARE(slider()->value(), 3000);
    child<QPushButton>("Button1")->click();
    QCOMPARE(stored(QStringLiteral("Night")), 3000);
}

void TestProfiles::backspaceThenDeleteRemovesNoEntry()
{
    writeSettings("[Profile]\nNight=3000\n");
    FWindow = makeWindow();
    box()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(box()->hasFocus(), 2000);
    QTest::keyClick(box(), Qt::Key_N);
    QCOMPARE(box()->itemIndex(), 0);
    QTest::keyClick(box(), Qt::Key_Backspace);
    QCOMPARE(box()->itemIndex(), -1);
    QCOMPARE(box()->currentText(), QStringLiteral("n"));
    del();
    QCOMPARE(listed(), (QStringList{"Night", "Default"}));
    QCOMPARE(stored(QStringLiteral("Night")), 3000);
}

void TestProfiles::blanksAroundNameAreDropped()
{
    FWindow = makeWindow();
    slider()->setValue(1234);
    save(QStringLiteral("  Evening  "));
    QCOMPARE(listed(), (QStringList{"Default", "Evening"}));
    QCOMPARE(stored(QStringLiteral("Evening")), 1234);
    // The same name with other blanks is the same profile.
    slider()->setValue(2345);
    save(QStringLiteral("Evening "));
    QCOMPARE(listed(), (QStringList{"Default", "Evening"}));
    QCOMPARE(stored(QStringLiteral("Evening")), 2345);
    select(1);
    QCOMPARE(box()->currentText(), QStringLiteral("Evening"));
    box()->setEditText(QStringLiteral(" Evening"));
    del();
    QCOMPARE(stored(QStringLiteral("Evening")), -1);
}

void TestProfiles::otherSpacesArePartOfTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("without"); // the name as a trimming of every space would make it
    QTest::newRow("ideographic space first")
        << QString(QChar(0x3000)) + QStringLiteral("Night") << QStringLiteral("Night");
    QTest::newRow("no-break space last")
        << QStringLiteral("Night") + QChar(0x00A0) << QStringLiteral("Night");
}

void TestProfiles::otherSpacesArePartOfTheName()
{
    QFETCH(QString, name);
    QFETCH(QString, without);
    FWindow = makeWindow();
    slider()->setValue(1234);
    save(name);
    QCOMPARE(listed(), (QStringList{QStringLiteral("Default"), name}));
    QVERIFY2(readAll(FSettingsFile).contains('\n' + name.toUtf8() + "=1234\n"),
             readAll(FSettingsFile).constData());
    QCOMPARE(stored(without), -1);
    // Recalled under the name as typed.
    slider()->setValue(0);
    select(0);
    select(1);
    QCOMPARE(box()->currentText(), name);
    QCOMPARE(slider()->value(), 1234);
    QCOMPARE(stored(name), 1234);
}

void TestProfiles::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("equals sign") << QStringLiteral("Night=Day");
    QTest::newRow("line feed") << QStringLiteral("Night\nDay=1");
    QTest::newRow("carriage return") << QStringLiteral("Night\rDay");
    QTest::newRow("section") << QStringLiteral("[Window]");
    QTest::newRow("comment") << QStringLiteral(";Night");
    QTest::newRow("section after blanks") << QStringLiteral("  [Night");
    // Half a character has no UTF-8 form: it would be stored as another name.
    QTest::newRow("half a character") << QStringLiteral("Night") + QChar(0xD83C);
    QTest::newRow("line separator")
        << QStringLiteral("Ni") + QChar(QChar::LineSeparator) + QStringLiteral("ght");
}

void TestProfiles::refusedNames()
{
    QFETCH(QString, name);
    FWindow = makeWindow();
    const QByteArray before = readAll(FSettingsFile);
    QVERIFY(!before.isEmpty());
    BoxAnswerer answer;
    save(name);
    QTRY_VERIFY_WITH_TIMEOUT(answer.seen, 5000);
    QCOMPARE(answer.title, QStringLiteral("Kelvaro"));
    QCOMPARE(answer.icon, QMessageBox::Critical);
    QVERIFY2(answer.text.contains(QLatin1String("cannot be saved")), qPrintable(answer.text));
    QCOMPARE(readAll(FSettingsFile), before);
    QCOMPARE(listed(), QStringList{QStringLiteral("Default")});
    QVERIFY(!TProfileStore::canStore(name));
}

void TestProfiles::refusedSaveWrite()
{
    FWindow = makeWindow();
    // The folder the file is in turns into a plain file: no write can succeed, root or not.
    const QString blocked = FDir->filePath(QStringLiteral("blocked"));
    {
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    FSettingsFile = blocked + QStringLiteral("/kelvaro.ini");
    FWindow.reset();
    // A window on that path: its own start-up write is refused too, then Save.
    {
        BoxAnswerer first;
        FWindow = makeWindow();
        QTRY_VERIFY_WITH_TIMEOUT(first.seen, 5000);
    }
    BoxAnswerer answer;
    save(QStringLiteral("Night"));
    QTRY_VERIFY_WITH_TIMEOUT(answer.seen, 5000);
    QCOMPARE(answer.text, QStringLiteral("Cannot write to ") + FSettingsFile + u'.');
    QCOMPARE(listed(), QStringList());
}

void TestProfiles::refusedStartWriteLeavesListEmpty()
{
    writeSettings("[Profile]\nNight=3000\n");
    const QByteArray before = readAll(FSettingsFile);
    // Another copy that holds the file's lock and never lets go: the start-up write gives up
    // (root cannot get past a lock) while the file itself stays readable.
    const int fd = ::open(QFile::encodeName(FSettingsFile).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    BoxAnswerer answer;
    FWindow = makeWindow();
    ::close(fd);
    QTRY_VERIFY_WITH_TIMEOUT(answer.seen, 15000);
    QCOMPARE(answer.text, QStringLiteral("Cannot write to ") + FSettingsFile + u'.');
    QCOMPARE(listed(), QStringList());
    QCOMPARE(readAll(FSettingsFile), before);
}

void TestProfiles::storedLevelClampedBySlider_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("level");
    QTest::newRow("above range") << QByteArray("70000") << 65535;
    QTest::newRow("negative") << QByteArray("-5") << 0;
    QTest::newRow("hexadecimal") << QByteArray("0x64") << 100;
    QTest::newRow("not a number") << QByteArray("loud") << 0;
}

void TestProfiles::storedLevelClampedBySlider()
{
    QFETCH(QByteArray, value);
    QFETCH(int, level);
    writeSettings("[Profile]\nEdited=" + value + "\n");
    FWindow = makeWindow();
    slider()->setValue(12345);
    select(0);
    QCOMPARE(slider()->value(), level);
    QCOMPARE(serverVolume(), pulseLevel(level));
}

QTEST_MAIN(TestProfiles)
#include "tst_profiles.moc"
