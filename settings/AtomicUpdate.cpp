// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/AtomicUpdate.h"

#include "settings/SettingsLog.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QLockFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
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

// How long a writer waits for the lock file, which only copies of the program take. Each of
// their writes holds it across two syncs; on a busy disk a copy saving again at once may win it
// back several times before a waiter is scheduled, so the bound is longer than a write's.
constexpr int kLockFileWaitMs = 1000;

// A lock file that stays without its holder's name this long was left by a writer killed
// between creating it and filling it in, which takes microseconds.
constexpr int kUnnamedLockMs = 20;

// How long a waiter for the lock file sleeps at most between two looks at it: it is woken at
// once when the lock file goes, and looks again this often for a holder that is gone.
constexpr int kLockLookMs = 5;

// Links followed on the way to the file at most, as the kernel allows.
constexpr int kMaxLinks = 40;

// Rounds of an update at most, each lost to a process that replaced the file while we waited
// for the file's own lock (copies of the program agree through the lock file first).
constexpr int kMaxRounds = 100;

struct FdHandle
{
    int fd = -1;
    FdHandle() = default;
    FdHandle(std::nullptr_t) {}
    explicit FdHandle(int f) : fd(f) {}
    explicit operator bool() const { return fd >= 0; }
    friend bool operator==(FdHandle a, FdHandle b) { return a.fd == b.fd; }
};

struct FdCloser
{
    using pointer = FdHandle;
    void operator()(FdHandle h) const { ::close(h.fd); }
};
using UniqueFd = std::unique_ptr<FdHandle, FdCloser>;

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

// The temporaries of earlier versions of the program were named ".<name>.<random>", the random
// number in base 36; a copy of one may still be running, or have left some behind.
QByteArray temporaryPrefix(const QByteArray& target)
{
    return '.' + nameOf(target) + '.';
}

// Whether entry is named exactly as one of those temporaries of target's, and by nothing else.
bool isOldTemporaryName(QByteArrayView entry, const QByteArray& prefix)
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

