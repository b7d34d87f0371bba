// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/AtomicUpdate.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// How long a writer waits for another copy of the program to finish its update. A copy's
// write of a file of 100,000 profiles holds the lock for some 15 ms; a lock held much longer
// is not a copy's write, and waiting for it would only freeze the window.
constexpr int kLockWaitMs = 250;

// Links followed on the way to the file at most, as the kernel allows.
constexpr int kMaxLinks = 40;

// Rounds of an update at most, each lost to a write another process completed.
constexpr int kMaxRounds = 1000;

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

// Whether path names the file open as fd, itself and not through a link.
bool namesFile(const QByteArray& path, int fd)
{
    struct stat named;
    struct stat opened;
    return ::lstat(path.constData(), &named) == 0 && ::fstat(fd, &opened) == 0 &&
           sameFile(named, opened);
}

// Removes a temporary file unless it has been put in place, and only while the name is still
// that file's.
class TempFileGuard
{
public:
    TempFileGuard(QByteArray path, int fd) : FPath(std::move(path))
    {
        if (::fstat(fd, &FFile) != 0)
            FPath.clear();
    }
    ~TempFileGuard()
    {
        struct stat named;
        if (!FPath.isEmpty() && ::lstat(FPath.constData(), &named) == 0 && sameFile(named, FFile))
            ::unlink(FPath.constData());
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void dismiss() { FPath.clear(); }

private:
    QByteArray FPath;
    struct stat FFile;
};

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

// A file's temporaries are named ".<name>.<random>", the random number in base 36.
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
    out.clear();
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buffer, n);
        offset += n;
    }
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

bool lockExclusive(int fd)
{
    const QDeadlineTimer deadline(kLockWaitMs);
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

// Removes the temporaries that earlier writes of target left behind, killed before their
// rename. A writer holds its temporary's lock from creation to rename, and the kernel lets go
// of a killed one's; whatever can be locked is left over. Called with target's own lock held,
// so that no other copy cleans these names at the same time.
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
        TempFileGuard guard(tempPath, fd.get().fd);
        if (!lockExclusive(fd.get().fd))
            return UniqueFd();
        // Between the creation and the lock, another copy may have taken the file for one left
        // over and removed it; then a new name is needed.
        if (!namesFile(tempPath, fd.get().fd))
            continue;
        guard.dismiss();
        return fd;
    }
    return UniqueFd();
}

// Writes text into a new hidden file beside target and syncs it; the caller renames it.
UniqueFd writeTemporary(const QByteArray& target, const QByteArray& text, QByteArray& tempPath,
                        const struct stat* like)
{
    UniqueFd fd = createTemporary(target, tempPath);
    if (!fd)
        return UniqueFd();
    TempFileGuard guard(tempPath, fd.get().fd);
    if (!writeAll(fd.get().fd, text))
        return UniqueFd();
    if (like) {
        // Owner and group may not be ours to give (then the writer owns the new file); the
        // mode always is, and goes last because a change of owner clears set-id bits.
        if (like->st_uid != ::geteuid() || like->st_gid != ::getegid()) {
            if (::fchown(fd.get().fd, like->st_uid, like->st_gid) != 0)
                (void)::fchown(fd.get().fd, uid_t(-1), like->st_gid);
        }
        if (::fchmod(fd.get().fd, like->st_mode & 07777) != 0)
            return UniqueFd();
    }
    if (::fsync(fd.get().fd) != 0)
        return UniqueFd();
    guard.dismiss();
    return fd;
}

void syncFolder(const QByteArray& target)
{
    if (UniqueFd dir = openFd(folderOf(target), O_RDONLY | O_DIRECTORY))
        (void)::fsync(dir.get().fd);
}

bool closeChecked(UniqueFd fd)
{
    return ::close(fd.release().fd) == 0;
}

// Closes the temporary, reporting a failed write that only the close shows, while a second
// descriptor, held, keeps the temporary's lock until the rename is done.
bool closeKeepingLock(UniqueFd temp, UniqueFd& held)
{
    held.reset(FdHandle(::fcntl(temp.get().fd, F_DUPFD_CLOEXEC, 0)));
    return held && closeChecked(std::move(temp));
}

