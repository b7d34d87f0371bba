// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/AtomicUpdate.h"

#include "settings/SettingsLog.h"
#include "settings/UniqueFd.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// How long a writer waits for another copy of the program to finish its update. A copy's
// write of a file of 100,000 profiles holds the lock for some 15 ms; a lock held much longer
// is not a copy's write, and waiting for it would only freeze the window.
constexpr int kLockWaitMs = 250;

// How long a writer waits for the folder's lock, which only copies of the program take. Each
// of their writes holds it across the file's sync; on a busy disk a copy saving again at once
// may win it back several times before a waiter is scheduled, so the bound is longer than a
// write's.
constexpr int kFolderLockWaitMs = 1000;

// How long a waiter for the folder's lock sleeps at most between two looks at it: it is woken
// at once when an update in the folder ends, and looks again this often besides.
constexpr int kLockLookMs = 2;

// Links followed on the way to the file at most, as the kernel allows.
constexpr int kMaxLinks = 40;

// Rounds of an update at most, each lost to a process that replaced the file while we waited
// for the file's own lock (copies of the program agree through the lock file first).
constexpr int kMaxRounds = 100;

using FdHandle = TFdHandle;
using UniqueFd = TUniqueFd;

UniqueFd openFdAt(int dirFd, const char* path, int flags, mode_t mode = 0)
{
    for (;;) {
        const int fd = ::openat(dirFd, path, flags | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0)
            return UniqueFd(FdHandle(fd));
        if (errno != EINTR)
            return UniqueFd();
    }
}

UniqueFd openFd(const QByteArray& path, int flags, mode_t mode = 0)
{
    return openFdAt(AT_FDCWD, path.constData(), flags, mode);
}

struct FreeDeleter
{
    void operator()(char* p) const { std::free(p); }
};

struct DirCloser
{
    void operator()(DIR* d) const { ::closedir(d); }
};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// A file's temporaries are named ".<name>.<random>", the random number in base 36, as earlier
// versions of the program named theirs.
QByteArray temporaryPrefix(const QByteArray& target)
{
    return '.' + nameOf(target) + '.';
}

