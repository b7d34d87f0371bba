// SPDX-License-Identifier: GPL-3.0-or-later

#include "KelvaroRun.h"

#include "support/TestDisplay.h"
#include "support/TestProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Owner read, write and run; group and others read and run (mode 0755), as an installed program's
// files usually are.
constexpr QFileDevice::Permissions kReadAndRun =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// The program and, beside it as in its build folder, the window's module it loads.
bool copyProgram(const QString& binary, const QString& folder)
{
    // Short-circuits: false as soon as the copy or either permission change fails, so a false
    // result may leave a partial copy in the folder.
    return copyKelvaroInto(binary, folder) &&
           QFile::setPermissions(folder + QStringLiteral("/kelvaro"), kReadAndRun) &&
           QFile::setPermissions(folder + QStringLiteral("/kelvaro-window.so"), kReadAndRun);
}

} // namespace

// FFolder can be taken from FDir here only because FDir is declared before FFolder, so it is
// already constructed; the results of the copy and chowns are not checked.
KelvaroRun::KelvaroRun(const TestDisplay& display, const QString& binary, uid_t user)
    : FDisplay(display), FBinary(binary), FFolder(FDir.path()), FUser(user)
{
    const QString program = FDir.filePath(QStringLiteral("kelvaro"));
    copyProgram(binary, FDir.path());
    // A run under another uid needs the folder and program to be its own, so that it can write its
    // settings file beside them.
    if (FUser != 0) {
        (void)::chown(QFile::encodeName(FDir.path()).constData(), FUser, FUser);
        (void)::chown(QFile::encodeName(program).constData(), FUser, FUser);
        (void)::chown(QFile::encodeName(FDir.filePath(QStringLiteral("kelvaro-window.so")))
                          .constData(),
                      FUser, FUser);
    }
}

// Ends the program before the clipboard's xclip, so the program is never left without the owner it
// might still be reading from.
KelvaroRun::~KelvaroRun()
{
    end();
    if (FClipboardOwner)
        endTestProcess(FClipboardOwner.get());
}

QString KelvaroRun::program() const
{
    return FFolder + QStringLiteral("/kelvaro");
}

QString KelvaroRun::settingsFile() const
{
    return FFolder + QStringLiteral("/kelvaro.ini");
}

// Only the path is taken: the folder still belongs to other's temporary directory, which is
// removed with it, so other must outlive this run's use of it.
void KelvaroRun::shareFolderOf(const KelvaroRun& other)
{
    FFolder = other.FFolder;
}

bool KelvaroRun::installInto(const QString& folder)
{
    // mkpath also succeeds when the folder already exists; FFolder changes only after a full copy,
    // so a failure leaves the earlier folder in use.
    if (!QDir().mkpath(folder) || !copyProgram(FBinary, folder))
        return false;
    FFolder = folder;
    return true;
}

void KelvaroRun::limitFiles(rlim_t soft, rlim_t hard)
{
    // Stored only; it takes effect in the child at the next launch.
    FFileLimit = {soft, hard};
}

bool KelvaroRun::launch(const QProcessEnvironment& env)
{
    // Any earlier process is ended before FProcess is replaced, and the cached main window is
    // dropped, since the new process has new window ids.
    end();
    // Removed so errorOutput holds only this launch's standard error.
    QFile::remove(FLogDir.filePath(QStringLiteral("stderr")));
    FMain.clear();
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessEnvironment(env);
    FProcess->setWorkingDirectory(FFolder);
    FProcess->setProgram(program());
    FProcess->setArguments(FArguments);
    FProcess->setStandardOutputFile(QProcess::nullDevice());
    FProcess->setStandardErrorFile(FLogDir.filePath(QStringLiteral("stderr")));
    // Copied into locals so the lambda captures values, not this; it runs in the forked child
    // before exec.
    const uid_t user = FUser;
    const std::optional<struct rlimit> files = FFileLimit;
    // The child gets SIGKILL if the test process dies, so no program outlives a crashed test.
    FProcess->setChildProcessModifier([user, files] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Groups, then gid, then uid: once the uid is dropped, the first two would no longer be
        // permitted. A failure exits with 126 instead of running under the test's own identity.
        if (user != 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
            ::_exit(126);
        if (files && ::setrlimit(RLIMIT_NOFILE, &*files) != 0)
            ::_exit(126);
    });
    FProcess->start();
    // Only checks that the process started, waiting up to 5 s.
    return FProcess->waitForStarted(5000);
}

int KelvaroRun::runToEnd(const QProcessEnvironment& env, int timeoutMs)
{
    if (!launch(env))
        return -1;
    // On timeout the program is ended by its id and -1 is returned; a crash also gives -1, so -1
    // does not tell the two apart.
    if (!FProcess->waitForFinished(timeoutMs)) {
        end();
        return -1;
    }
    return FProcess->exitStatus() == QProcess::NormalExit ? FProcess->exitCode() : -1;
}