// Puts text in the place of target, the old file, whose lock the caller holds through
// oldFile and hands over.
bool replaceExisting(const QByteArray& target, const QByteArray& text, const struct stat& old,
                     UniqueFd oldFile)
{
    QByteArray tempPath;
    UniqueFd held; // kept until the temporary is in place or the guard has removed it
    UniqueFd temp = writeTemporary(target, text, tempPath, &old);
    if (!temp)
        return false;
    TempFileGuard guard(tempPath, temp.get().fd);
    if (!closeKeepingLock(std::move(temp), held))
        return false;
    if (::rename(tempPath.constData(), target.constData()) != 0)
        return false;
    guard.dismiss();
    // The new text is in place: a copy waiting for the lock may go on with it while the folder
    // is synced. Without that head start it would, when our next write follows at once, find
    // the file replaced again each time it got the old one's lock.
    held.reset();
    oldFile.reset();
    syncFolder(target);
    return true;
}

enum class CreateResult
{
    Created,
    Exists,
    Failed
};

// Puts a new file in place only if there still is none, so that two copies creating the file at
// once cannot overwrite each other's first write; the loser retries with the file now there.
CreateResult createNew(const QByteArray& target, const QByteArray& text)
{
    QByteArray tempPath;
    UniqueFd held; // kept until the temporary is in place or the guard has removed it
    UniqueFd temp = writeTemporary(target, text, tempPath, nullptr);
    if (!temp)
        return CreateResult::Failed;
    TempFileGuard guard(tempPath, temp.get().fd);
    if (!closeKeepingLock(std::move(temp), held))
        return CreateResult::Failed;

    bool placed = ::renameat2(AT_FDCWD, tempPath.constData(), AT_FDCWD, target.constData(),
                              RENAME_NOREPLACE) == 0;
    if (placed) {
        guard.dismiss();
    } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        // No such rename on this file system: a hard link fails as well when the name is taken.
        placed = ::link(tempPath.constData(), target.constData()) == 0;
        if (!placed && errno != EEXIST) {
            if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
                return CreateResult::Failed;
            // Neither is available (as on FAT): a plain rename, exposed to a simultaneous
            // first write only.
            placed = ::rename(tempPath.constData(), target.constData()) == 0;
            if (!placed)
                return CreateResult::Failed;
            guard.dismiss();
        }
    }
    if (!placed)
        return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    held.reset();
    syncFolder(target);
    return CreateResult::Created;
}

// For a file we may not write: the update succeeds only when it would change nothing.
bool unchangedByEdit(const QByteArray& target, const TFileEdit& edit)
{
    UniqueFd fd = openFd(target, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    QByteArray current;
    if (!fd || !readAll(fd.get().fd, current))
        return false;
    const std::optional<QByteArray> text = edit(current, true);
    return !text || *text == current;
}

} // namespace

bool updateFileAtomically(const QString& path, const TFileEdit& edit)
{
    const QByteArray given = QFile::encodeName(path);
    if (given.isEmpty())
        return false;

    // Another round is needed only when another process replaced or created the file between
    // our open and our lock, that is when it finished a write of its own. A copy writing at once
    // again can win the lock on its new file many times over when the processor is busy, so
    // the rounds are bounded only against a file replaced without end.
    for (int round = 0; round < kMaxRounds; ++round) {
        QByteArray target;
        if (!fileToOpen(given, target))
            return false;

        // No link at the end any more: one put there since is looked at in the next round.
        UniqueFd fd = openFd(target, O_RDWR | O_NONBLOCK | O_NOFOLLOW);
        if (!fd) {
            if (errno == ELOOP)
                continue;
            if (errno == ENOENT) {
                const std::optional<QByteArray> text = edit(QByteArray(), false);
                if (!text)
                    return true;
                const CreateResult created = createNew(target, *text);
                if (created == CreateResult::Exists)
                    continue;
                return created == CreateResult::Created;
            }
            if (errno == EACCES || errno == EPERM || errno == EROFS)
                return unchangedByEdit(target, edit);
            return false;
        }

        if (!lockExclusive(fd.get().fd))
            return false;
        struct stat locked;
        struct stat now;
        if (::fstat(fd.get().fd, &locked) != 0 || !S_ISREG(locked.st_mode))
            return false;
        // The lock belongs to the file we opened; if another copy renamed a new file into
        // place meanwhile, that one is current and has to be locked instead.
        if (::stat(target.constData(), &now) != 0 || now.st_dev != locked.st_dev ||
            now.st_ino != locked.st_ino)
            continue;
        removeStaleTemporaries(target);

        QByteArray current;
        if (!readAll(fd.get().fd, current))
            return false;
        const std::optional<QByteArray> text = edit(current, true);
        if (!text || *text == current)
            return true;
        return replaceExisting(target, *text, locked, std::move(fd));
    }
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
