// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Stats.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

struct Config;

// A line of progress on standard output.
void say(const QString& text);
// The value with that many decimals, or "–" when it is missing (NaN).
QString fmt(double v, int decimals = 1);
// "median (min–max)", or "–" without samples.
QString spread(const Samples& s, int decimals = 1);
// A ratio as "1.23×", in bold ("**1.23×**") when it is the one a goal is set on.
QString times(double ratio, bool bold = false);

// A reference's cells in a figure's rows: the reference with its value, the ratio, the goal.
struct RefCells
{
    QString reference, ratio = {}, goal = {};
};

// What a run found: the rows of the Markdown table, the goals with whether they were met, the
// notes, and the figures with every sample for the JSON.
class Report
{
public:
    // Kept for both files, and printed at once.
    void note(const QString& text);
    // known is false when the figure could not be measured: "not measured", neither met nor not.
    void goal(const QString& figure, const QString& target, const QString& value, bool met,
              bool known = true);
    // One row of the figures table: figure, Kelvaro, reference, ratio, goal. A row whose first
    // cell is empty continues the figure above it.
    void row(const QStringList& cells);
    // A figure's rows: Kelvaro's value beside the first reference, then a row a reference.
    void rows(const QString& figure, const QString& kelvaro, const QList<RefCells>& refs);
    void figures(const QString& key, const QJsonObject& value);
    // A table of its own, after the goals: a title line, its header and its rows.
    void section(const QString& title, const QStringList& header, const QList<QStringList>& rows);

    // Writes the JSON and the Markdown where the configuration says, and prints the Markdown.
    void write(const Config& cfg) const;

private:
    QJsonObject FFigures;
    QJsonArray FGoals;
    QStringList FNotes;
    QStringList FTable, FGoalRows, FSections; // Markdown lines
};
