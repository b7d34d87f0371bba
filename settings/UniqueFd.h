// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <memory>

#include <unistd.h>

// A file descriptor owned by a std::unique_ptr: closed when its owner goes. -1 is none.
struct TFdHandle
{
    int fd = -1;
    TFdHandle() = default;
    TFdHandle(std::nullptr_t) {}
    explicit TFdHandle(int f) : fd(f) {}
    explicit operator bool() const { return fd >= 0; }
    friend bool operator==(TFdHandle a, TFdHandle b) { return a.fd == b.fd; }
};

struct TFdCloser
{
    using pointer = TFdHandle;
    void operator()(TFdHandle h) const { ::close(h.fd); }
};

using TUniqueFd = std::unique_ptr<TFdHandle, TFdCloser>;
