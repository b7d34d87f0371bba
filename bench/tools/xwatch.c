// SPDX-License-Identifier: GPL-3.0-or-later

/* Starts a program and times it from exec to its first top-level window being mapped, as the
 * X server reports it (MapNotify on the root window; under a window manager that is the frame
 * holding the program's window). Prints, one "key=value" a line:
 *   pid=…        the program's process id
 *   map_ms=…     exec to MapNotify
 *   cpu_ms=…     the CPU time the program had used by then (all its threads)
 *   window=0x…   the program's own top-level window (its _NET_WM_PID is the pid), for xdotool
 *   rss_kb=… pss_kb=…  from /proc/PID/smaps_rollup, --settle MS after the map
 *   map_epoch_ms=…  the map on CLOCK_REALTIME, the clock strace -ttt prints
 *   lib=…        with --libs: every shared object the window's process has mapped at the map
 *   rss_kb=… pss_kb=…  from /proc/PID/smaps_rollup, --settle MS after the map
 *   ready        with --keep: the program goes on running until this tool's standard input
 *                closes or it gets SIGTERM; then the program is ended by its pid.
 * --title TEXT takes only a window of that title (WM_NAME or _NET_WM_NAME): a program whose
 * first window is not its main one, or that runs under another (strace) when --any-pid is given
 * too: then the window's _NET_WM_PID need not be the started process.
 * Usage: kelvaro_bench_xwatch [--settle MS] [--timeout MS] [--keep] [--log FILE] [--title TEXT]
 *        [--any-pid] [--libs] -- PROGRAM ARGS…
 */
#define _GNU_SOURCE
#include "tool.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t child = -1;
/* With --any-pid, the process that owns the window when it is not the started one (a program
 * that strace started): it is ended by its pid first, since strace ended by a signal would leave
 * it running. xwatch is the subreaper of what it started, so that it can reap it too. */
static pid_t window_owner = -1;

static int ignore_errors(Display* d, XErrorEvent* e)
{
    (void)d;
    (void)e;
    return 0; /* a window may go away while we look at it */
}

static long window_pid(Display* d, Window w, Atom net_wm_pid)
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = NULL;
    long pid = -1;
    if (XGetWindowProperty(d, w, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data && n == 1 && format == 32)
        pid = (long)*(unsigned long*)data;
    if (data)
        XFree(data);
    return pid;
}

/* The window under w (w included, at most depth levels down) that carries a _NET_WM_PID; its pid
 * goes to *pid. None when no window there names a pid. */
static Window find_pid_window(Display* d, Window w, Atom net_wm_pid, int depth, long* pid)
{
    long p = window_pid(d, w, net_wm_pid);
    if (p >= 0) {
        *pid = p;
        return w;
    }
    if (depth == 0)
        return None;
    Window root, parent, *kids = NULL;
    unsigned int n = 0;
    Window found = None;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned int i = 0; i < n && found == None; ++i)
            found = find_pid_window(d, kids[i], net_wm_pid, depth - 1, pid);
        if (kids)
            XFree(kids);
    }
    return found;
}

/* The window's title, WM_NAME or else _NET_WM_NAME (UTF-8); 0 when it has neither or it does not
 * fit. */
static int window_title(Display* d, Window w, char* out, size_t size)
{
    const Atom names[2] = {XA_WM_NAME, XInternAtom(d, "_NET_WM_NAME", False)};
    for (int k = 0; k < 2; ++k) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = NULL;
        int ok = 0;
        if (XGetWindowProperty(d, w, names[k], 0, 256, False, AnyPropertyType, &type, &format, &n,
                               &after, &data) == Success &&
            data && format == 8 && n < size) {
            memcpy(out, data, n);
            out[n] = 0;
            ok = 1;
        }
        if (data)
            XFree(data);
        if (ok)
            return 1;
    }
    return 0;
}

/* The window under w (w included, at most depth levels down) with that title. */
static Window find_titled_window(Display* d, Window w, const char* title, int depth)
{
    char name[1024];
    if (window_title(d, w, name, sizeof name) && !strcmp(name, title))
        return w;
    if (depth == 0)
        return None;
    Window root, parent, *kids = NULL;
    unsigned int n = 0;
    Window found = None;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned int i = 0; i < n && found == None; ++i)
            found = find_titled_window(d, kids[i], title, depth - 1);
        if (kids)
            XFree(kids);
    }
    return found;
}

/* Every shared object in the process's address space, once each, in the order of the map. */
static void print_libraries(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/maps", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) {
        printf("libs_error=%s\n", strerror(errno));
        return;
    }
    char line[4608], last[4096] = "";
    while (fgets(line, sizeof line, f)) {
        const char* file = strchr(line, '/');
        if (!file)
            continue;
        char name[4096];
        snprintf(name, sizeof name, "%s", file);
        name[strcspn(name, "\n")] = 0;
        if (!strstr(name, ".so") || !strcmp(name, last))
            continue;
        snprintf(last, sizeof last, "%s", name);
        printf("lib=%s\n", name);
    }
    fclose(f);
}

static double epoch_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* CPU time of all the program's threads so far, in ms (the schedstat of every task). */
static double cpu_ms(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* dir = opendir(path);
    if (!dir)
        return -1;
    long long ns = 0;
    struct dirent* e;
    while ((e = readdir(dir))) {
        if (e->d_name[0] == '.')
            continue;
        char file[320];
        snprintf(file, sizeof file, "/proc/%d/task/%s/schedstat", (int)pid, e->d_name);
        FILE* f = fopen(file, "r");
        long long v;
        if (f && fscanf(f, "%lld", &v) == 1)
            ns += v;
        if (f)
            fclose(f);
    }
    closedir(dir);
    return ns / 1e6;
}

