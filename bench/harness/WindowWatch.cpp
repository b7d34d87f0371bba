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

#include <csignal>
#include <poll.h>

using namespace Qt::StringLiterals;

namespace {

// The bound on each wait for a map; waitForWindow also quotes it in its reason.
constexpr int kMapTimeoutMs = 20000;
// The title otherWindow gives its own window, and by which waitForMap then finds it.
constexpr char kOtherTitle[] = "kelvaro-bench-other";

// A window that goes while it is looked at is not an error of the bench.
int ignoreErrors(Display*, XErrorEvent*)
{
    // Returning 0 lets the bench go on: calls on a vanished window just fail, and findWindow sees
    // empty data or no children.
    return 0;
}

struct XFreeDeleter
{
    void operator()(void* p) const { XFree(p); }
};
// Frees what Xlib allocated (property data, XQueryTree's children) on every return path.
template <typename T> using XPtr = std::unique_ptr<T, XFreeDeleter>;

QString windowId(unsigned long w)
{
    // E.g. window 0x1a00003 gives "0x1a00003": lower-case hex, unpadded.
    return u"0x%1"_s.arg(w, 0, 16);
}

} // namespace

void EndProcess::operator()(QProcess* process) const
{
    endTestProcess(process);
    delete process;
}

bool Running::alive() const
{
    // waitForFinished(0) checks without blocking and lets QProcess notice an exit; a null process
    // is not alive.
    return process && !process->waitForFinished(0) && process->state() == QProcess::Running;
}

void Running::end()
{
    // A window of another process (strace's tracee) goes first, by its pid: strace ends with it.
    if (windowPid > 0 && windowPid != pid) {
        ::kill(pid_t(windowPid), SIGCONT);
        ::kill(pid_t(windowPid), SIGTERM);
        // The started process (strace) gets 4 s to end after its tracee; only then is the tracee
        // killed outright.
        if (process && !process->waitForFinished(4000))
            ::kill(pid_t(windowPid), SIGKILL);
        // Cleared so the destructor's second end() signals nobody.
        windowPid = 0;
    }
    process.reset();
}

// A window mapped: 0 when none came; its _NET_WM_PID, -1 when it names none.
struct WindowWatch::Mapped
{
    unsigned long window = 0;
    long pid = -1;
    // ms is monotonic, compared with t0 in waitForWindow; epochMs is the wall clock.
    double ms = 0, epochMs = 0;
};

WindowWatch::WindowWatch(const QString& display)
    : FDisplay(XOpenDisplay(qPrintable(display)), XCloseDisplay)
{
    if (!FDisplay)
        return;
    // Process-wide: it replaces Xlib's default handler, which exits the program.
    XSetErrorHandler(ignoreErrors);
    FPidAtom = XInternAtom(FDisplay.get(), "_NET_WM_PID", False);
    FNameAtom = XInternAtom(FDisplay.get(), "_NET_WM_NAME", False);
}

QByteArray WindowWatch::property(unsigned long w, unsigned long atom) const
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(FDisplay.get(), w, atom, 0, 256, False, AnyPropertyType,
                                          &type, &format, &n, &after, &data);
    const XPtr<unsigned char> owned(data);
    // Xlib hands 32-bit items over as longs.
    const qsizetype size = format == 32 ? qsizetype(n * sizeof(long)) : qsizetype(n * format / 8);
    // A failed or absent property gives an empty array, which equals no title and has no pid's
    // size.
    return status == Success && data ? QByteArray(reinterpret_cast<const char*>(data), size)
                                     : QByteArray();
}

