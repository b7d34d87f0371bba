// Polling: the window follows changes made by other programs once the application has been
// deactivated for the first time, never before. Deactivation is what the window system
// reports when the focus goes elsewhere, so this test runs on X11 (an Xvfb display of its own)
// and moves the focus to the root window.

#include "RecordingServices.h"
#include "TestDisplay.h"

#include "mixer/MixerBackends.h"
#include "mixer/pulse/PulseMapping.h"
#include "support/TestServers.h"
#include "ui/maincode.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

long pulseLevel(int level)
{
    return static_cast<long>(toPulseVolume(static_cast<uint16_t>(level)));
}

} // namespace

class TestPolling : public QObject
{
    Q_OBJECT

public:
    explicit TestPolling(TestDisplay& display) : FDisplay(display) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void noPollBeforeFirstDeactivation();
    void followsOtherProgramsAfterDeactivation();
    void unmutingElsewhereUnchecksAndWritesNothingNew();
    void laterActivationsChangeNothing();

private:
    std::unique_ptr<TfrmMain> makeWindow();
    bool activate(QWidget* window);
    bool deactivate();
    void setServer(int level, bool muted);
    long serverVolume() const;
    template <class T> T* child(const char* name) const
    {
        return FWindow->findChild<T*>(QLatin1String(name));
    }

    TestDisplay& FDisplay;
    TestSoundServer FServer;
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<TfrmMain> FWindow;
};

void TestPolling::initTestCase()
{
    if (!FServer.start())
        QFAIL(qPrintable(FServer.errorString()));
    FServer.exportToThisProcess();
}

void TestPolling::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    setServer(10000, false);
    FWindow = makeWindow();
    QVERIFY(activate(FWindow.get()));
}

void TestPolling::cleanup()
{
    FWindow.reset();
}

std::unique_ptr<TfrmMain> TestPolling::makeWindow()
{
    TMainWindowServices services;
    services.mixer = createSystemMixer();
    services.sound = std::make_unique<RecordingSound>(std::make_shared<RecordingSound::Log>());
    services.opener = std::make_unique<RecordingOpener>(std::make_shared<RecordingOpener::Log>());
    const QString file = FDir->filePath(QStringLiteral("kelvaro.ini"));
    services.settingsPath = [file] { return file; };
    auto window = std::make_unique<TfrmMain>(std::move(services));
    window->show();
    return window;
}

// The focus comes to the window from outside, as when the user clicks it. (Qt's own request
// would carry an X timestamp older than the last focus change and be ignored.)
bool TestPolling::activate(QWidget* window)
{
    if (!QTest::qWaitForWindowExposed(window, 5000))
        return false;
    if (FDisplay
            .run(QStringLiteral("xdotool"),
                 {QStringLiteral("windowfocus"), QString::number(window->winId())})
            .isNull())
        return false;
    return QTest::qWaitForWindowActive(window, 5000) &&
           QTest::qWaitFor(
               [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 5000);
}

// The focus goes to the root window, as when the user switches to another program.
bool TestPolling::deactivate()
{
    const QString root = FDisplay.rootWindow();
    if (root.isEmpty() ||
        FDisplay.run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), root}).isNull())
        return false;
    return QTest::qWaitFor(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationInactive; }, 5000);
}

void TestPolling::setServer(int level, bool muted)
{
    QVERIFY(FServer.pactlOk({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                             QString::number(pulseLevel(level))}));
    QVERIFY(FServer.pactlOk({QStringLiteral("set-sink-mute"), QStringLiteral("@DEFAULT_SINK@"),
                             muted ? QStringLiteral("1") : QStringLiteral("0")}));
}

long TestPolling::serverVolume() const
{
    const auto volumes = FServer.sinkVolumes();
    return volumes.empty() ? -1
                           : static_cast<long>(*std::max_element(volumes.begin(), volumes.end()));
}

void TestPolling::noPollBeforeFirstDeactivation()
{
    auto* timer = child<QTimer>("Timer");
    QCOMPARE(child<QSlider>("VolBar")->value(), 10000);
    setServer(20000, true);
    // Several poll periods pass; nothing is shown.
    QTest::qWait(TfrmMain::kPollIntervalMs * 5);
    QCOMPARE(child<QSlider>("VolBar")->value(), 10000);
    QCOMPARE(child<QLineEdit>("txtVol")->text(), QStringLiteral("10000"));
    QVERIFY(!child<QCheckBox>("chkMute")->isChecked());
    QCOMPARE(timer->interval(), 0);
    QVERIFY(!timer->isActive());
    // Nor was anything written back.
    QCOMPARE(serverVolume(), pulseLevel(20000));
    QVERIFY(FServer.sinkMuted());
}

void TestPolling::followsOtherProgramsAfterDeactivation()
{
    auto* timer = child<QTimer>("Timer");
    QVERIFY(deactivate());
    QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), 2000);
    QCOMPARE(timer->interval(), TfrmMain::kPollIntervalMs);

    setServer(43210, true);
    QTRY_COMPARE_WITH_TIMEOUT(child<QSlider>("VolBar")->value(), 43210, 3000);
    QCOMPARE(child<QLineEdit>("txtVol")->text(), QStringLiteral("43210"));
    QTRY_VERIFY_WITH_TIMEOUT(child<QCheckBox>("chkMute")->isChecked(), 3000);
    // What was written back is what the other program set.
    QCOMPARE(serverVolume(), pulseLevel(43210));
    QVERIFY(FServer.sinkMuted());
}

void TestPolling::unmutingElsewhereUnchecksAndWritesNothingNew()
{
    setServer(10000, true);
    QVERIFY(deactivate());
    QTRY_VERIFY_WITH_TIMEOUT(child<QCheckBox>("chkMute")->isChecked(), 3000);
    setServer(10000, false);
    QTRY_VERIFY_WITH_TIMEOUT(!child<QCheckBox>("chkMute")->isChecked(), 3000);
    QTest::qWait(TfrmMain::kPollIntervalMs * 3);
    QVERIFY(!FServer.sinkMuted());
    QCOMPARE(serverVolume(), pulseLevel(10000));
}

void TestPolling::laterActivationsChangeNothing()
{
    auto* timer = child<QTimer>("Timer");
    QVERIFY(deactivate());
    QTRY_VERIFY_WITH_TIMEOUT(timer->isActive(), 2000);
    // Back in the window: polling goes on, also while it is active.
    QVERIFY(activate(FWindow.get()));
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), TfrmMain::kPollIntervalMs);
    setServer(30000, false);
    QTRY_COMPARE_WITH_TIMEOUT(child<QSlider>("VolBar")->value(), 30000, 3000);
    QVERIFY(deactivate());
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), TfrmMain::kPollIntervalMs);
}

int main(int argc, char** argv)
{
    if (!TestDisplay::available(false)) {
        std::fprintf(stderr, "Xvfb, xdotool or xwininfo is missing\n");
        return 1;
    }
    TestDisplay display;
    if (!display.start(false)) {
        std::fprintf(stderr, "no X display: %s\n", qPrintable(display.errorString()));
        return 1;
    }
    qputenv("DISPLAY", display.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Kelvaro"));
        TestPolling test(display);
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "tst_polling.moc"
