// SPDX-License-Identifier: GPL-3.0-or-later

/* One Save of a profile, timed against a durable copy of the settings file, and against copying
 * it and syncing the copy.
 *   save run: the profile box is focused (Alt+P), its text replaced by a new name (Ctrl+A, the
 *             name typed), then Return is pressed (XTest); timed from the key press to the
 *             settings file being replaced or rewritten (inotify on its folder).
 *   copy run: the file read and written to a new file in the same folder, which is fsynced:
 *             what `cp FILE TMP && sync TMP` does.
 *   durable run: the same copy, then renamed over an older copy of the file and the folder
 *             fsynced: a file that is either the old one or the new one whole after a crash, the
 *             durability a Save gives.
 * Each run saves a name that begins with a character no other profile begins with, so that the
 * box's completion leaves it alone. Runs alternate. Prints "save_ms=…", "copy_ms=…" and
 * "durable_ms=…", or "timeout=save" when the file was not written within 5 s (two of those in a row
 * end the runs). Usage: kelvaro_bench_save SETTINGS_FILE RUNS */
#define _GNU_SOURCE
#include "tool.h"
#include "xkeys.h"

#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* Waits for the file named name to be put in place or closed after writing; the time, or -1. */
static double wait_written(int ino, const char* name, double until)
{
    char buf[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
    for (;;) {
        const double left = until - now_ms();
        if (left <= 0)
            return -1;
        struct pollfd p = {ino, POLLIN, 0};
        if (poll(&p, 1, (int)left + 1) <= 0)
            continue;
        const double at = now_ms();
        ssize_t n = read(ino, buf, sizeof buf);
        for (char* q = buf; n > 0 && q < buf + n;) {
            const struct inotify_event* e = (const struct inotify_event*)q;
            if (e->len && !strcmp(e->name, name) && (e->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)))
                return at;
            q += sizeof *e + e->len;
        }
    }
}

static void drain(int ino)
{
    char buf[4096];
    struct pollfd p = {ino, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && read(ino, buf, sizeof buf) > 0)
        ;
}

/* from copied to to and to fsynced; the time from t0 on, or -1. */
static double write_synced(const char* from, const char* to, double t0)
{
    int in = open(from, O_RDONLY | O_CLOEXEC);
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0)
        return -1;
    char buf[65536];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            ssize_t w = write(out, buf + off, (size_t)(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return -1;
            off += w;
        }
    }
    if (fsync(out) != 0)
        return -1;
    close(out);
    close(in);
    return now_ms() - t0;
}

static double copy_and_sync(const char* from, const char* to)
{
    unlink(to);
    const double ms = write_synced(from, to, now_ms());
    unlink(to);
    return ms;
}

/* from written to tmp, fsynced, renamed over to, and the folder dir fsynced. */
static double durable_copy(const char* from, const char* tmp, const char* to, const char* dir)
{
    unlink(tmp);
    const double t0 = now_ms();
    if (write_synced(from, tmp, t0) < 0 || rename(tmp, to) != 0)
        return -1;
    const int d = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0 || fsync(d) != 0)
        return -1;
    close(d);
    return now_ms() - t0;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: save SETTINGS_FILE RUNS\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    const char* file = argv[1];
    const int runs = atoi(argv[2]);
    char dirbuf[4096], basebuf[4096], copy[4200], durable[4200], durable_tmp[4200];
    snprintf(dirbuf, sizeof dirbuf, "%s", file);
    snprintf(basebuf, sizeof basebuf, "%s", file);
    const char* dir = dirname(dirbuf);
    const char* base = basename(basebuf);
    snprintf(copy, sizeof copy, "%s/.bench-copy", dir);
    snprintf(durable, sizeof durable, "%s/.bench-durable", dir);
    snprintf(durable_tmp, sizeof durable_tmp, "%s/.bench-durable.tmp", dir);
    /* The older copy that each durable copy replaces. */
    if (write_synced(file, durable, now_ms()) < 0) {
        perror("save: durable copy");
        return 1;
    }

    Display* d = xkeys_open();
    if (!d)
        return 1;
    const int ino = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (ino < 0 || inotify_add_watch(ino, dir, IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        perror("save: inotify");
        return 1;
    }
    /* First letters of no stored profile ("Default", and the generated "p…" names). */
    static const char firsts[] = "0123456789qrstuvwxyz";
    int missed = 0;
    for (int i = 0; i < runs && i < (int)sizeof firsts - 1 && missed < 2; ++i) {
        char name[16];
        snprintf(name, sizeof name, "%cbench", firsts[i]);
        xkeys_combo(d, "Alt_L+p");
        xkeys_combo(d, "Control_L+a");
        xkeys_type(d, name);
        usleep(300000); /* whatever the typing caused has been handled */
        drain(ino);
        const double t0 = now_ms();
        xkeys_key(d, "Return", 1);
        const double at = wait_written(ino, base, t0 + 5000);
        xkeys_key(d, "Return", 0);
        XSync(d, False);
        if (at < 0) {
            printf("timeout=save\n");
            ++missed; /* twice in a row: this program does not save on Return */
        } else {
            printf("save_ms=%.3f\n", at - t0);
            missed = 0;
        }
        usleep(200000);
        drain(ino);
        const double ms = copy_and_sync(file, copy);
        if (ms < 0)
            printf("error=copy\n");
        else
            printf("copy_ms=%.3f\n", ms);
        const double dms = durable_copy(file, durable_tmp, durable, dir);
        if (dms < 0)
            printf("error=durable\n");
        else
            printf("durable_ms=%.3f\n", dms);
        drain(ino);
    }
    unlink(durable);
    close(ino);
    XCloseDisplay(d);
    return 0;
}
