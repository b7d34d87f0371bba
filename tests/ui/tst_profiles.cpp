// Volume profiles in the main window: saved, recalled and deleted through the real settings
// file, with the volume checked on a private sound server.

#include "BoxAnswerer.h"
#include "RecordingServices.h"

#include "mixer/MixerBackends.h"
#include "mixer/PulseMixer.h"
#include "settings/IniFile.h"
#include "support/TestServers.h"
#include "ui/ProfileBox.h"
#include "ui/VolumeSlider.h"
#include "ui/maincode.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

long pulseLevel(int level)
{
    return static_cast<long>(PulseMixer::toPulseVolume(static_cast<uint16_t>(level)));
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class ProfilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartHoldsDefault();
    void listFollowsFileThenSaves();
    void saveAndRecall();
    void nameDifferingInCaseIsTheSameProfile();
    void deletedDefaultReturnsAtNextStart();
    void deleteWithoutSelectionLeavesStaleEntry();
    void typingCompletesAndMovesVolume();
    void backspaceThenDeleteRemovesNoEntry();
    void blanksAroundNameAreDropped();
    void refusedNames_data();
    void refusedNames();
    void refusedSaveWrite();
    void refusedStartWriteLeavesListEmpty();
    void storedLevelClampedBySlider_data();
    void storedLevelClampedBySlider();

private:
    std::unique_ptr<TfrmMain> makeWindow();
    long serverVolume() const;
    void setServer(int level);
    void writeSettings(const QByteArray& text);
    int stored(const QString& name, int def = -1) const;
    QStringList listed() const;
    void select(int index); // as the user does: Down/Up in the closed box
    void save(const QString& name);
    void del();

    TfrmMain* w() const { return window_.get(); }
    TProfileBox* box() const { return w()->findChild<TProfileBox*>(QStringLiteral("cmbProfile")); }
    TVolumeSlider* slider() const
    {
        return w()->findChild<TVolumeSlider*>(QStringLiteral("VolBar"));
    }

    TestSoundServer server_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString settingsFile_;
    std::unique_ptr<TfrmMain> window_;
};

void ProfilesTest::initTestCase()
{
    QApplication::setApplicationDisplayName(QStringLiteral("Kelvaro"));
    if (!server_.start())
        QFAIL(qPrintable(server_.errorString()));
    server_.exportToThisProcess();
}

void ProfilesTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    settingsFile_ = dir_->filePath(QStringLiteral("kelvaro.ini"));
    setServer(20000);
}

void ProfilesTest::cleanup()
{
    window_.reset();
}

std::unique_ptr<TfrmMain> ProfilesTest::makeWindow()
{
    MainWindowServices services;
    services.mixer = createSystemMixer();
    services.sound = std::make_unique<RecordingSound>(std::make_shared<RecordingSound::Log>());
    services.opener = std::make_unique<RecordingOpener>(std::make_shared<RecordingOpener::Log>());
    const QString file = settingsFile_;
    services.settingsPath = [file] { return file; };
    auto window = std::make_unique<TfrmMain>(std::move(services));
    window->show();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the main window did not become active");
    return window;
}

long ProfilesTest::serverVolume() const
{
    const auto volumes = server_.sinkVolumes();
    return volumes.empty() ? -1
                           : static_cast<long>(*std::max_element(volumes.begin(), volumes.end()));
}

void ProfilesTest::setServer(int level)
{
    QVERIFY(server_.pactlOk({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                             QString::number(pulseLevel(level))}));
}

