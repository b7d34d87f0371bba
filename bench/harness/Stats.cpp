// SPDX-License-Identifier: GPL-3.0-or-later

#include "Stats.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double rounded(double v, int decimals)
{
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

} // namespace

double Samples::median() const
{
    if (values.isEmpty())
        return std::numeric_limits<double>::quiet_NaN();
    QList<double> s = values;
    std::sort(s.begin(), s.end());
    const qsizetype n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

double Samples::min() const
{
    return values.isEmpty() ? std::numeric_limits<double>::quiet_NaN()
                            : *std::min_element(values.begin(), values.end());
}

double Samples::max() const
{
    return values.isEmpty() ? std::numeric_limits<double>::quiet_NaN()
                            : *std::max_element(values.begin(), values.end());
}

QJsonObject Samples::json(int decimals) const
{
    QJsonObject o;
    if (values.isEmpty()) {
        o[QStringLiteral("n")] = 0;
        return o;
    }
    o[QStringLiteral("median")] = rounded(median(), decimals);
    o[QStringLiteral("min")] = rounded(min(), decimals);
    o[QStringLiteral("max")] = rounded(max(), decimals);
    o[QStringLiteral("n")] = int(values.size());
    QJsonArray a;
    for (double v : values)
        a.append(rounded(v, decimals));
    o[QStringLiteral("samples")] = a;
    return o;
}

double ratio(double a, double b)
{
    if (std::isnan(a) || std::isnan(b) || b == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return a / b;
}

void RoundSamples::add(const QString& key, int round, double v)
{
    all[key].add(v);
    byRound[key][round] = v;
}

Samples RoundSamples::paired(const QString& a, const QString& b) const
{
    Samples s;
    const auto ia = byRound.find(a), ib = byRound.find(b);
    if (ia != byRound.end() && ib != byRound.end())
        for (const auto& [round, v] : ia->second)
            if (ib->second.count(round))
                s.add(v / ib->second.at(round));
    return s;
}