// The window under w (w included, depth levels down: the window manager's frame, then the
// client) that has a pid, or the title when one is asked for; its pid, -1 for none, in *pid.
unsigned long WindowWatch::findWindow(unsigned long w, const QByteArray& title, int depth,
                                      long* pid) const
{
    // *pid is set before the test, so it holds the returned window's own value; a later child
    // overwrites it.
    const QByteArray pidData = property(w, FPidAtom);
    *pid = pidData.size() == sizeof(long) ? *reinterpret_cast<const long*>(pidData.data()) : -1;
    // Without a title any window with a pid matches; with one, WM_NAME or _NET_WM_NAME must equal
    // it byte for byte.
    if (title.isEmpty() ? *pid >= 0
                        : property(w, XA_WM_NAME) == title || property(w, FNameAtom) == title)
        return w;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    // depth 3 from waitForMap covers the top-level window, a frame's children and theirs.
    const bool listed = depth > 0 && XQueryTree(FDisplay.get(), w, &root, &parent, &kids, &n);
    const XPtr<Window> owned(kids);
    for (unsigned int i = 0; listed && i < n; ++i)
        if (const unsigned long found = findWindow(kids[i], title, depth - 1, pid))
            return found;
    return None;
}

void WindowWatch::watchMaps(bool on)
{
    XSelectInput(FDisplay.get(), DefaultRootWindow(FDisplay.get()),
                 on ? SubstructureNotifyMask : NoEventMask);
    // True discards queued events, so maps from before watching started are not taken.
    XSync(FDisplay.get(), True);
}

WindowWatch::Mapped WindowWatch::waitForMap(const QByteArray& title, qint64 pid,
                                            const std::function<bool()>& running)
{
    Display* display = FDisplay.get();
    const QDeadlineTimer deadline(kMapTimeoutMs);
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        // Queued events are handled before any sleep; the poll below waits at most 20 ms so
        // running() and the deadline are checked.
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            // Only maps of root's children are top-level; override-redirect windows bypass the
            // window manager.
            if (e.type != MapNotify || e.xmap.event != DefaultRootWindow(display) ||
                e.xmap.override_redirect)
                continue;
            Mapped m{e.xmap.window, -1, monotonicMs(), epochMs()};
            const unsigned long w = findWindow(e.xmap.window, title, 3, &m.pid);
            if (!title.isEmpty() && w == None)
                continue;
            // Another program's window; one that names no pid is taken (nothing else starts).
            if (w != None && m.pid >= 0 && pid && m.pid != pid)
                continue;
            // With no title and no pid found, the mapped top-level window itself is returned with
            // pid -1.
            if (w != None)
                m.window = w;
            return m;
        }
        // Events are drained first, so a map already queued wins over a process that has just
        // ended.
        if (!running() || deadline.hasExpired())
            return {};
        ::poll(&fd, 1, 20);
    }
}

bool WindowWatch::waitForWindow(Running& r, const QString& title, bool anyPid, double t0,
                                QString& why)
{
    const Mapped m = waitForMap(title.toUtf8(), anyPid ? 0 : r.pid, [&] { return r.alive(); });
    if (!m.window) {
        // alive() is asked again to tell a timeout from an early exit.
        why = r.alive() ? u"no window within %1 ms"_s.arg(kMapTimeoutMs)
                        : u"it ended before it mapped one"_s;
        return false;
    }
    r.cpuMs = double(cpuOf(r.pid).ns) / 1e6;
    r.mapMs = m.ms - t0;
    r.mapEpochMs = m.epochMs;
    r.window = windowId(m.window);
    // A window naming no pid is counted as the started process's, so end() signals no other pid.
    r.windowPid = m.pid > 0 ? m.pid : r.pid;
    return true;
}

QString WindowWatch::otherWindow()
{
    Display* display = FDisplay.get();
    // Watching starts before the map so its MapNotify cannot be missed.
    watchMaps(true);
    const int s = DefaultScreen(display);
    const Window w = XCreateSimpleWindow(display, RootWindow(display, s), 600, 400, 80, 40, 0,
                                         BlackPixel(display, s), WhitePixel(display, s));
    XStoreName(display, w, kOtherTitle);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display, w, &hints);
    XMapWindow(display, w);
    const Mapped m = waitForMap(kOtherTitle, 0, [] { return true; });
    watchMaps(false);
    // Empty when the map was not seen within kMapTimeoutMs.
    return m.window ? windowId(m.window) : QString();
}

void WindowWatch::key(const char* keysym, bool down)
{
    Display* display = FDisplay.get();
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(keysym)),
                      down ? True : False, CurrentTime);
    // The fake event goes out now, so the caller's time stamp matches it.
    XFlush(display);
}
