// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QJsonObject>
#include <QList>

// The samples of one figure: median, minimum and maximum, and the samples themselves.
struct Samples
{
    QList<double> values;

    void add(double v) { values.append(v); }
    bool empty() const { return values.isEmpty(); }
    qsizetype count() const { return values.size(); }
    double median() const;
    double min() const;
    double max() const;
    // {"median":…, "min":…, "max":…, "n":…, "samples":[…]}
    QJsonObject json(int decimals = 3) const;
};

// a / b, or NaN when either is missing or b is 0.
double ratio(double a, double b);