bool KelvaroRun::startWithoutWindow(const QProcessEnvironment& env)
{
    return launch(FDisplay.environment(env));
}

bool KelvaroRun::start(const QProcessEnvironment& env, int timeoutMs)
{
    if (!launch(FDisplay.environment(env)))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    // Polls every 50 ms; stops early when the program exits, so a program that quits at once fails
    // fast instead of waiting out the full timeout.
    while (windows().isEmpty()) {
        if (deadline.hasExpired() || FProcess->state() != QProcess::Running)
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool KelvaroRun::startToMainWindow(const QProcessEnvironment& env, int timeoutMs)
{
    if (!start(env, timeoutMs))
        return false;
    // A fresh deadline, so with the default 15000 ms the whole call can take up to about 30 s
    // before activation.
    QDeadlineTimer deadline(timeoutMs);
    while (mainWindow().isEmpty()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return activateMain();
}

// SIGCONT first: a run stopped with kill(SIGSTOP) would otherwise leave the ending signals pending
// until it is resumed.
void KelvaroRun::end()
{
    if (!FProcess)
        return;
    ::kill(static_cast<pid_t>(FProcess->processId()), SIGCONT);
    endTestProcess(FProcess.get());
}

void KelvaroRun::kill(int signal)
{
    if (!running())
        return;
    ::kill(static_cast<pid_t>(FProcess->processId()), signal);
    // Only these two end it; other signals (SIGSTOP, SIGUSR1) return at once without waiting.
    if (signal == SIGKILL || signal == SIGTERM)
        FProcess->waitForFinished(5000);
}

int KelvaroRun::close(int timeoutMs)
{
    // Each way this can fail is said, since it was seen to fail only in loaded full runs.
    if (!running()) {
        qWarning("close: the program is not running");
        return -1;
    }
    // Alt+F4 goes to whichever window has the focus, so the main window must hold it first.
    if (!activateMain()) {
        qWarning("close: the main window could not be activated (windows: %s)",
                 qPrintable(windows().join(u' ')));
        return -1;
    }
    if (!keys({QStringLiteral("alt+F4")})) {
        qWarning("close: xdotool could not send Alt+F4");
        return -1;
    }
    if (!FProcess->waitForFinished(timeoutMs)) {
        qWarning("close: still running %d ms after Alt+F4 (windows: %s); its threads:\n%s",
                 timeoutMs, qPrintable(windows().join(u' ')), threadStacks().constData());
        return -1;
    }
    if (FProcess->exitStatus() != QProcess::NormalExit) {
        qWarning("close: the program crashed; standard error:\n%s", errorOutput().constData());
        return -1;
    }
    return FProcess->exitCode();
}

QByteArray KelvaroRun::threadStacks() const
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    // Also returns this text when the program is not running.
    if (gdb.isEmpty() || !running())
        return "(gdb is not installed)";
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(gdb, {QStringLiteral("-batch"), QStringLiteral("-p"), QString::number(pid()),
                      QStringLiteral("-ex"), QStringLiteral("thread apply all bt 30")});
    if (!probe.waitForFinished(20000)) {
        endTestProcess(&probe);
        return "(gdb did not finish)";
    }
    return probe.readAll();
}

bool KelvaroRun::running() const
{
    return FProcess && FProcess->state() == QProcess::Running;
}

qint64 KelvaroRun::pid() const
{
    return FProcess ? FProcess->processId() : 0;
}

QByteArray KelvaroRun::errorOutput()
{
    return fileBytes(FLogDir.filePath(QStringLiteral("stderr")));
}

QString KelvaroRun::xdotool(const QStringList& args, int timeoutMs) const
{
    return FDisplay.run(QStringLiteral("xdotool"), args, timeoutMs);
}

// The title must be exactly "Kelvaro"; hidden and minimized windows are left out by --onlyvisible.
QStringList KelvaroRun::windows() const
{
    if (!running())
        return {};
    // xdotool exits non-zero when nothing matches: an empty list then.
    return xdotool({QStringLiteral("search"), QStringLiteral("--all"),
                    QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(pid()), QStringLiteral("--name"), QStringLiteral("^Kelvaro$")})
        .split(u'\n', Qt::SkipEmptyParts);
}

bool KelvaroRun::isDialog(const QString& window) const
{
    // Decided by the window type that xprop prints; a failed xprop yields no match and so counts
    // as not a dialog.
    return FDisplay
        .run(QStringLiteral("xprop"),
             {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")})
        .contains(QLatin1String("_NET_WM_WINDOW_TYPE_DIALOG"));
}

QString KelvaroRun::mainWindow() const
{
    // The cache is kept once filled, so a later minimize, which hides the window from windows(),
    // does not lose it.
    if (!FMain.isEmpty())
        return FMain;
    for (const QString& w : windows())
        if (!isDialog(w))
            return FMain = w;
    return {};
}

QStringList KelvaroRun::dialogs() const
{
    QStringList found;
    for (const QString& w : windows())
        if (isDialog(w))
            found << w;
    return found;
}

bool KelvaroRun::activate(const QString& window) const
{
    // --sync waits until the window manager reports it active; a null output means xdotool failed.
    if (window.isEmpty() ||
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}).isNull())
        return false;
    // The window manager reports the window active before the keyboard focus is there: keys
    // sent in between go to the root window.
    QDeadlineTimer deadline(3000);
    while (xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}).trimmed() != window) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool KelvaroRun::keys(const QStringList& names, int delayMs) const
{
    // The timeout grows with the keys: two keys at 40 ms apart get 5000 + 2 × 60 = 5120 ms.
    return !xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                QString::number(delayMs)} +
                        names,
                    5000 + int(names.size()) * (delayMs + 20))
                .isNull();
}

