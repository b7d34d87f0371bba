// SPDX-License-Identifier: GPL-3.0-or-later

/* Counts a sound server's requests at the socket: a relay between libpulse clients and the
 * server's native-protocol socket. Every byte is passed on unchanged; the client-to-server
 * stream is split into the protocol's frames (a 20-byte descriptor: length, channel, offset,
 * flags; then the payload), and each command packet (channel 0xFFFFFFFF) is printed as
 *   T_MS CONNECTION COMMAND
 * on standard output. Every command a client sends is answered by one reply the client waits
 * for, so the lines a client causes are its round trips.
 * Usage: kelvaro_bench_paproxy LISTEN_SOCKET SERVER_SOCKET
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#define MAX_CONN 64
#define DESCRIPTOR 20

struct conn
{
    int client, server, id;
    unsigned char head[DESCRIPTOR + 5];
    size_t have;   /* bytes of head[] filled for the current frame */
    uint64_t left; /* payload bytes of the current frame still to pass */
    int is_packet;
};

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static struct conn conns[MAX_CONN];
static int nconns, next_id = 1;

static int write_all(int fd, const unsigned char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

/* Follows the frames of the client's stream through the bytes just passed on. */
static void scan(struct conn* c, const unsigned char* p, size_t n)
{
    while (n > 0) {
        if (c->have < DESCRIPTOR) {
            size_t take = DESCRIPTOR - c->have;
            if (take > n)
                take = n;
            memcpy(c->head + c->have, p, take);
            c->have += take;
            p += take;
            n -= take;
            if (c->have == DESCRIPTOR) {
                uint32_t len, channel;
                memcpy(&len, c->head, 4);
                memcpy(&channel, c->head + 4, 4);
                c->left = ntohl(len);
                c->is_packet = ntohl(channel) == 0xFFFFFFFFu;
                if (c->left == 0)
                    c->have = 0;
            }
            continue;
        }
        /* In the payload: a packet's first five bytes are the tag 'L' and the command. */
        size_t take = n < c->left ? n : (size_t)c->left;
        if (c->is_packet && c->have < DESCRIPTOR + 5) {
            size_t want = DESCRIPTOR + 5 - c->have;
            size_t k = take < want ? take : want;
            memcpy(c->head + c->have, p, k);
            c->have += k;
            if (c->have == DESCRIPTOR + 5) {
                uint32_t cmd;
                memcpy(&cmd, c->head + DESCRIPTOR + 1, 4);
                printf("%.3f %d %u\n", now_ms(), c->id, ntohl(cmd));
            }
        }
        c->left -= take;
        p += take;
        n -= take;
        if (c->left == 0)
            c->have = 0;
    }
}

static void drop(int i)
{
    close(conns[i].client);
    close(conns[i].server);
    conns[i] = conns[--nconns];
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: paproxy LISTEN_SOCKET SERVER_SOCKET\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);

    struct sockaddr_un listen_addr = {.sun_family = AF_UNIX}, server_addr = {.sun_family = AF_UNIX};
    if (strlen(argv[1]) >= sizeof listen_addr.sun_path ||
        strlen(argv[2]) >= sizeof server_addr.sun_path) {
        fprintf(stderr, "paproxy: socket path too long\n");
        return 2;
    }
    strcpy(listen_addr.sun_path, argv[1]);
    strcpy(server_addr.sun_path, argv[2]);
    unlink(argv[1]);
    int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0 || bind(lfd, (struct sockaddr*)&listen_addr, sizeof listen_addr) < 0 ||
        listen(lfd, 16) < 0) {
        perror("paproxy: listen");
        return 1;
    }
    fprintf(stderr, "paproxy: listening\n");

    for (;;) { /* until SIGTERM */
        struct pollfd fds[1 + 2 * MAX_CONN];
        fds[0] = (struct pollfd){lfd, POLLIN, 0};
        for (int i = 0; i < nconns; ++i) {
            fds[1 + 2 * i] = (struct pollfd){conns[i].client, POLLIN, 0};
            fds[2 + 2 * i] = (struct pollfd){conns[i].server, POLLIN, 0};
        }
        if (poll(fds, 1 + 2 * (nfds_t)nconns, 200) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = nconns - 1; i >= 0; --i) {
            for (int dir = 0; dir < 2; ++dir) {
                const struct pollfd* f = &fds[1 + 2 * i + dir];
                if (!(f->revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                unsigned char buf[65536];
                ssize_t n = read(f->fd, buf, sizeof buf);
                const int to = dir == 0 ? conns[i].server : conns[i].client;
                if (n <= 0 || write_all(to, buf, (size_t)n) < 0) {
                    drop(i);
                    break;
                }
                if (dir == 0)
                    scan(&conns[i], buf, (size_t)n);
            }
        }
        if ((fds[0].revents & POLLIN) && nconns < MAX_CONN) {
            int cfd = accept4(lfd, NULL, NULL, SOCK_CLOEXEC);
            if (cfd < 0)
                continue;
            int sfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (sfd < 0 || connect(sfd, (struct sockaddr*)&server_addr, sizeof server_addr) < 0) {
                close(cfd);
                if (sfd >= 0)
                    close(sfd);
                continue;
            }
            conns[nconns++] = (struct conn){.client = cfd, .server = sfd, .id = next_id++};
        }
    }
    for (int i = nconns - 1; i >= 0; --i)
        drop(i);
    close(lfd);
    unlink(argv[1]);
    return 0;
}