static void read_memory(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) {
        printf("memory_error=%s\n", strerror(errno));
        return;
    }
    char line[256];
    long rss = -1, pss = -1;
    while (fgets(line, sizeof line, f)) {
        long v;
        if (sscanf(line, "Rss: %ld kB", &v) == 1)
            rss = v;
        else if (sscanf(line, "Pss: %ld kB", &v) == 1)
            pss = v;
    }
    fclose(f);
    printf("rss_kb=%ld\npss_kb=%ld\n", rss, pss);
}

static void end_pid(pid_t* pid)
{
    if (*pid <= 0)
        return;
    kill(*pid, SIGCONT);
    kill(*pid, SIGTERM);
    for (int i = 0; i < 400; ++i) { /* 4 s, then SIGKILL and 1 s more */
        if (i == 300)
            kill(*pid, SIGKILL);
        /* Reaped here when it is (or has become) our child; gone when it is not there at all. */
        if (waitpid(*pid, NULL, WNOHANG) == *pid || (kill(*pid, 0) != 0 && errno == ESRCH)) {
            *pid = -1;
            return;
        }
        usleep(10000);
    }
    *pid = -1;
}

static void end_child(void)
{
    end_pid(&window_owner);
    end_pid(&child);
}

static int child_gone(void)
{
    int status;
    if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    int settle_ms = -1, timeout_ms = 20000, keep = 0, any_pid = 0, libs = 0;
    const char* log = "/dev/null";
    const char* title = NULL;
    int i = 1;
    for (; i < argc; ++i) {
        if (!strcmp(argv[i], "--settle") && i + 1 < argc)
            settle_ms = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--timeout") && i + 1 < argc)
            timeout_ms = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--keep"))
            keep = 1;
        else if (!strcmp(argv[i], "--log") && i + 1 < argc)
            log = argv[++i];
        else if (!strcmp(argv[i], "--title") && i + 1 < argc)
            title = argv[++i];
        else if (!strcmp(argv[i], "--any-pid"))
            any_pid = 1;
        else if (!strcmp(argv[i], "--libs"))
            libs = 1;
        else if (!strcmp(argv[i], "--")) {
            ++i;
            break;
        } else {
            fprintf(stderr, "xwatch: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (i >= argc) {
        fprintf(stderr, "usage: xwatch [--settle MS] [--timeout MS] [--keep] -- PROGRAM ARGS...\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    stop_on_signals();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    signal(SIGPIPE, SIG_IGN);

    Display* d = XOpenDisplay(NULL);
    if (!d) {
        const char* name = getenv("DISPLAY");
        fprintf(stderr, "xwatch: cannot open the display %s\n", name ? name : "(none)");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(d);
    const Atom net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    const int logfd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const double t0 = now_ms();
    child = fork();
    if (child < 0) {
        perror("fork");
        return 1;
    }
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (logfd >= 0) {
            dup2(logfd, 1);
            dup2(logfd, 2);
        }
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        execvp(argv[i], argv + i);
        _exit(127);
    }
    if (logfd >= 0)
        close(logfd);
    printf("pid=%d\n", (int)child);

    /* Wait for the first top-level window of the program (or, when no window names a pid, of
     * anybody: nothing else starts on this display meanwhile). */
    double mapped = -1, mapped_epoch = -1;
    Window own = None;
    long own_pid = -1;
    struct pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
    while (mapped < 0 && !stop_requested) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != MapNotify || e.xmap.event != root || e.xmap.override_redirect)
                continue;
            const double t = now_ms(), t_epoch = epoch_ms();
            long pid = -1;
            Window w = None;
            if (title) {
                w = find_titled_window(d, e.xmap.window, title, 3);
                if (w == None)
                    continue;
                pid = window_pid(d, w, net_wm_pid);
            } else {
                w = find_pid_window(d, e.xmap.window, net_wm_pid, 3, &pid);
            }
            if (w != None && pid >= 0 && pid != child && !any_pid)
                continue;
            mapped = t;
            mapped_epoch = t_epoch;
            own = w != None ? w : e.xmap.window;
            own_pid = pid;
            if (pid > 0 && pid != child)
                window_owner = (pid_t)pid;
            break;
        }
        if (mapped >= 0)
            break;
        if (child_gone()) {
            fprintf(stderr, "xwatch: %s ended before it mapped a window\n", argv[i]);
            return 1;
        }
        if (now_ms() - t0 > timeout_ms) {
            fprintf(stderr, "xwatch: no window within %d ms\n", timeout_ms);
            end_child();
            return 1;
        }
        poll(&pfd, 1, 20);
    }
    if (mapped < 0) {
        end_child();
        return 1;
    }
    printf("map_ms=%.3f\ncpu_ms=%.3f\nwindow=0x%lx\nmap_epoch_ms=%.3f\n", mapped - t0,
           cpu_ms(child), (unsigned long)own, mapped_epoch);
    if (libs)
        print_libraries(own_pid > 0 ? (pid_t)own_pid : child);
    /* Nothing more to watch: no events may pile up while the program runs on. */
    XSelectInput(d, root, NoEventMask);
    XSync(d, True);

    if (settle_ms >= 0) {
        const double until = mapped + settle_ms;
        while (!stop_requested && now_ms() < until) {
            if (child_gone()) {
                fprintf(stderr, "xwatch: the program ended\n");
                end_child();
                return 1;
            }
            usleep(10000);
        }
        read_memory(child);
    }

    if (keep) {
        printf("ready\n");
        struct pollfd in = {0, POLLIN, 0};
        while (!stop_requested && !child_gone()) {
            if (poll(&in, 1, 100) > 0) {
                char buf[64];
                if (read(0, buf, sizeof buf) <= 0)
                    break;
            }
        }
    }
    end_child();
    XCloseDisplay(d);
    return 0;
}
