// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>

// The samples of one figure: median, minimum and maximum (NaN without samples), and the samples
// themselves.
struct Samples
{
    QList<double> values;

    void add(double v) { values.append(v); }
    bool empty() const { return values.isEmpty(); }
    double median() const;
    double min() const { return empty() ? std::nan("") : *std::ranges::min_element(values); }
    double max() const { return empty() ? std::nan("") : *std::ranges::max_element(values); }
    // {"median":…, "min":…, "max":…, "n":…, "samples":[…]}
    QJsonObject json(int decimals = 3) const;
};

// a / b, or NaN when either is missing or b is 0.
inline double ratio(double a, double b)
{
    return b == 0 ? std::nan("") : a / b;
}

// The samples of several programs taken in rounds, by the programs' keys: each one's samples,
// and the ratio of two within each round, which a slow round moves less than the medians.
struct RoundSamples
{
    std::map<QString, Samples> all;
    std::map<QString, std::map<int, double>> byRound;

    void add(const QString& key, int round, double v)
    {
        all[key].add(v);
        byRound[key][round] = v;
    }
    Samples& operator[](const QString& key) { return all[key]; }
    // a over b in every round that has both.
    Samples paired(const QString& a, const QString& b) const;
};
