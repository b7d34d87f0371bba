// SPDX-License-Identifier: GPL-3.0-or-later
// The settings service alone, without the window: the CPU and disk cost of one read of a key
// and one write of a new key (locked, written to a temporary file, synced and renamed into
// place), on a given settings file. It goes through TIniFile, as the program does, so the
// buffers are the program's (a value of 2,048 characters). Prints "read_ms=…" and "write_ms=…"
// a run; a write that failed prints -1.
// Usage: kelvaro_bench_inicost SETTINGS_FILE RUNS
#include "settings/IniFile.h"
#include "settings/SettingsError.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: inicost SETTINGS_FILE RUNS\n", stderr);
        return 2;
    }
    const int runs = QByteArray(argv[2]).toInt();
    // One object for every run: the file is read again on each call, never cached.
    TIniFile ini(QString::fromLocal8Bit(argv[1]));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QString v = ini.ReadString(u"Profile"_s, u"Default"_s, QString());
        const double readMs = t.nsecsElapsed() / 1e6;
        t.restart();
        double writeMs = -1.0;
        try {
            ini.WriteString(u"Profile"_s, u"inicost%1"_s.arg(i), v);
            writeMs = t.nsecsElapsed() / 1e6;
        } catch (const ESettingsWriteError&) {
        }
        std::printf("read_ms=%.3f\nwrite_ms=%.3f\n", readMs, writeMs);
        std::fflush(stdout);
    }
    return 0;
}
