// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/types.h>

class TestDisplay;

// The real program, copied into a folder of its own (its settings file lives beside it), on a
// test display: started from an argument list, its windows found and driven with xdotool, and
// ended by its id. Several may share one folder, as copies of one installation do.
class KelvaroRun
{
public:
    // user: the uid and gid the program runs as, 0 for this test's own.
    KelvaroRun(const TestDisplay& display, const QString& binary, uid_t user = 0);
    ~KelvaroRun();
    KelvaroRun(const KelvaroRun&) = delete;
    KelvaroRun& operator=(const KelvaroRun&) = delete;

    // Starts the program with this environment (the display's variables are added) and waits,
    // at most timeoutMs, until a window of its titled "Kelvaro" is visible: the main window or
    // an error box before it. False when it did not start or showed nothing in time.
    bool start(const QProcessEnvironment& env, int timeoutMs = 15000);
    // Starts it without waiting for a window (one started with --tray shows none); false when
    // it did not start.
    bool startWithoutWindow(const QProcessEnvironment& env);
    // The command-line arguments the program is started with from now on.
    void setArguments(const QStringList& arguments) { FArguments = arguments; }
    // Starts it and waits for the main window, activated; false otherwise.
    bool startToMainWindow(const QProcessEnvironment& env, int timeoutMs = 15000);
    // Runs it with exactly this environment (no display added) until it ends, at most
    // timeoutMs (then it is ended by its id): its exit code, or -1 when a signal ended it or it
    // did not end in time.
    int runToEnd(const QProcessEnvironment& env, int timeoutMs = 15000);
    // The limit of open files the program is started with from now on (setrlimit in the child).
    void limitFiles(rlim_t soft, rlim_t hard);
    // Ends it by its id (SIGTERM, then SIGKILL); nothing when it is not running.
    void end();
    // Sends a signal to it by its id and waits (bounded) for it to end when the signal is fatal.
    void kill(int signal);
    // Closes the main window with Alt+F4 and waits (bounded) until the program exits; its exit
    // code, or -1 when it did not exit normally in time.
    int close(int timeoutMs = 15000);

    bool running() const;
    qint64 pid() const;
    QProcess& process() { return *FProcess; }
    // Everything the program wrote to its standard error so far.
    QByteArray errorOutput();

    // The visible windows of this program titled "Kelvaro".
    QStringList windows() const;
    // Whether the window is a dialog (an error box), not the main window.
    bool isDialog(const QString& window) const;
    // The main window once it has been visible (minimized it stays the same), or empty.
    QString mainWindow() const;
    // The visible error boxes.
    QStringList dialogs() const;
    bool activate(const QString& window) const;
    bool activateMain() const { return activate(mainWindow()); }

    // xdotool on the display; its output, or a null string on failure.
    QString xdotool(const QStringList& args, int timeoutMs = 5000) const;
    // Key presses (xdotool key names) to the focused window, delayMs apart.
    bool keys(const QStringList& names, int delayMs = 40) const;
    bool type(const QString& text, int delayMs = 40) const;
    // Deactivates the application: the main window minimized, which moves the focus away
    // (openbox gives it straight back when it is only set to the root window), for a second.
    bool deactivate() const;

    // The X clipboard: its text (xclip), or a null string when nobody holds it; and a text
    // put there, held by an xclip of this run's (ended by its id) until another client takes
    // the clipboard.
    QString clipboard() const;
    bool setClipboard(const QByteArray& utf8);
    // What the focused line edit holds: Ctrl+A and Ctrl+C there, then the clipboard read
    // until it is no longer the marker put there before; a null string when nothing came.
    QString copiedText();

    // The folder the program and its settings file are in.
    QString folder() const { return FDir.path(); }
    QString program() const;
    QString settingsFile() const;
    // Shares another run's folder, program and settings file instead of this one's own.
    void shareFolderOf(const KelvaroRun& other);
    // Puts a copy of the program in this folder instead (made when missing, the copy this
    // test's own, readable and runnable by all, as an installation's is) and runs it from
    // there; false when it could not be copied.
    bool installInto(const QString& folder);
    // Runs the program already installed in this folder (by the build's install rules).
    void useInstalledIn(const QString& folder) { FFolder = folder; }

private:
    // Every thread's stack of the running program, as gdb prints it, for a failure's log.
    QByteArray threadStacks() const;
    bool launch(const QProcessEnvironment& env);

    const TestDisplay& FDisplay;
    const QString FBinary;
    QTemporaryDir FDir;
    // Its standard error, outside the program's folder.
    QTemporaryDir FLogDir;
    QString FFolder;
    uid_t FUser;
    std::optional<struct rlimit> FFileLimit;
    QStringList FArguments;
    std::unique_ptr<QProcess> FProcess;
    std::unique_ptr<QProcess> FClipboardOwner;
    mutable QString FMain;
};

// A file's bytes; empty when it cannot be read.
QByteArray fileBytes(const QString& path);
bool writeBytes(const QString& path, const QByteArray& bytes);
// Resident memory (kB) and CPU time used (ms) of a process, from /proc; -1 when unknown.
long residentKb(qint64 pid);
long cpuMs(qint64 pid);
