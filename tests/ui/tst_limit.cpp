// SPDX-License-Identifier: GPL-3.0-or-later
// The hearing guard in the window, against a private sound server: the slider, its keys and
// the number box stop at the output's limit and show it; the remote control (the session
// bus's SetVolume, the panel) stops there too; a command handed to the window sets a limit that
// its model applies at once; another program's raise is brought back and shown.

#include "support/MainWindowFixture.h"
#include "support/SinkLevels.h"

#include "app/Command.h"
#include "app/CommandLine.h"
#include "app/KelvaroModel.h"
#include "app/RemoteTarget.h"
#include "settings/OutputStore.h"
#include "ui/WindowRemote.h"

#include <QLineEdit>
#include <QSlider>
#include <QTest>

namespace {

// The window starts at 10000, below the 30000 limit, so each test shows a move up to the limit
// being stopped.
constexpr int kStartLevel = 10000;
constexpr int kLimit = 30000;

} // namespace

class TestLimit : public MainWindowFixture
{
    Q_OBJECT

public:
    TestLimit() : MainWindowFixture(kStartLevel) {}

private Q_SLOTS:
    void init() override;

    void sliderStopsAtTheLimit();
    void keysStopAtTheLimit();
    void numberAboveTheLimitBecomesTheLimit();
    void remoteStopsAtTheLimit();
    void commandHandedToTheWindowLimitsAtOnce();
    void raiseByAnotherProgramShowsAtTheLimit();

private:
    QSlider* slider() const { return child<QSlider>("VolBar"); }
    QLineEdit* number() const { return child<QLineEdit>("txtVol"); }
    QString output() const { return FServer.defaultSinkName(); }
};

void TestLimit::init()
{
    MainWindowFixture::init();
    // The limit is written for the server's default output after the fixture's own init, so it is
    // in the settings file before any test makes its window.
    TOutputStore(FSettingsFile).setLimit(output(), kLimit);
}

void TestLimit::sliderStopsAtTheLimit()
{
    FWindow = makeWindow();
    // 50000 is above the limit: the slider, the number box and the server all end at 30000.
    slider()->setValue(50000);
    QCOMPARE(slider()->value(), kLimit);
    QCOMPARE(number()->text(), QString::number(kLimit));
    QCOMPARE(serverVolume(), pulseLevel(kLimit));
    // Below it, as always.
    slider()->setValue(20000);
    QCOMPARE(slider()->value(), 20000);
    QCOMPARE(serverVolume(), pulseLevel(20000));
}

void TestLimit::keysStopAtTheLimit()
{
    FWindow = makeWindow();
    slider()->setFocus(Qt::OtherFocusReason);
    QWidget* none = nullptr;
    // End stops at 30000 instead of 65535, PageUp there stays put, and PageDown goes down one page
    // step: 30000 - 3000 = 27000.
    QTest::keyClick(none, Qt::Key_End);
    QCOMPARE(slider()->value(), kLimit);
    QCOMPARE(serverVolume(), pulseLevel(kLimit));
    QTest::keyClick(none, Qt::Key_PageUp);
    QCOMPARE(slider()->value(), kLimit);
    QTest::keyClick(none, Qt::Key_PageDown);
    QCOMPARE(slider()->value(), kLimit - slider()->pageStep());
    QCOMPARE(serverVolume(), pulseLevel(kLimit - slider()->pageStep()));
}

void TestLimit::numberAboveTheLimitBecomesTheLimit()
{
    FWindow = makeWindow();
    number()->setFocus(Qt::OtherFocusReason);
    number()->selectAll();
    QWidget* none = nullptr;
    // Typing 60000 over the selection leaves 30000 in the box, since the last digit takes the
    // value above the limit.
    QTest::keyClicks(none, QStringLiteral("60000"));
    QCOMPARE(number()->text(), QString::number(kLimit));
    QCOMPARE(slider()->value(), kLimit);
    QCOMPARE(serverVolume(), pulseLevel(kLimit));
}

void TestLimit::remoteStopsAtTheLimit()
{
    FWindow = makeWindow();
    auto* remote = new TWindowRemote(*FWindow);
    // The remote's 65535 comes back as 30000, and the one output it lists reports the limit.
    remote->setVolume(65535);
    QCOMPARE(remote->volume(), kLimit);
    QCOMPARE(slider()->value(), kLimit);
    QCOMPARE(serverVolume(), pulseLevel(kLimit));
    QCOMPARE(remote->currentOutput(), output());
    const QList<TOutputEntry> outputs = remote->outputs();
    QCOMPARE(outputs.size(), 1);
    QCOMPARE(outputs[0].name, output());
    QCOMPARE(outputs[0].limit, std::optional<int>(kLimit));
}

void TestLimit::commandHandedToTheWindowLimitsAtOnce()
{
    FWindow = makeWindow();
    // 25000 is under the stored limit of 30000 but over the 20000 that the command sets.
    slider()->setValue(25000);
    QCOMPARE(serverVolume(), pulseLevel(25000));
    auto* remote = new TWindowRemote(*FWindow);
    TRemoteTarget target(*remote);
    // As the session bus's RunCommand runs a command line on the window's model.
    const TCommandLine::Result parsed = TCommandLine::parse(
        {QStringLiteral("kelvaro"), QStringLiteral("--limit"), QStringLiteral("20000")});
    QCOMPARE(parsed.status, TCommandLine::Status::Ok);
    QString out;
    QString error;
    // The command must return 0, and the limit takes effect at once: the slider and the server are
    // pulled down to 20000 without a new window.
    QCOMPARE(TCommand(parsed.options).run(target, out, error), 0);
    QCOMPARE(slider()->value(), 20000);
    QCOMPARE(serverVolume(), pulseLevel(20000));
    slider()->setValue(25000);
    // The new limit holds for later moves and is stored for the output.
    QCOMPARE(slider()->value(), 20000);
    QCOMPARE(TOutputStore(FSettingsFile).limit(output()), std::optional<uint16_t>(20000));
}

void TestLimit::raiseByAnotherProgramShowsAtTheLimit()
{
    FWindow = makeWindow();
    // After follow(), another program's raise to 60000 is pulled back to the limit on the server,
    // and the window shows 30000. Both are awaited because the change arrives through the server.
    FWindow->model().follow();
    setServer(60000);
    QTRY_COMPARE_WITH_TIMEOUT(serverVolume(), pulseLevel(kLimit), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(slider()->value(), kLimit, 5000);
    QCOMPARE(number()->text(), QString::number(kLimit));
}

QTEST_MAIN(TestLimit)
#include "tst_limit.moc"
