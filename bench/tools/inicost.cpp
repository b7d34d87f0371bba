// SPDX-License-Identifier: GPL-3.0-or-later
// The settings service alone, without the window: the CPU and disk cost of one read of a key,
// one listing of the section's keys, and one write of a new key (locked, written to a temporary
// file, synced and renamed into place), on a given settings file. It goes through TIniFile, as
// the program does, so the buffers are the program's (a value of 2,048 characters, a key list
// of 16,384 bytes). Prints "read_ms=…", "keys_ms=…" and "write_ms=…" a run; a write that
// failed prints -1.
// Usage: kelvaro_bench_inicost SETTINGS_FILE RUNS
#include "settings/IniFile.h"
#include "settings/SettingsError.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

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
    const QString section = QStringLiteral("Profile");
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QString v = ini.ReadString(section, QStringLiteral("Default"), QString());
        std::printf("read_ms=%.3f\n", t.nsecsElapsed() / 1e6);
        t.restart();
        QStringList keys;
        ini.ReadSection(section, keys);
        std::printf("keys_ms=%.3f\n", t.nsecsElapsed() / 1e6);
        t.restart();
        double writeMs = -1.0;
        try {
            ini.WriteString(section, QStringLiteral("inicost%1").arg(i), v);
            writeMs = t.nsecsElapsed() / 1e6;
        } catch (const ESettingsWriteError&) {
        }
        std::printf("write_ms=%.3f\n", writeMs);
        std::fflush(stdout);
    }
    return 0;
}
