// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of the ways in from outside it: each call goes through the window's own
// controls (slider, number box, Mute box, profile box) to the settings file and a private sound
// server, plays no sound and shows no box; the change listeners hear every change, one that
// the poll brings from another program included.

#include "support/BoxAnswerer.h"
#include "support/MainWindowFixture.h"
#include "support/SinkLevels.h"

#include "settings/IniFile.h"
#include "settings/ProfileStore.h"
#include "settings/WindowPosition.h"
#include "ui/ProfileBox.h"
#include "ui/VolumeSlider.h"
#include "ui/WindowRemote.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The profiles in the file before the window starts; the start adds "Default" at the end.
const QByteArray kStoredProfiles = "[Profile]\nNight=3000\nLoud=60000\n";
constexpr int kStartLevel = 20000;

enum class Call
{
    Recall,
    Save,
    Delete,
    Volume,
    Mute
};

} // namespace

Q_DECLARE_METATYPE(Call)

class TestRemote : public MainWindowFixture
{
    Q_OBJECT

public:
    TestRemote() : MainWindowFixture(kStartLevel) {}

private Q_SLOTS:
    void init() override;

    void calls_data();
    void calls();
    void recallOfAProfileTheListLacks();
    void profilesAndCurrentFollowTheFile();
    void listenersHearEveryCause();
    void listenersHearAPollOfAnotherProgram();
    void removedListenerHearsNothing();
    void hideOnCloseThenQuitStoresPosition();
    void closingEndsAsBeforeWithoutHideOnClose();

private:
    TProfileBox* box() const { return child<TProfileBox>("cmbProfile"); }
    TVolumeSlider* slider() const { return child<TVolumeSlider>("VolBar"); }
    QCheckBox* mute() const { return child<QCheckBox>("chkMute"); }
    QLineEdit* number() const { return child<QLineEdit>("txtVol"); }
    QStringList listed() const;
    // "name=level" for each stored profile, in file order.
    QStringList stored() const;
    // The window, started, with its remote.
    TWindowRemote* start();
};

void TestRemote::init()
{
    MainWindowFixture::init();
    QFile f(FSettingsFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kStoredProfiles);
}

QStringList TestRemote::listed() const
{
    QStringList names;
    for (int i = 0; i < box()->count(); ++i)
        names << box()->itemText(i);
    return names;
}

QStringList TestRemote::stored() const
{
    QStringList out;
    const TProfileStore store(FSettingsFile);
    for (const QString& name : store.names())
        out << name + u'=' + QString::number(store.level(name));
    return out;
}

TWindowRemote* TestRemote::start()
{
    FWindow = makeWindow();
    // The start-up write of "Default" and the list's fill run from the event loop.
    if (!QTest::qWaitFor([this] { return box()->count() == 3; }, 2000))
        qWarning("the start-up did not fill the profile list");
    return new TWindowRemote(*FWindow);
}

void TestRemote::calls_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("slider");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<int>("boxIndex");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QStringList>("file");

    const QStringList list{"Night", "Loud", "Default"};
    const QStringList file{"Night=3000", "Loud=60000", "Default=20000"};
    const QString none;

    QTest::newRow("recall") << Call::Recall << "Night" << 0 << none << 3000 << false << "Night" << 0
                            << list << file;
    QTest::newRow("recall without case")
        << Call::Recall << "lOUD" << 0 << none << 60000 << false << "Loud" << 1 << list << file;
    QTest::newRow("recall with blanks the file drops")
        << Call::Recall << "  Night\t" << 0 << none << 3000 << false << "Night" << 0 << list
        << file;
    QTest::newRow("recall unknown")
        << Call::Recall << "Nigh" << 0 << "There is no profile named \"Nigh\"" << kStartLevel
        << false << "" << -1 << list << file;
    QTest::newRow("save new") << Call::Save << "Evening" << 0 << none << kStartLevel << false
                              << "Evening" << -1 << list + QStringList{"Evening"}
                              << file + QStringList{"Evening=20000"};
    QTest::newRow("save over a listed name in other case")
        << Call::Save << "night" << 0 << none << kStartLevel << false << "Night" << 0 << list
        << QStringList{"Night=20000", "Loud=60000", "Default=20000"};
    QTest::newRow("save refused name")
        << Call::Save << "a=b" << 0
        << "The profile name \"a=b\" cannot be saved: a name may not contain \"=\" or a line "
           "break, nor begin with \"[\" or \";\""
        << kStartLevel << false << "" << -1 << list << file;
    QTest::newRow("delete") << Call::Delete << "loud" << 0 << none << kStartLevel << false << "Loud"
                            << -1 << QStringList{"Night", "Default"}
                            << QStringList{"Night=3000", "Default=20000"};
    QTest::newRow("delete unknown")
        << Call::Delete << "Quiet" << 0 << "There is no profile named \"Quiet\"" << kStartLevel
        << false << "" << -1 << list << file;
    QTest::newRow("volume") << Call::Volume << none << 45000 << none << 45000 << false << "" << -1
                            << list << file;
    QTest::newRow("volume above the range")
        << Call::Volume << none << 70000 << none << 65535 << false << "" << -1 << list << file;
    QTest::newRow("volume below the range")
        << Call::Volume << none << -5 << none << 0 << false << "" << -1 << list << file;
    QTest::newRow("mute") << Call::Mute << none << 1 << none << kStartLevel << true << "" << -1
                          << list << file;
}

