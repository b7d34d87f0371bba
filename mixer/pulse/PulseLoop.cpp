// SPDX-License-Identifier: GPL-3.0-or-later

#include "mixer/pulse/PulseLoop.h"

#include "mixer/pulse/PulseLibrary.h"

#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>

void TPulseLoop::MainloopDeleter::operator()(pa_mainloop* m) const
{
    pa->mainloopFree(m);
}

TPulseLoop::TPulseLoop(const TPulseLibrary* pa, std::function<void()> afterPump)
    : FPa(pa), FAfterPump(std::move(afterPump)),
      FLoop(pa ? pa->mainloopNew() : nullptr, MainloopDeleter{pa}),
      FLoopTimer(std::make_unique<QTimer>())
{
    if (FLoop)
        FPa->mainloopSetPollFunc(FLoop.get(), &TPulseLoop::pollFunc, this);
    FLoopTimer->setSingleShot(true);
    QObject::connect(FLoopTimer.get(), &QTimer::timeout, [this] { pumpFromQt(); });
}

TPulseLoop::~TPulseLoop() = default;

pa_mainloop_api* TPulseLoop::api() const
{
    return FLoop ? FPa->mainloopGetApi(FLoop.get()) : nullptr;
}

void TPulseLoop::iterate(int timeoutMs)
{
    if (FInPump || !FLoop)
        return;
    FInPump = true;
    // In the idle pump the poll function learns what libpulse waits for but does not block.
    // libpulse skips the poll while deferred work is pending, so the idle pump goes on until
    // a poll has shown what to watch (bounded, should work keep being deferred).
    FIdlePump = timeoutMs == 0;
    for (int pass = 0; pass < 16; ++pass) {
        FPolledThisPass = false;
        if (FPa->mainloopPrepare(FLoop.get(), FIdlePump ? -1 : timeoutMs * 1000) < 0 ||
            FPa->mainloopPoll(FLoop.get()) < 0)
            break;
        FPa->mainloopDispatch(FLoop.get());
        if (!FIdlePump || FPolledThisPass)
            break;
    }
    FInPump = false;
}

bool TPulseLoop::dispatchArrived()
{
    if (FInPump || !FLoop)
        return false;
    FInPump = true;
    FIdlePump = true;
    bool drained = false;
    // Enough for a burst of a few hundred packets; each pass costs a poll that does not wait.
    for (int pass = 0; pass < 512; ++pass) {
        FPolledThisPass = false;
        if (FPa->mainloopPrepare(FLoop.get(), -1) < 0 || FPa->mainloopPoll(FLoop.get()) < 0)
            break;
        // Nothing dispatched after a poll: nothing ready on the socket, no deferred work.
        if (FPa->mainloopDispatch(FLoop.get()) <= 0 && FPolledThisPass) {
            drained = true;
            break;
        }
    }
    FInPump = false;
    return drained;
}

int TPulseLoop::pollFunc(pollfd* fds, unsigned long nfds, int timeout, void* self)
{
    auto* l = static_cast<TPulseLoop*>(self);
    l->FPolled.clear();
    for (unsigned long i = 0; i < nfds; ++i)
        l->FPolled[fds[i].fd] |= fds[i].events;
    l->FPolledTimeout = timeout;
    l->FPolledThisPass = true;
    return ::poll(fds, nfds, l->FIdlePump ? 0 : timeout);
}

void TPulseLoop::pumpFromQt()
{
    iterate(0);
    if (FAfterPump)
        FAfterPump();
    watchDescriptors();
}

void TPulseLoop::setWatching(bool watching)
{
    FWatching = watching;
    if (!watching) {
        FLoopTimer->stop();
        forgetDescriptors();
    }
}

void TPulseLoop::forgetConnection()
{
    FPolled.clear();
    forgetDescriptors();
}

void TPulseLoop::retire(Watched& w)
{
    // Never deleted inside their own signal: the pass may have been started by one of them.
    for (QSocketNotifier* n : {w.read.release(), w.write.release()})
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
}

void TPulseLoop::forgetDescriptors()
{
    for (auto& [fd, w] : FWatched)
        retire(w);
    FWatched.clear();
}

void TPulseLoop::watchDescriptors()
{
    if (FInPump)
        return;
    if (!FWatching) {
        forgetDescriptors();
        return;
    }
    for (auto it = FWatched.begin(); it != FWatched.end();) {
        if (FPolled.count(it->first)) {
            ++it;
            continue;
        }
        retire(it->second);
        it = FWatched.erase(it);
    }
    for (const auto& [fd, events] : FPolled) {
        Watched& w = FWatched[fd];
        if (!w.read) {
            w.read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(w.read.get(), &QSocketNotifier::activated, [this] { pumpFromQt(); });
            w.write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
            QObject::connect(w.write.get(), &QSocketNotifier::activated, [this] { pumpFromQt(); });
        }
        w.read->setEnabled(events & (POLLIN | POLLPRI));
        w.write->setEnabled(events & POLLOUT);
    }
    if (FPolledTimeout >= 0)
        FLoopTimer->start(FPolledTimeout);
    else
        FLoopTimer->stop();
}
