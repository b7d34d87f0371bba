// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <memory>

class TBusProxy;

// A command handed to the running Kelvaro window: the one owning org.kelvaro.kelvaro on the
// user's session bus, through the interface's generated client. The window runs it on its
// model, so it shows the change at once and is the only writer of the settings file.
//
// The call carries a deadline that the window checks before it changes anything: a window
// that does not answer in time (stopped, or busy) refuses the command when it gets to it, so a
// command reported as failed is never carried out later.
class TWindowTarget
{
public:
    // How long a command waits for the window's answer, and how long before that the window
    // must have started it: the margin is the time a started command may take.
    static constexpr int kTimeoutMs = 2000;
    static constexpr int kStartWithinMs = 1000;

    // The running window; none when there is no session bus or no window owns the name, which
    // is no error, or when the bus is there and failed (it did not answer within the bound),
    // with error set to one line.
    static std::unique_ptr<TWindowTarget> find(QString* error);
    ~TWindowTarget();

    // Hands the command (the arguments without the program's name) to the window: its exit
    // status, what it printed and its error's one line.
    int run(const QStringList& arguments, QString& output, QString& error);

    // Whether the window was found gone (it ended after find()): nothing has changed, and the
    // command can be done without it.
    bool gone() const { return FGone; }

private:
    explicit TWindowTarget(const QDBusConnection& bus);

    QDBusConnection FBus;
    std::unique_ptr<TBusProxy> FWindow;
    bool FGone = false;
};