bool KelvaroRun::type(const QString& text, int delayMs) const
{
    return !xdotool(
                {QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text},
                5000 + int(text.size()) * (delayMs + 20))
                .isNull();
}

QString KelvaroRun::clipboard() const
{
    return FDisplay.run(
        QStringLiteral("xclip"),
        {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, 3000);
}

bool KelvaroRun::setClipboard(const QByteArray& utf8)
{
    // An earlier xclip still serving the clipboard is ended first, so only one owner is left.
    if (FClipboardOwner)
        endTestProcess(FClipboardOwner.get());
    FClipboardOwner = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FDisplay.display());
    FClipboardOwner->setProcessEnvironment(env);
    FClipboardOwner->setStandardOutputFile(QProcess::nullDevice());
    // No stderr file is set, unlike the program's launch; the death signal still ties this xclip
    // to the test process.
    FClipboardOwner->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // -quiet: in the foreground, serving the clipboard until another client takes it.
    FClipboardOwner->start(QStringLiteral("xclip"),
                           {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                            QStringLiteral("clipboard"), QStringLiteral("-i")});
    if (!FClipboardOwner->waitForStarted(3000))
        return false;
    FClipboardOwner->write(utf8);
    // xclip reads until end of input, so closing the channel is what lets it start serving the
    // text.
    FClipboardOwner->closeWriteChannel();
    FClipboardOwner->waitForBytesWritten(3000);
    // Taken once a reader gets the text back.
    QDeadlineTimer deadline(3000);
    while (clipboard().toUtf8() != utf8) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

QString KelvaroRun::copiedText()
{
    // Put in the clipboard first, so that a copy which changes nothing can be told apart from a
    // copy of an empty text.
    static const QByteArray kMarker = "\x01kelvaro-test-marker\x01";
    if (!setClipboard(kMarker) || !keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}))
        return {};
    QDeadlineTimer deadline(3000);
    for (;;) {
        const QString text = clipboard();
        // A null text means xclip failed; it is read again until the deadline.
        if (!text.isNull() && text.toUtf8() != kMarker)
            return text;
        // An empty box copies nothing: the marker stays.
        if (deadline.hasExpired())
            return text.isNull() ? text : QStringLiteral("");
        QThread::msleep(20);
    }
}

bool KelvaroRun::deactivate() const
{
    // Uses the cached main window, so this works even after an earlier minimize hid it from
    // windows().
    const QString window = mainWindow();
    if (window.isEmpty() ||
        xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), window}).isNull())
        return false;
    // Until the focus has left the window.
    QDeadlineTimer deadline(3000);
    while (xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}).trimmed() == window) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    // Qt takes a focus that does not come back within a moment (400 ms on xcb) for the
    // application's deactivation; the window stays away longer than that.
    QThread::msleep(1000);
    return true;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when every byte was written; empty bytes give true as soon as the file opens and
    // is truncated.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

long residentKb(qint64 pid)
{
    // A status line "VmRSS:     12345 kB" gives 12345; kernel threads and ended processes have no
    // such line and give -1.
    const QByteArray status = fileBytes(QStringLiteral("/proc/%1/status").arg(pid));
    const auto m = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB"))
                       .match(QString::fromLatin1(status));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

long cpuMs(qint64 pid)
{
    // Fields 14 and 15 (utime, stime), counted after the command's closing parenthesis.
    const QByteArray stat = fileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    // The last ')' is used because the command name itself may contain ')' or blanks.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    // Skipping ") " makes field 3 (state) index 0, so field 14 is index 11 and field 15 is index
    // 12; at least 13 fields are needed.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const long ticks = fields[11].toLong() + fields[12].toLong();
    // Ticks to milliseconds: at 100 ticks per second, 250 ticks give 250 × 1000 / 100 = 2500 ms.
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}