void TestRemote::calls()
{
    QFETCH(Call, call);
    QFETCH(QString, name);
    QFETCH(int, level);
    QFETCH(QString, error);

    TWindowRemote* remote = start();
    QVERIFY(remote);
    BoxAnswerer answerer;
    QString why;
    bool ok = true;
    switch (call) {
    case Call::Recall:
        ok = remote->recallProfile(name, &why);
        break;
    case Call::Save:
        ok = remote->saveProfile(name, &why);
        break;
    case Call::Delete:
        ok = remote->deleteProfile(name, &why);
        break;
    case Call::Volume:
        remote->setVolume(level);
        break;
    case Call::Mute:
        remote->setMuted(level != 0);
        break;
    }
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(why, error);

    QFETCH(int, slider);
    QFETCH(bool, muted);
    QFETCH(QString, boxText);
    QFETCH(int, boxIndex);
    QFETCH(QStringList, list);
    QFETCH(QStringList, file);
    QCOMPARE(this->slider()->value(), slider);
    QCOMPARE(number()->text(), QString::number(slider));
    QCOMPARE(mute()->isChecked(), muted);
    QCOMPARE(remote->volume(), slider);
    QCOMPARE(remote->muted(), muted);
    QCOMPARE(box()->currentText(), boxText);
    QCOMPARE(box()->itemIndex(), boxIndex);
    QCOMPARE(listed(), list);
    QCOMPARE(stored(), file);
    // The mixer has the level, and no call ends an adjustment: no sound, no box.
    QCOMPARE(serverVolume(), pulseLevel(slider));
    QCOMPARE(FServer.sinkMuted(), muted);
    QTest::qWait(50);
    QCOMPARE(FSound->plays, 0);
    QVERIFY(!answerer.seen);
}

void TestRemote::recallOfAProfileTheListLacks()
{
    TWindowRemote* remote = start();
    // Another copy of the program saved it after this window listed the file.
    TIniFile(FSettingsFile).WriteInteger(QStringLiteral("Profile"), QStringLiteral("Late"), 9000);
    QString why;
    QVERIFY(remote->recallProfile(QStringLiteral("late"), &why));
    QCOMPARE(slider()->value(), 9000);
    QCOMPARE(serverVolume(), pulseLevel(9000));
    // The stored spelling in the box; the list is the window's, filled at start.
    QCOMPARE(box()->currentText(), QStringLiteral("Late"));
    QCOMPARE(box()->itemIndex(), -1);
    QCOMPARE(listed(), (QStringList{"Night", "Loud", "Default"}));
}

void TestRemote::profilesAndCurrentFollowTheFile()
{
    TWindowRemote* remote = start();
    QList<TProfileEntry> entries = remote->profiles();
    QStringList seen;
    for (const TProfileEntry& e : entries)
        seen << e.name + u'=' + QString::number(e.level);
    QCOMPARE(seen, (QStringList{"Night=3000", "Loud=60000", "Default=20000"}));

    // The first in file order whose level the volume has.
    QCOMPARE(remote->currentProfile(), QStringLiteral("Default"));
    // Of two profiles of one level, the one saved (or recalled) last, while the volume stays.
    QVERIFY(remote->saveProfile(QStringLiteral("Same"), nullptr));
    QCOMPARE(remote->currentProfile(), QStringLiteral("Same"));
    remote->setVolume(3000);
    QCOMPARE(remote->currentProfile(), QStringLiteral("Night"));
    remote->setVolume(3001);
    QCOMPARE(remote->currentProfile(), QString());
    // A level edited by hand above the range is what its recall gives: the slider's end.
    TIniFile(FSettingsFile)
        .WriteString(QStringLiteral("Profile"), QStringLiteral("Loud"), QStringLiteral("70000"));
    remote->setVolume(65535);
    QCOMPARE(remote->currentProfile(), QStringLiteral("Loud"));
}

