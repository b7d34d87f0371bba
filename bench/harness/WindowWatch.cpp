// SPDX-License-Identifier: GPL-3.0-or-later

#include "WindowWatch.h"

#include "Runner.h"

#include "support/TestProcess.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <csignal>
#include <poll.h>

namespace {

constexpr int kMapTimeoutMs = 20000;

// A window that goes while it is looked at is not an error of the bench.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

Running::Running() = default;

Running::~Running()
{
    end();
}

bool Running::alive() const
{
    return process && !process->waitForFinished(0) && process->state() == QProcess::Running;
}

void Running::end()
{
    // A window of another process (strace's tracee) goes first, by its pid.
    if (windowPid > 0 && windowPid != pid) {
        ::kill(pid_t(windowPid), SIGCONT);
        ::kill(pid_t(windowPid), SIGTERM);
        QDeadlineTimer deadline(4000);
        while (::kill(pid_t(windowPid), 0) == 0 && !deadline.hasExpired())
            sleepMs(10);
        ::kill(pid_t(windowPid), SIGKILL);
        windowPid = 0;
    }
    if (process)
        endTestProcess(process.get());
    process.reset();
}

WindowWatch::WindowWatch(const QString& display) : FDisplay(XOpenDisplay(qPrintable(display)))
{
    if (!FDisplay)
        return;
    XSetErrorHandler(ignoreErrors);
    FPidAtom = XInternAtom(FDisplay, "_NET_WM_PID", False);
    FNameAtom = XInternAtom(FDisplay, "_NET_WM_NAME", False);
}

WindowWatch::~WindowWatch()
{
    if (FDisplay)
        XCloseDisplay(FDisplay);
}

long WindowWatch::windowPid(unsigned long w) const
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(FDisplay, w, FPidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n,
                           &after, &data) == Success &&
        data && n == 1 && format == 32)
        pid = long(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

QString WindowWatch::windowTitle(unsigned long w) const
{
    for (const Atom name : {Atom(XA_WM_NAME), Atom(FNameAtom)}) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        QString title;
        if (XGetWindowProperty(FDisplay, w, name, 0, 256, False, AnyPropertyType, &type, &format,
                               &n, &after, &data) == Success &&
            data && format == 8)
            title = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(n));
        if (data)
            XFree(data);
        if (!title.isEmpty())
            return title;
    }
    return {};
}

// The window under w (w included, depth levels down: the window manager's frame, then the
// client) that has a pid, or the title when one is asked for.
unsigned long WindowWatch::findWindow(unsigned long w, const QString& title, int depth,
                                      long* pid) const
{
    if (title.isEmpty() ? (*pid = windowPid(w)) >= 0 : windowTitle(w) == title) {
        if (!title.isEmpty())
            *pid = windowPid(w);
        return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    unsigned long found = None;
    if (depth > 0 && XQueryTree(FDisplay, w, &root, &parent, &kids, &n))
        for (unsigned int i = 0; i < n && found == None; ++i)
            found = findWindow(kids[i], title, depth - 1, pid);
    if (kids)
        XFree(kids);
    return found;
}

std::unique_ptr<Running> WindowWatch::start(const Program& p, const QProcessEnvironment& env,
                                            const QString& logFile, bool anyPid, QString& why)
{
    const Window root = DefaultRootWindow(FDisplay);
    XSelectInput(FDisplay, root, SubstructureNotifyMask);
    XSync(FDisplay, True);
    auto r = std::make_unique<Running>();
    const double t0 = monotonicMs();
    r->process.reset(startTestProcess(p.path, p.args, env, logFile, why));
    if (!r->process) {
        XSelectInput(FDisplay, root, NoEventMask);
        return nullptr;
    }
    r->pid = r->process->processId();
    const QDeadlineTimer deadline(kMapTimeoutMs);
    pollfd fd{ConnectionNumber(FDisplay), POLLIN, 0};
    while (r->window.isEmpty()) {
        while (r->window.isEmpty() && XPending(FDisplay)) {
            XEvent e;
            XNextEvent(FDisplay, &e);
            if (e.type != MapNotify || e.xmap.event != root || e.xmap.override_redirect)
                continue;
            const double at = monotonicMs(), atEpoch = epochMs();
            long pid = -1;
            const unsigned long w = findWindow(e.xmap.window, p.title, 3, &pid);
            if (!p.title.isEmpty() && w == None)
                continue;
            // Another program's window; one that names no pid is taken (nothing else starts).
            if (w != None && pid >= 0 && pid != r->pid && !anyPid)
                continue;
            r->mapMs = at - t0;
            r->mapEpochMs = atEpoch;
            r->window = QStringLiteral("0x%1").arg(w != None ? w : e.xmap.window, 0, 16);
            r->windowPid = pid > 0 ? pid : r->pid;
        }
        if (!r->window.isEmpty())
            break;
        if (!r->alive()) {
            why = p.label + QStringLiteral(" ended before it mapped a window");
            r.reset();
            break;
        }
        if (deadline.hasExpired()) {
            why = p.label + QStringLiteral(": no window within %1 ms").arg(kMapTimeoutMs);
            r.reset();
            break;
        }
        ::poll(&fd, 1, 20);
    }
    if (r)
        r->cpuMs = double(cpuOf(r->pid).ns) / 1e6;
    // Nothing more to watch: no events may pile up while the program runs on.
    XSelectInput(FDisplay, root, NoEventMask);
    XSync(FDisplay, True);
    return r;
}

QString WindowWatch::otherWindow()
{
    const int s = DefaultScreen(FDisplay);
    const Window w = XCreateSimpleWindow(FDisplay, RootWindow(FDisplay, s), 600, 400, 80, 40, 0,
                                         BlackPixel(FDisplay, s), WhitePixel(FDisplay, s));
    XStoreName(FDisplay, w, "kelvaro-bench-other");
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(FDisplay, w, &hints);
    XSelectInput(FDisplay, w, StructureNotifyMask);
    XMapWindow(FDisplay, w);
    const QDeadlineTimer deadline(10000);
    XEvent e;
    bool mapped = false;
    while (!mapped && !deadline.hasExpired()) {
        if (XCheckTypedWindowEvent(FDisplay, w, MapNotify, &e))
            mapped = true;
        else
            sleepMs(10);
    }
    XSelectInput(FDisplay, w, NoEventMask);
    XSync(FDisplay, True);
    return mapped ? QStringLiteral("0x%1").arg(w, 0, 16) : QString();
}

void WindowWatch::key(const char* keysym, bool down)
{
    const KeyCode code = XKeysymToKeycode(FDisplay, XStringToKeysym(keysym));
    XTestFakeKeyEvent(FDisplay, code, down ? True : False, CurrentTime);
    XFlush(FDisplay);
}
