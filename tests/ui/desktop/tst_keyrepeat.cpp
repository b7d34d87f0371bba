// SPDX-License-Identifier: GPL-3.0-or-later
// A key held on the slider, on a real X server: the server's auto-repeat must not end the
// adjustment early. Without detectable auto-repeat, X sends a release and a press for every
// repeat; under load the two reach the program apart, and the release is taken for the key
// being let go (a feedback sound while the key is still held). This runs on an Xvfb display
// of its own and holds the key with xdotool, as a user would.

#include "support/DisplayMain.h"
#include "support/TestDisplay.h"

#include "ui/VolumeSlider.h"
#include "ui/desktop/KeyRepeat.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Counts the key releases that reach a widget, auto-repeated ones included.
class ReleaseCounter : public QObject
{
public:
    int releases = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease)
            ++releases;
        return false;
    }
};

} // namespace

class TestKeyRepeat : public QObject
{
    Q_OBJECT

public:
    explicit TestKeyRepeat(TestDisplay& display) : FDisplay(display) {}

private Q_SLOTS:
    void initTestCase();
    void heldKeyEndsTheAdjustmentOnceAtTheRelease();

private:
    bool xdotool(const QStringList& args) const
    {
        return !FDisplay.run(QStringLiteral("xdotool"), args).isNull();
    }

    TestDisplay& FDisplay;
};

void TestKeyRepeat::initTestCase()
{
    useDetectableKeyRepeat();
}

void TestKeyRepeat::heldKeyEndsTheAdjustmentOnceAtTheRelease()
{
    TVolumeSlider slider;
    slider.setRange(0, 65535);
    slider.setSingleStep(1000);
    slider.setFixedSize(373, 29);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider, 5000));
    QVERIFY(xdotool({QStringLiteral("windowfocus"), QString::number(slider.winId())}));
    QVERIFY(QTest::qWaitForWindowActive(&slider, 5000));

    ReleaseCounter counter;
    slider.installEventFilter(&counter);
    QSignalSpy ends(&slider, &TVolumeSlider::endTrack);

    // Several holds, each long enough for the server to repeat the key many times.
    for (int hold = 1; hold <= 4; ++hold) {
        slider.setValue(0);
        counter.releases = 0;
        ends.clear();
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("Right")}));
        QTest::qWait(1300);
        const int valueWhileHeld = slider.value();
        const int releasesWhileHeld = counter.releases;
        const int endsWhileHeld = int(ends.count());
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("Right")}));
        QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, 3000);
        QTest::qWait(200);

        const QByteArray what = "hold " + QByteArray::number(hold);
        // The key did repeat: the slider moved more than one step.
        QVERIFY2(valueWhileHeld > 2000, what.constData());
        QVERIFY2(releasesWhileHeld == 0,
                 what + ": " + QByteArray::number(releasesWhileHeld) + " releases while held");
        QVERIFY2(endsWhileHeld == 0, what.constData());
        QCOMPARE(ends.count(), 1);
        QCOMPARE(counter.releases, 1);
    }
}

int main(int argc, char** argv)
{
    return execOnTestDisplay(
        argc, argv, [](TestDisplay& display) { return std::make_unique<TestKeyRepeat>(display); });
}

#include "tst_keyrepeat.moc"
