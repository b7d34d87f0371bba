// SPDX-License-Identifier: GPL-3.0-or-later

/* What a script polling the volume would do: every 100 ms (fixed rate) run
 *   pactl get-sink-volume @DEFAULT_SINK@   and   pactl get-sink-mute @DEFAULT_SINK@
 * one after the other, for the given number of seconds. Prints the CPU time of all the pactl
 * processes and of this loop itself:
 *   polls=…  children_cpu_ns=…  self_cpu_ns=…
 * Usage: kelvaro_bench_pactlloop SECONDS [PACTL] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long tv_ns(struct timeval tv)
{
    return tv.tv_sec * 1000000000LL + tv.tv_usec * 1000LL;
}

static long long run(const char* pactl, const char* what)
{
    pid_t pid = fork();
    if (pid < 0)
        return 0;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execlp(pactl, pactl, what, "@DEFAULT_SINK@", (char*)NULL);
        _exit(127);
    }
    int status;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid)
        return 0;
    return tv_ns(ru.ru_utime) + tv_ns(ru.ru_stime);
}

static long long self_ns(void)
{
    long long ns = 0;
    FILE* f = fopen("/proc/self/schedstat", "r");
    if (f) {
        if (fscanf(f, "%lld", &ns) != 1)
            ns = 0;
        fclose(f);
    }
    return ns;
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: pactlloop SECONDS [PACTL]\n");
        return 2;
    }
    const double seconds = atof(argv[1]);
    const char* pactl = argc > 2 ? argv[2] : "pactl";
    struct timespec start, next;
    clock_gettime(CLOCK_MONOTONIC, &start);
    next = start;
    const long long self0 = self_ns();
    long long children = 0;
    int polls = 0;
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9 >= seconds)
            break;
        children += run(pactl, "get-sink-volume");
        children += run(pactl, "get-sink-mute");
        ++polls;
        next.tv_nsec += 100000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
    printf("polls=%d\nchildren_cpu_ns=%lld\nself_cpu_ns=%lld\n", polls, children,
           self_ns() - self0);
    return 0;
}