// Whether entry is named as QSaveFile names target's temporary: "<name>." and six random ASCII
// letters. The file stands under that name only between its link and its rename, or for the
// whole write where the file system has no unnamed temporaries. A name of one case, or a
// capitalised word ("kelvaro.ini.backup", "kelvaro.ini.Backup"), is taken for the user's own
// file and left alone.
bool isSaveFileTemporaryName(QByteArrayView entry, const QByteArray& name)
{
    if (entry.size() != name.size() + 7 || !entry.startsWith(name) || entry[name.size()] != '.')
        return false;
    const QByteArrayView random = entry.sliced(name.size() + 1);
    bool lower = false;
    bool laterUpper = false;
    for (qsizetype i = 0; i < random.size(); ++i) {
        const char c = random[i];
        const bool isUpper = c >= 'A' && c <= 'Z';
        if (!isUpper && !(c >= 'a' && c <= 'z'))
            return false;
        lower = lower || !isUpper;
        laterUpper = laterUpper || (isUpper && i > 0);
    }
    return lower && laterUpper;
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

// Removes the temporaries that writes of target killed before their rename left behind. Called
// with the lock file held, so no other copy of the program is writing one. An earlier
// version's writer holds its temporary's lock from creation to rename, and the kernel lets go
// of a killed one's: whatever of those can be locked is left over.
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
    const QByteArray name = nameOf(target);
    std::vector<QByteArray> old;
    std::vector<QByteArray> ours;
    while (const dirent* entry = ::readdir(list.get())) {
        const QByteArrayView entryName(entry->d_name);
        if (isOldTemporaryName(entryName, prefix))
            old.emplace_back(entry->d_name);
        else if (isSaveFileTemporaryName(entryName, name))
            ours.emplace_back(entry->d_name);
    }
    for (const QByteArray& entry : old)
        removeIfStale(dir.get().fd, entry);
    for (const QByteArray& entry : ours) {
        struct stat seen;
        if (::fstatat(dir.get().fd, entry.constData(), &seen, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(seen.st_mode))
            (void)::unlinkat(dir.get().fd, entry.constData(), 0);
    }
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
bool unchangedByEdit(const QByteArray& target, const TFileEdit& edit, const QString& why)
{
    UniqueFd fd = openFd(target, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    QByteArray current;
    if (fd && readAll(fd.get().fd, current)) {
        const std::optional<QByteArray> text = edit(current, true);
        if (!text || *text == current)
            return true;
    }
    qCInfo(settingsLog).noquote() << "cannot write" << QFile::decodeName(target) << "-" << why;
    return false;
}

enum class LockResult
{
    Locked,
    NotAllowed, // the folder takes no lock file: no new file either
    GaveUp,
    Failed
};

// Takes the lock file beside the settings file, which every copy of the program takes for its
// update. A lock whose holder is gone is broken by Qt's rule (its process no longer runs, or
// the file is older than the stale lock time), and only while no process holds it.
LockResult takeLockFile(QLockFile& lock, const QDeadlineTimer& deadline, int& error)
{
    QElapsedTimer unnamed; // since when the lock file has stood without its holder's name
    // Wakes the waiter as soon as a file of the folder goes, so that it takes the lock while its
    // holder syncs the folder: a copy that looked now and then would, with the other saving
    // again at once, find it taken almost every time. Made only when the lock is taken.
    UniqueFd removals;
    bool watchMade = false;
    for (;;) {
        errno = 0;
        if (lock.tryLock(0))
            return LockResult::Locked;
        error = errno;
        if (lock.error() == QLockFile::PermissionError)
            return LockResult::NotAllowed;
        if (lock.error() != QLockFile::LockFailedError)
            return LockResult::Failed;
        if (!watchMade) {
            watchMade = true;
            removals.reset(FdHandle(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)));
            const QByteArray folder = folderOf(QFile::encodeName(lock.fileName()));
            if (removals && ::inotify_add_watch(removals.get().fd, folder.constData(),
                                                IN_DELETE | IN_MOVED_FROM) < 0)
                removals.reset();
            continue; // the lock may have gone before the watch began
        }
        qint64 pid = 0;
        QString host;
        QString app;
        if (lock.getLockInfo(&pid, &host, &app)) {
            unnamed.invalidate();
        } else if (!unnamed.isValid()) {
            unnamed.start();
        } else if (unnamed.hasExpired(kUnnamedLockMs)) {
            // Qt takes such a file for a live one until its stale lock time; it is removed as Qt
            // removes a stale one, never while a process holds it.
            (void)lock.removeStaleLockFile();
            unnamed.invalidate();
            continue;
        }
        if (deadline.hasExpired())
            return LockResult::GaveUp;
        const int wait = int(std::min<qint64>(kLockLookMs, deadline.remainingTime()));
        if (removals) {
            pollfd watch{removals.get().fd, POLLIN, 0};
            if (::poll(&watch, 1, wait) > 0) {
                char events[4096];
                while (::read(removals.get().fd, events, sizeof events) > 0) {
                }
            }
        } else {
            const timespec pause{0, long(wait) * 1'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
}

// Writes text in target's place through QSaveFile: an unnamed temporary in the same folder,
// synced, then linked and renamed over target. QSaveFile keeps the permission bits but not
// the set-id and sticky bits nor the owner and group, which are copied here from old.
bool saveInPlace(const QByteArray& target, const QByteArray& text, const struct stat* old)
{
    const QString name = QFile::decodeName(target);
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        qCInfo(settingsLog).noquote() << "cannot write" << name << "-" << file.errorString();
        return false;
    }
    if (old) {
        const int fd = file.handle();
        // Owner and group may not be ours to give (then the writer owns the new file); the
        // mode always is, and goes last because a change of owner clears set-id bits.
        if (old->st_uid != ::geteuid() || old->st_gid != ::getegid()) {
            if (::fchown(fd, old->st_uid, old->st_gid) != 0)
                (void)::fchown(fd, uid_t(-1), old->st_gid);
        }
        if (::fchmod(fd, old->st_mode & 07777) != 0) {
            qCInfo(settingsLog).noquote()
                << "cannot write" << name << "- its mode cannot be kept:" << errnoText(errno);
            file.cancelWriting();
            return false;
        }
    }
    if (file.write(text) != text.size() || !file.commit()) {
        qCInfo(settingsLog).noquote() << "cannot write" << name << "-" << file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool updateFileAtomically(const QString& path, const TFileEdit& edit)
{
    const QByteArray given = QFile::encodeName(path);
    if (given.isEmpty())
        return false;

    const QDeadlineTimer lockFileDeadline(kLockFileWaitMs);
    for (int round = 0; round < kMaxRounds; ++round) {
        QByteArray target;
        if (!fileToOpen(given, target)) {
            qCInfo(settingsLog).noquote()
                << "not writing" << path
                << "- a link there is not followed (another user's in a shared folder, a loop, "
                   "or a link to nowhere)";
            return false;
        }

        QLockFile lock(QFile::decodeName(target) + QStringLiteral(".lock"));
        int lockError = 0;
        switch (takeLockFile(lock, lockFileDeadline, lockError)) {
        case LockResult::Locked:
            break;
        case LockResult::NotAllowed:
            return unchangedByEdit(target, edit,
                                   QStringLiteral("no lock file can be made beside it: ") +
                                       errnoText(lockError));
        case LockResult::GaveUp:
            qCInfo(settingsLog).noquote() << "not writing" << path << "- gave up waiting for"
                                          << lock.fileName() << "after" << kLockFileWaitMs << "ms";
            return false;
        case LockResult::Failed:
            qCInfo(settingsLog).noquote()
                << "cannot write" << path << "- the lock file" << lock.fileName()
                << "cannot be made:" << errnoText(lockError);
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
                if (!saveInPlace(target, *text, nullptr))
                    return false;
                lock.unlock();
                syncFolder(target);
                return true;
            }
            if (error == EACCES || error == EPERM || error == EROFS)
                return unchangedByEdit(target, edit, errnoText(error));
            qCInfo(settingsLog).noquote() << "cannot write" << path << "-" << errnoText(error);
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
        if (!saveInPlace(target, *text, &locked))
            return false;
        // The new text is in place: a copy waiting for the lock may go on with it while the
        // folder is synced. Without that head start it would, when our next write follows at
        // once, find the lock taken again each time it looked.
        lock.unlock();
        fd.reset();
        syncFolder(target);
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
