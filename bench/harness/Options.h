// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What one run of the harness measures, and where its figures go. The fields that options set
// get their defaults from the options (Options.cpp), not from here.
struct Config
{
    QString kelvaro;
    QString work;
    QString pavucontrol;
    QString pavucontrolNote;
    QString pavucontrolTitle;
    QString json;
    QString table;
    QString command;
    QString revision;
    QStringList only; // the measurements' names
    int runs = 0;
    int bareRuns = 0;      // start-ups on the display without a window manager
    int breakdownRuns = 0; // of each program, for the start-up breakdown
    // Short windows in many alternating rounds: a burst of load from a neighbour then hits
    // one window of one program, and the median of the paired ratios leaves it out.
    int idleRounds = 20;
    int idleWindowMs = 1500;
    int countWindowMs = 3000;
    int writeRuns = 15;
    int saveRuns = 10;
    QList<int> sizes{10, 1000, 10000, 100000};
};

// The configuration the command line asks for, --only among the measurements named (its "all"
// becomes all of them). Prints the usage and exits for --help, and prints why and exits with
// status 2 when an option is missing or its value is not taken.
Config configFromCommandLine(const QStringList& arguments, const QStringList& measurements);