QByteArray temporaryName(const QByteArray& target)
{
    return temporaryPrefix(target) + QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

// Whether entry is named exactly as one of target's temporaries are, and by nothing else.
bool isTemporaryName(QByteArrayView entry, const QByteArray& prefix)
{
    // A 32-bit number takes at most 7 digits in base 36.
    if (!entry.startsWith(prefix) || entry.size() <= prefix.size() ||
        entry.size() > prefix.size() + 7)
        return false;
    for (const char c : entry.sliced(prefix.size())) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// Whether the kernel's protected_symlinks rule follows the link (as lstat gave it) found in
// folder: in a sticky world-writable folder such as /tmp, only a link of this user's or of the
// folder's owner. The kernel applies it only where the rule is switched on; it is applied here
// always, so that a link another user planted never redirects this user's writes.
bool mayFollow(const QByteArray& folder, const struct stat& link)
{
    if (link.st_uid == ::geteuid())
        return true;
    struct stat dir;
    if (::stat(folder.constData(), &dir) != 0)
        return false;
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    return (dir.st_mode & kShared) != kShared || dir.st_uid == link.st_uid;
}

// The file a link leads to, found link by link as the kernel does, each link checked by
// mayFollow. The folders above the link itself are the user's own path and taken as they are.
// False for a link refused, a loop, or a link to nowhere.
bool resolveLink(const QByteArray& link, QByteArray& resolved)
{
    const std::unique_ptr<char, FreeDeleter> folder(
        ::realpath(folderOf(link).constData(), nullptr));
    if (!folder)
        return false;
    QByteArray done = folder.get(); // no links in it; "" is the root
    if (done == "/")
        done.clear();
    QList<QByteArray> left{nameOf(link)}; // the components still to walk, the next one last
    int links = 0;
    while (!left.isEmpty()) {
        const QByteArray part = left.takeLast();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            done.truncate(std::max<qsizetype>(done.lastIndexOf('/'), 0));
            continue;
        }
        const QByteArray next = done + '/' + part;
        struct stat st;
        if (::lstat(next.constData(), &st) != 0)
            return false;
        if (!S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        if (++links > kMaxLinks || !mayFollow(done.isEmpty() ? QByteArray("/") : done, st))
            return false;
        char content[PATH_MAX];
        const ssize_t n = ::readlink(next.constData(), content, sizeof content);
        if (n <= 0 || size_t(n) >= sizeof content)
            return false;
        if (content[0] == '/')
            done.clear();
        const QList<QByteArray> parts = QByteArray(content, n).split('/');
        for (qsizetype i = parts.size(); i-- > 0;)
            left.append(parts[i]);
    }
    resolved = done.isEmpty() ? QByteArray("/") : done;
    return true;
}

// The path to open for the given one: itself, or where the link it names leads. False when
// that link is not to be followed.
bool fileToOpen(const QByteArray& given, QByteArray& target)
{
    target = given;
    struct stat link;
    if (::lstat(given.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
        return true;
    return resolveLink(given, target);
}

bool readAll(int fd, QByteArray& out)
{
    // Read straight into the text, in one call for a file whose size does not change meanwhile.
    struct stat st;
    const qsizetype expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? qsizetype(st.st_size) : 0;
    out.resize(expected + 65536);
    qsizetype filled = 0;
    for (;;) {
        if (filled == out.size())
            out.resize(out.size() * 2);
        const ssize_t n = ::pread(fd, out.data() + filled, size_t(out.size() - filled), filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out.clear();
            return false;
        }
        if (n == 0) {
            out.truncate(filled);
            return true;
        }
        filled += n;
    }
}

// The file's own advisory lock, which earlier versions of the program took to write it, and
// other programs may.
bool lockExclusive(int fd, const QDeadlineTimer& deadline)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        // A file system without locks still gets its writes, only without the protection.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL)
            return true;
        if (errno != EWOULDBLOCK || deadline.hasExpired())
            return false;
        const timespec pause{0, 2'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

// Removes the entry of folder dirFd if it is a temporary no writer holds: a regular file
// (never a link, whose target is left alone) whose lock can be taken.
void removeIfStale(int dirFd, const QByteArray& name)
{
    struct stat seen;
    if (::fstatat(dirFd, name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(seen.st_mode))
        return;
    UniqueFd fd = openFdAt(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat opened;
    if (!fd || ::fstat(fd.get().fd, &opened) != 0 || !sameFile(opened, seen))
        return;
    // Held by a live writer, or a file system without locks that cannot tell.
    if (::flock(fd.get().fd, LOCK_EX | LOCK_NB) != 0)
        return;
    // Removed by an earlier cleaning and the name taken again meanwhile: that file is not
    // the one locked.
    struct stat now;
    if (::fstatat(dirFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameFile(now, opened))
        return;
    (void)::unlinkat(dirFd, name.constData(), 0);
    // The lock is let go only after the removal: a writer that created this name and has not
    // locked it yet finds, once it has the lock, the name gone and takes another.
}

// Removes the temporaries that writes of target killed before their rename left behind. A
// writer holds its temporary's lock from creation to rename, and the kernel lets go of a killed
// one's: whatever can be locked is left over. An earlier version's writer, which takes no lock
// file, is told apart the same way.
void removeStaleTemporaries(const QByteArray& target)
{
    const UniqueFd dir = openFd(folderOf(target), O_RDONLY | O_DIRECTORY);
    if (!dir)
        return;
    // closedir closes the descriptor fdopendir took, so it gets one of its own.
    const int listFd = ::fcntl(dir.get().fd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return;
    const std::unique_ptr<DIR, DirCloser> list(::fdopendir(listFd));
    if (!list) {
        ::close(listFd);
        return;
    }
    const QByteArray prefix = temporaryPrefix(target);
    std::vector<QByteArray> stale;
    while (const dirent* entry = ::readdir(list.get())) {
        if (isTemporaryName(QByteArrayView(entry->d_name), prefix))
            stale.emplace_back(entry->d_name);
    }
    for (const QByteArray& name : stale)
        removeIfStale(dir.get().fd, name);
}

void syncFolder(const QByteArray& target)
{
    if (UniqueFd dir = openFd(folderOf(target), O_RDONLY | O_DIRECTORY))
        (void)::fsync(dir.get().fd);
}

QString errnoText(int error)
{
    return qt_error_string(error);
}

// For a file we may not write: the update succeeds only when it would change nothing.
bool unchangedByEdit(const QByteArray& target, const TFileEdit& edit, int error, const QString& why,
                     int* systemError)
{
    UniqueFd fd = openFd(target, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    QByteArray current;
    if (fd && readAll(fd.get().fd, current)) {
        const std::optional<QByteArray> text = edit(current, true);
        if (!text || *text == current)
            return true;
    }
    qCInfo(settingsLog).noquote() << "cannot write" << QFile::decodeName(target) << "-" << why;
    if (systemError)
        *systemError = error;
    return false;
}

enum class LockResult
{
    Locked,
    Unsupported, // no such lock here (a file system without it, a folder we may not read)
    GaveUp
};

// A wait for the folder's lock ends when its holder lets go; the kernel tells no one, but its
// update has just renamed its new text into place or closed the file then, which a watch on the
// folder sees. It then looks again at once and for a while after, since the holder lets go a
// few microseconds later: a copy saving again at once would otherwise take it back first.
constexpr int kLockSpinUs = 500;

bool tryFlock(int fd, int& error)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR) {
            error = errno;
            return false;
        }
    }
}

// Takes the lock that every copy of the program takes for an update: an advisory lock on the
// settings file's folder itself. It needs no file of its own (none to make, write, sync or
// leave behind, so a full disk or a read-only folder does not stop a read that writes nothing),
// and the kernel lets go of a holder that ends or is killed, so no lock ever has to be broken.
// held receives the folder's descriptor, locked; it stays empty without such a lock.
LockResult takeFolderLock(const QByteArray& folder, const QDeadlineTimer& deadline, UniqueFd& held)
{
    UniqueFd dir = openFd(folder, O_RDONLY | O_DIRECTORY);
    if (!dir)
        return LockResult::Unsupported; // a folder we cannot read, or none: the update says why
    int error = 0;
    if (tryFlock(dir.get().fd, error)) {
        held = std::move(dir);
        return LockResult::Locked;
    }
    // NFS takes flock for a byte-range lock, which a folder opened for reading cannot hold.
    if (error != EWOULDBLOCK)
        return LockResult::Unsupported;

    const UniqueFd watch(FdHandle(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)));
    const bool watching = watch && ::inotify_add_watch(watch.get().fd, folder.constData(),
                                                       IN_MOVED_TO | IN_CLOSE_WRITE |
                                                           IN_DELETE) >= 0;
    for (;;) {
        // The lock may have gone before the watch began, or since the last look.
        if (tryFlock(dir.get().fd, error)) {
            held = std::move(dir);
            return LockResult::Locked;
        }
        if (error != EWOULDBLOCK)
            return LockResult::Unsupported;
        if (deadline.hasExpired())
            return LockResult::GaveUp;
        const int wait = int(std::clamp<qint64>(deadline.remainingTime(), 0, kLockLookMs));
        bool woken = false;
        if (watching) {
            pollfd p{watch.get().fd, POLLIN, 0};
            if (::poll(&p, 1, wait) > 0) {
                alignas(inotify_event) char events[4096];
                while (::read(watch.get().fd, events, sizeof events) > 0) {
                }
                woken = true;
            }
        } else {
            const timespec pause{0, long(wait) * 1'000'000};
            ::nanosleep(&pause, nullptr);
        }
        if (!woken)
            continue;
        QElapsedTimer spin;
        spin.start();
        while (spin.nsecsElapsed() < kLockSpinUs * 1000) {
            if (tryFlock(dir.get().fd, error)) {
                held = std::move(dir);
                return LockResult::Locked;
            }
            if (error != EWOULDBLOCK)
                return LockResult::Unsupported;
            ::sched_yield();
        }
    }
}

// Lets go of the folder's lock, then syncs the folder through the same descriptor: a copy
// waiting for the lock goes on with the new text while the folder is synced.
void releaseAndSyncFolder(UniqueFd& folderLock, const QByteArray& target)
{
    if (!folderLock) {
        syncFolder(target);
        return;
    }
    (void)::flock(folderLock.get().fd, LOCK_UN);
    (void)::fsync(folderLock.get().fd);
    folderLock.reset();
}

// Whether path names the file open as fd, itself and not through a link.
bool namesFile(const QByteArray& path, int fd)
{
    struct stat named;
    struct stat opened;
    return ::lstat(path.constData(), &named) == 0 && ::fstat(fd, &opened) == 0 &&
           sameFile(named, opened);
}

// Removes our temporary, only while the name is still that file's.
void removeTemporary(const QByteArray& path, int fd)
{
    if (namesFile(path, fd))
        (void)::unlink(path.constData());
}

bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Creates a new temporary beside target and takes its lock, which marks it as a live writer's
// until the descriptor closes.
UniqueFd createTemporary(const QByteArray& target, QByteArray& tempPath)
{
    const QByteArray folder = folderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folder + '/' + temporaryName(target);
        // 0666 before the umask, as for any new file; an existing file's mode is copied later.
        UniqueFd fd = openFd(tempPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (!fd) {
            if (errno != EEXIST)
                return UniqueFd();
            continue;
        }
        if (!lockExclusive(fd.get().fd, QDeadlineTimer(kLockWaitMs))) {
            const int error = errno;
            removeTemporary(tempPath, fd.get().fd);
            errno = error;
            return UniqueFd();
        }
        // Between the creation and the lock, an earlier version's clean-up may have taken the
        // file for one left over and removed it; then a new name is needed.
        if (namesFile(tempPath, fd.get().fd))
            return fd;
    }
    errno = EEXIST;
    return UniqueFd();
}

// Writes text in target's place: a temporary beside it, written, synced and renamed over
// target, its lock held until then. The temporary has a name from the start, so a write killed
// half-way leaves a file the next update removes. The mode, owner and group are old's.
bool saveInPlace(const QByteArray& target, const QByteArray& text, const struct stat* old,
                 int* systemError)
{
    const QString name = QFile::decodeName(target);
    // The system's reason is taken before anything else can change errno.
    const auto failed = [&name, systemError](const char* what) {
        const int error = errno;
        if (systemError)
            *systemError = error;
        qCInfo(settingsLog).noquote() << "cannot write" << name << "-"
                                      << QLatin1String(what) + errnoText(error);
        return false;
    };
    QByteArray tempPath;
    const UniqueFd fd = createTemporary(target, tempPath);
    if (!fd)
        return failed("no temporary can be made beside it: ");
    auto removeLeft = qScopeGuard([&] { removeTemporary(tempPath, fd.get().fd); });
    if (!writeAll(fd.get().fd, text))
        return failed("");
    if (old) {
        // Owner and group may not be ours to give (then the writer owns the new file, with the
        // old group where that is ours to give); the mode always is, and goes last because a
        // change of owner clears set-id bits.
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
            if (::fchown(fd.get().fd, old->st_uid, old->st_gid) != 0 &&
                ::fchown(fd.get().fd, uid_t(-1), old->st_gid) != 0)
                qCDebug(settingsLog).noquote()
                    << "writing" << name << "- its owner and group cannot be kept:"
                    << errnoText(errno);
        }
        if (::fchmod(fd.get().fd, old->st_mode & 07777) != 0)
            return failed("its mode cannot be kept: ");
    }
    // The sync reports what a write left undone, so the close that follows the rename has no
    // failure left to tell.
    if (::fsync(fd.get().fd) != 0 || ::rename(tempPath.constData(), target.constData()) != 0)
        return failed("");
    removeLeft.dismiss();
    return true;
}

} // namespace

bool updateFileAtomically(const QString& path, const TFileEdit& edit, int* systemError)
{
    if (systemError)
        *systemError = 0;
    const QByteArray given = QFile::encodeName(path);
    if (given.isEmpty())
        return false;

    const QDeadlineTimer lockDeadline(kFolderLockWaitMs);
    for (int round = 0; round < kMaxRounds; ++round) {
        QByteArray target;
        if (!fileToOpen(given, target)) {
            qCInfo(settingsLog).noquote()
                << "not writing" << path
                << "- a link there is not followed (another user's in a shared folder, a loop, "
                   "or a link to nowhere)";
            return false;
        }

        UniqueFd folderLock;
        switch (takeFolderLock(folderOf(target), lockDeadline, folderLock)) {
        case LockResult::Locked:
        case LockResult::Unsupported: // the file's own lock below is all there is
            break;
        case LockResult::GaveUp:
            qCInfo(settingsLog).noquote()
                << "not writing" << path << "- gave up waiting for another copy's lock on"
                << QFile::decodeName(folderOf(target)) << "after" << kFolderLockWaitMs << "ms";
            return false;
        }

        // No link at the end any more: one put there since is looked at in the next round.
        UniqueFd fd = openFd(target, O_RDWR | O_NONBLOCK | O_NOFOLLOW);
        if (!fd) {
            const int error = errno;
            if (error == ELOOP)
                continue;
            if (error == ENOENT) {
                const std::optional<QByteArray> text = edit(QByteArray(), false);
                if (!text)
                    return true;
                if (!saveInPlace(target, *text, nullptr, systemError))
                    return false;
                releaseAndSyncFolder(folderLock, target);
                return true;
            }
            if (error == EACCES || error == EPERM || error == EROFS)
                return unchangedByEdit(target, edit, error, errnoText(error), systemError);
            qCInfo(settingsLog).noquote() << "cannot write" << path << "-" << errnoText(error);
            if (systemError)
                *systemError = error;
            return false;
        }

        // A process that locks the file itself (an earlier version of the program) is waited
        // for as well.
        if (!lockExclusive(fd.get().fd, QDeadlineTimer(kLockWaitMs))) {
            qCInfo(settingsLog).noquote()
                << "not writing" << path << "- gave up waiting for"
                << "another process's lock on it after" << kLockWaitMs << "ms";
            return false;
        }
        struct stat locked;
        struct stat now;
        if (::fstat(fd.get().fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
            qCInfo(settingsLog).noquote() << "not writing" << path << "- not a regular file";
            return false;
        }
        // That process may have renamed a new file into place meanwhile: that one is current.
        if (::stat(target.constData(), &now) != 0 || !sameFile(now, locked))
            continue;
        removeStaleTemporaries(target);

        QByteArray current;
        if (!readAll(fd.get().fd, current)) {
            qCInfo(settingsLog).noquote() << "cannot read" << path << "-" << errnoText(errno);
            return false;
        }
        const std::optional<QByteArray> text = edit(current, true);
        if (!text || *text == current)
            return true;
        if (!saveInPlace(target, *text, &locked, systemError))
            return false;
        // The new text is in place: a copy waiting for the lock may go on with it while the
        // folder is synced. Without that head start it would, when our next write follows at
        // once, find the lock taken again each time it looked.
        releaseAndSyncFolder(folderLock, target);
        fd.reset();
        return true;
    }
    qCInfo(settingsLog).noquote() << "not writing" << path << "- replaced by another process"
                                  << kMaxRounds << "times while waiting for it";
    return false;
}

std::optional<QByteArray> readWholeFile(const QString& path)
{
    // A link a write would refuse reads as no file, as where the kernel refuses it itself.
    QByteArray target;
    if (!fileToOpen(QFile::encodeName(path), target))
        return std::nullopt;
    UniqueFd fd = openFd(target, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    struct stat st;
    QByteArray content;
    if (!fd || ::fstat(fd.get().fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !readAll(fd.get().fd, content))
        return std::nullopt;
    return content;
}
