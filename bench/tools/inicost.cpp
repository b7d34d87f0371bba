// The settings service alone, without the window: the CPU and disk cost of one read of a key,
// one listing of the section's keys, and one write of a new key (locked, written to a temporary
// file, synced and renamed into place), on a given settings file. Prints "read_ms=…",
// "keys_ms=…" and "write_ms=…" a run.
// Usage: kelvaro_bench_inicost SETTINGS_FILE RUNS
#include "settings/ProfileService.h"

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
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int runs = QByteArray(argv[2]).toInt();
    TProfileService service;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QString v = service.getString(file, QStringLiteral("Profile"),
                                            QStringLiteral("Default"), QString(), 2048);
        std::printf("read_ms=%.3f\n", t.nsecsElapsed() / 1e6);
        t.restart();
        const QStringList keys = service.getKeyNames(file, QStringLiteral("Profile"), 16384);
        std::printf("keys_ms=%.3f\n", t.nsecsElapsed() / 1e6);
        t.restart();
        const bool ok = service.writeString(file, QStringLiteral("Profile"),
                                            QStringLiteral("inicost%1").arg(i), v);
        std::printf("write_ms=%.3f\n", ok ? t.nsecsElapsed() / 1e6 : -1.0);
        std::fflush(stdout);
        (void)keys;
    }
    return 0;
}