void TestRemote::listenersHearEveryCause()
{
    TWindowRemote* remote = start();
    int heard = 0;
    QList<int> volumes;
    QStringList profiles;
    remote->addChangeListener([&] {
        ++heard;
        volumes << remote->volume();
        profiles << remote->currentProfile();
    });

    // A call of the interface.
    QVERIFY(remote->recallProfile(QStringLiteral("Night"), nullptr));
    QCOMPARE(heard, 1);
    QCOMPARE(volumes.last(), 3000);
    QCOMPARE(profiles.last(), QStringLiteral("Night"));
    // The user in the window: a key on the slider, and typing in the number box.
    slider()->setFocus();
    QTest::keyClick(slider(), Qt::Key_Right);
    QCOMPARE(volumes.last(), 4000);
    QCOMPARE(profiles.last(), QString());
    number()->selectAll();
    QTest::keyClicks(number(), QStringLiteral("60000"));
    QCOMPARE(volumes.last(), 60000);
    QCOMPARE(profiles.last(), QStringLiteral("Loud"));
    // Mute clicked: the volume stays, the listeners hear it all the same.
    const int beforeMute = heard;
    QTest::mouseClick(mute(), Qt::LeftButton, {}, QPoint(5, mute()->height() / 2));
    QVERIFY(mute()->isChecked());
    QCOMPARE(heard, beforeMute + 1);
    // Delete in the window takes the current profile away, with the volume where it was.
    box()->setItemIndex(1);
    const int beforeDelete = heard;
    child<QPushButton>("Button2")->click();
    QCOMPARE(heard, beforeDelete + 1);
    QCOMPARE(profiles.last(), QString());
    // A change that changes nothing is not heard.
    const int beforeSame = heard;
    remote->setVolume(60000);
    remote->setMuted(true);
    QCOMPARE(heard, beforeSame);
}

void TestRemote::listenersHearAPollOfAnotherProgram()
{
    TWindowRemote* remote = start();
    int heard = 0;
    remote->addChangeListener([&] { ++heard; });
    // The window's first deactivation starts the poll.
    QVERIFY(QMetaObject::invokeMethod(FWindow.get(), "AppDeactivate"));
    setServer(3000, true);
    QTRY_VERIFY_WITH_TIMEOUT(remote->volume() == 3000 && remote->muted(), 3000);
    QVERIFY(heard >= 1);
    QCOMPARE(remote->currentProfile(), QStringLiteral("Night"));
    QCOMPARE(FSound->plays, 0);
}

void TestRemote::removedListenerHearsNothing()
{
    TWindowRemote* remote = start();
    int first = 0;
    int second = 0;
    int secondId = 0;
    // The first removes the second while it runs: the second is not called after that.
    remote->addChangeListener([&] {
        ++first;
        remote->removeChangeListener(secondId);
    });
    secondId = remote->addChangeListener([&] { ++second; });
    remote->setVolume(1000);
    QCOMPARE(first, 1);
    QCOMPARE(second, 0);
    remote->setVolume(2000);
    QCOMPARE(first, 2);
    QCOMPARE(second, 0);
}

void TestRemote::hideOnCloseThenQuitStoresPosition()
{
    TWindowRemote* remote = start();
    FWindow->move(123, 145);
    const QPoint where = FWindow->pos();
    remote->setHideOnClose(true);
    QVERIFY(remote->windowShown());
    QVERIFY(!FWindow->close());
    QVERIFY(!FWindow->isVisible());
    QVERIFY(!remote->windowShown());
    // Hiding stores nothing.
    QCOMPARE(
        TIniFile(FSettingsFile).ReadInteger(QStringLiteral("Window"), QStringLiteral("Left"), -1),
        -1);
    remote->showWindow();
    QVERIFY(FWindow->isVisible());
    QVERIFY(remote->windowShown());
    remote->hideWindow();
    QVERIFY(!remote->windowShown());

    remote->quit();
    QCOMPARE(TWindowPosition(FSettingsFile).restore(), where);
}

void TestRemote::closingEndsAsBeforeWithoutHideOnClose()
{
    TWindowRemote* remote = start();
    remote->setHideOnClose(true);
    remote->setHideOnClose(false);
    FWindow->move(60, 70);
    const QPoint where = FWindow->pos();
    QVERIFY(FWindow->close());
    QCOMPARE(TWindowPosition(FSettingsFile).restore(), where);
}

QTEST_MAIN(TestRemote)
#include "tst_remote.moc"