void ProfilesTest::writeSettings(const QByteArray& text)
{
    QFile f(settingsFile_);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

int ProfilesTest::stored(const QString& name, int def) const
{
    return TIniFile(settingsFile_).ReadInteger(QStringLiteral("Profile"), name, def);
}

QStringList ProfilesTest::listed() const
{
    QStringList names;
    for (int i = 0; i < box()->count(); ++i)
        names << box()->itemText(i);
    return names;
}

void ProfilesTest::select(int index)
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

void ProfilesTest::save(const QString& name)
{
    box()->setEditText(name);
    w()->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
}

void ProfilesTest::del()
{
    w()->findChild<QPushButton*>(QStringLiteral("Button2"))->click();
}

void ProfilesTest::firstStartHoldsDefault()
{
    QVERIFY(!QFile::exists(settingsFile_));
    window_ = makeWindow();
    QCOMPARE(listed(), QStringList{QStringLiteral("Default")});
    QCOMPARE(stored(QStringLiteral("Default")), 20000);
    QCOMPARE(box()->itemIndex(), -1);
    QVERIFY(box()->currentText().isEmpty());
}

void ProfilesTest::listFollowsFileThenSaves()
{
    // File order, unsorted; "Default" keeps its place and takes the level found at start.
    writeSettings("[Profile]\nZulu=100\nDefault=5\nalpha=200\n[Window]\nTop=0\nLeft=0\n");
    window_ = makeWindow();
    QCOMPARE(listed(), (QStringList{"Zulu", "Default", "alpha"}));
    QCOMPARE(stored(QStringLiteral("Default")), 20000);
    save(QStringLiteral("Night"));
    save(QStringLiteral("Beta"));
    QCOMPARE(listed(), (QStringList{"Zulu", "Default", "alpha", "Night", "Beta"}));
}

void ProfilesTest::saveAndRecall()
{
    window_ = makeWindow();
    slider()->setValue(3000);
    QTRY_COMPARE_WITH_TIMEOUT(serverVolume(), pulseLevel(3000), 2000);
    save(QStringLiteral("Night"));
    QCOMPARE(stored(QStringLiteral("Night")), 3000);
    QCOMPARE(listed().last(), QStringLiteral("Night"));
    QVERIFY(readAll(settingsFile_).contains("Night=3000"));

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

void ProfilesTest::nameDifferingInCaseIsTheSameProfile()
{
    window_ = makeWindow();
    slider()->setValue(3000);
    save(QStringLiteral("Night"));
    slider()->setValue(4500);
    save(QStringLiteral("NIGHT"));
    QCOMPARE(listed(), (QStringList{"Default", "Night"}));
    QCOMPARE(stored(QStringLiteral("Night")), 4500);
    QCOMPARE(readAll(settingsFile_).count("ight="), 1);
}

void ProfilesTest::deletedDefaultReturnsAtNextStart()
{
    window_ = makeWindow();
    select(0);
    del();
    QCOMPARE(listed(), QStringList());
    QCOMPARE(stored(QStringLiteral("Default")), -1);
    window_.reset();

    setServer(7000);
    window_ = makeWindow();
    QCOMPARE(listed(), QStringList{QStringLiteral("Default")});
    QCOMPARE(stored(QStringLiteral("Default")), 7000);
}

void ProfilesTest::deleteWithoutSelectionLeavesStaleEntry()
{
    writeSettings("[Profile]\nNight=3000\n");
    window_ = makeWindow();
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

void ProfilesTest::typingCompletesAndMovesVolume()
{
    window_ = makeWindow();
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

void ProfilesTest::backspaceThenDeleteRemovesNoEntry()
{
    writeSettings("[Profile]\nNight=3000\n");
    window_ = makeWindow();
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

void ProfilesTest::blanksAroundNameAreDropped()
{
    window_ = makeWindow();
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

void ProfilesTest::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("equals sign") << QStringLiteral("Night=Day");
    QTest::newRow("line feed") << QStringLiteral("Night\nDay=1");
    QTest::newRow("carriage return") << QStringLiteral("Night\rDay");
    QTest::newRow("section") << QStringLiteral("[Window]");
    QTest::newRow("comment") << QStringLiteral(";Night");
    QTest::newRow("section after blanks") << QStringLiteral("  [Night");
}

void ProfilesTest::refusedNames()
{
    QFETCH(QString, name);
    window_ = makeWindow();
    const QByteArray before = readAll(settingsFile_);
    QVERIFY(!before.isEmpty());
    BoxAnswerer answer;
    save(name);
    QTRY_VERIFY_WITH_TIMEOUT(answer.seen, 5000);
    QCOMPARE(answer.title, QStringLiteral("Kelvaro"));
    QCOMPARE(answer.icon, QMessageBox::Critical);
    QVERIFY2(answer.text.contains(QLatin1String("cannot be saved")), qPrintable(answer.text));
    QCOMPARE(readAll(settingsFile_), before);
    QCOMPARE(listed(), QStringList{QStringLiteral("Default")});
    QVERIFY(!TfrmMain::isStorableProfileName(name.trimmed()));
}

void ProfilesTest::refusedSaveWrite()
{
    window_ = makeWindow();
    // The folder the file is in turns into a plain file: no write can succeed, root or not.
    const QString blocked = dir_->filePath(QStringLiteral("blocked"));
    {
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    settingsFile_ = blocked + QStringLiteral("/kelvaro.ini");
    window_.reset();
    // A window on that path: its own start-up write is refused too, then Save.
    {
        BoxAnswerer first;
        window_ = makeWindow();
        QTRY_VERIFY_WITH_TIMEOUT(first.seen, 5000);
    }
    BoxAnswerer answer;
    save(QStringLiteral("Night"));
    QTRY_VERIFY_WITH_TIMEOUT(answer.seen, 5000);
    QCOMPARE(answer.text, settingsFile_ + QStringLiteral(" に書き込めません."));
    QCOMPARE(listed(), QStringList());
}

void ProfilesTest::refusedStartWriteLeavesListEmpty()
{
    writeSettings("[Profile]\nNight=3000\n");
    const QByteArray before = readAll(settingsFile_);
    // Another copy that holds the file's lock and never lets go: the start-up write gives up
    // (root cannot get past a lock) while the file itself stays readable.
    const int fd = ::open(QFile::encodeName(settingsFile_).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    BoxAnswerer answer;
    window_ = makeWindow();
    ::close(fd);
    QTRY_VERIFY_WITH_TIMEOUT(answer.seen, 15000);
    QCOMPARE(answer.text, settingsFile_ + QStringLiteral(" に書き込めません."));
    QCOMPARE(listed(), QStringList());
    QCOMPARE(readAll(settingsFile_), before);
}

void ProfilesTest::storedLevelClampedBySlider_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("level");
    QTest::newRow("above range") << QByteArray("70000") << 65535;
    QTest::newRow("negative") << QByteArray("-5") << 0;
    QTest::newRow("hexadecimal") << QByteArray("0x64") << 100;
    QTest::newRow("not a number") << QByteArray("loud") << 0;
}

void ProfilesTest::storedLevelClampedBySlider()
{
    QFETCH(QByteArray, value);
    QFETCH(int, level);
    writeSettings("[Profile]\nEdited=" + value + "\n");
    window_ = makeWindow();
    slider()->setValue(12345);
    select(0);
    QCOMPARE(slider()->value(), level);
    QCOMPARE(serverVolume(), pulseLevel(level));
}

QTEST_MAIN(ProfilesTest)
#include "tst_profiles.moc"
