// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/VolumeControl.h"
#include "support/FakeMixer.h"

#include <QtTest>

// The component's rules where only a fake mixer can produce the case.
class TestVolumeControlFake : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeMixer::State> state;

    // Each call builds a new component over a new FakeMixer that shares the current state, so a
    // test can set fields before construction or change them afterwards to alter what later calls
    // see.
    std::unique_ptr<TVolumeControl> make()
    {
        return std::make_unique<TVolumeControl>(nullptr, std::make_unique<FakeMixer>(state));
    }

private Q_SLOTS:
    // A fresh state before every test function, so counters such as lookups and closed start over
    // and no test sees another's writes.
    void init() { state = std::make_shared<FakeMixer::State>(); }

    // The rows show mute is read as true only for a detail of exactly 1: 2 (bit 0 clear) and all
    // bits (bit 0 set) both read as unmuted.
    void muteDetail_data()
    {
        QTest::addColumn<uint32_t>("detail");
        QTest::addColumn<bool>("muted");
        QTest::newRow("0") << 0u << false;
        QTest::newRow("1") << 1u << true;
        QTest::newRow("2") << 2u << false;
        QTest::newRow("all bits") << 0xFFFFFFFFu << false;
    }

    void muteDetail()
    {
        QFETCH(uint32_t, detail);
        QFETCH(bool, muted);
        state->muteDetail = detail;
        auto vc = make();
        QCOMPARE(vc->Mute(), muted);
    }

    void volumeKeepsLow16Bits()
    {
        // The detail carries bits above 16; the read drops them and gives 0xF00D, not a clamp to
        // 65535.
        state->volumeDetail = 0x0001F00Du;
        auto vc = make();
        QCOMPARE(vc->Volume(), uint16_t(0xF00D));
    }

    void readAsksTheMixerNotTheCache()
    {
        auto vc = make();
        vc->SetVolume(65535);
        // The write reaches the mixer unchanged, as 65535.
        QCOMPARE(state->volumeDetail, 65535u);
        state->volumeDetail = 1234; // the mixer answers otherwise, as a device that clamps would
        QCOMPARE(vc->Volume(), uint16_t(1234));
        vc->SetMute(true);
        state->muteDetail = 0;
        QCOMPARE(vc->Mute(), false);
    }

    void writesSendOneAndZero()
    {
        auto vc = make();
        vc->SetMute(true);
        QCOMPARE(state->muteDetail, 1u);
        vc->SetMute(false);
        QCOMPARE(state->muteDetail, 0u);
    }

    // A mixer that will not open reads as volume 0 and unmuted, whatever it stores, and writes to
    // it raise no error.
    void deviceThatCannotBeOpened()
    {
        state->opens = false;
        state->volumeDetail = 5000;
        state->muteDetail = 1;
        auto vc = make();
        QCOMPARE(vc->Volume(), uint16_t(0));
        QCOMPARE(vc->Mute(), false);
        vc->SetVolume(100); // accepted silently
        vc->SetMute(true);
        QCOMPARE(vc->Volume(), uint16_t(0));
    }

    void readNeverAnswered()
    {
        state->volumeDetail = 5000;
        state->muteDetail = 1;
        auto vc = make();
        QCOMPARE(vc->Volume(), uint16_t(5000));
        // Once the mixer stops answering, the earlier 5000 is not kept: volume reads 0 and mute
        // false.
        state->answers = false;
        QCOMPARE(vc->Volume(), uint16_t(0));
        QCOMPARE(vc->Mute(), false);
    }

    void destroyWithoutNotificationWindowStillCloses()
    {
        // Without a notification channel, destruction must still close the mixer exactly once,
        // checked after the scope ends.
        state->notifies = false;
        {
            auto vc = make();
            // No receiver: a change the mixer reports reaches no handler.
            int calls = 0;
            vc->setOnControlChange([&](QObject*) { ++calls; });
            FakeMixer::change(*state);
            QCoreApplication::processEvents();
            QCOMPARE(calls, 0);
            QCOMPARE(state->closed, 0);
        }
        QCOMPARE(state->closed, 1);
    }

    void destroyWithNotificationWindowCloses()
    {
        {
            auto vc = make();
            int calls = 0;
            vc->setOnControlChange([&](QObject*) { ++calls; });
            FakeMixer::change(*state);
            // Polled, since the report arrives only once the event loop runs.
            QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 2000);
        }
        QCOMPARE(state->closed, 1);
        QVERIFY(!state->onChange); // nothing can call into a destroyed component
    }

    void changeUnassignedDoesNothing()
    {
        auto vc = make();
        // No handler is set at construction.
        QVERIFY(!vc->OnControlChange());
        FakeMixer::change(*state);
        QCoreApplication::processEvents();
        // Assigning later sees only later notifications, not the one already handled.
        int calls = 0;
        vc->setOnControlChange([&](QObject*) { ++calls; });
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }

    void changeAssignedCallsOncePerNotification()
    {
        auto vc = make();
        int calls = 0;
        QObject* sender = nullptr;
        vc->setOnControlChange([&](QObject* s) {
            ++calls;
            sender = s;
        });
        FakeMixer::change(*state);
        FakeMixer::change(*state);
        // Delivered from the event loop, never inside the mixer call that reported it.
        QCOMPARE(calls, 0);
        // Two reports give two calls, none merged.
        QTRY_COMPARE_WITH_TIMEOUT(calls, 2, 2000);
        // The handler receives the component itself as its argument.
        QCOMPARE(sender, vc.get());
    }

    void pendingNotificationDiesWithComponent()
    {
        int calls = 0;
        {
            auto vc = make();
            vc->setOnControlChange([&](QObject*) { ++calls; });
            // The report is queued here, and the component is destroyed before the event loop
            // could deliver it.
            FakeMixer::change(*state);
        }
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }

    void controlLookedUpBeforeEveryOperation()
    {
        auto vc = make();
        // Every operation looks the control up anew: 2 at construction plus one for each of the
        // four calls gives 6; reads are 2 plus Volume and Mute, 4; writes are the two setters.
        QCOMPARE(state->lookups, 2); // construction reads volume and mute
        vc->Volume();
        vc->Mute();
        vc->SetVolume(3);
        vc->SetMute(true);
        QCOMPARE(state->lookups, 6);
        QCOMPARE(state->reads, 4);
        QCOMPARE(state->writes, 2);
    }
};

// Runs without a GUI but with an event loop, which the queued change reports need.
QTEST_GUILESS_MAIN(TestVolumeControlFake)
#include "tst_volumecontrol_fake.moc"
