// SPDX-License-Identifier: GPL-3.0-or-later

#include "Stats.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

double Samples::median() const
{
    if (empty())
        return std::nan("");
    // Sorts a copy so that values keeps the order the samples were taken in, which json() lists.
    QList<double> s = values;
    std::ranges::sort(s);
    // Averages the two middle elements: with 4 samples, indices 1 and 2; with 3, index 1 with
    // itself.
    return (s[(s.size() - 1) / 2] + s[s.size() / 2]) / 2;
}

QJsonObject Samples::json(int decimals) const
{
    if (empty())
        return {{u"n"_s, 0}};
    // With 2 decimals the scale is 100, so 1.2345 becomes 123.45, rounds to 123 and comes back as
    // 1.23.
    const double scale = std::pow(10.0, decimals);
    const auto rounded = [scale](double v) { return std::round(v * scale) / scale; };
    QJsonArray samples;
    for (double v : values)
        samples.append(rounded(v));
    return {{u"median"_s, rounded(median())},
            {u"min"_s, rounded(min())},
            {u"max"_s, rounded(max())},
            {u"n"_s, int(values.size())},
            {u"samples"_s, samples}};
}

Samples RoundSamples::paired(const QString& a, const QString& b) const
{
    Samples s;
    const auto ia = byRound.find(a), ib = byRound.find(b);
    // Rounds missing from either key are skipped, so there are only as many ratios as rounds both
    // share.
    if (ia != byRound.end() && ib != byRound.end())
        for (const auto& [round, v] : ia->second)
            if (const auto j = ib->second.find(round); j != ib->second.end())
                s.add(v / j->second);
    return s;
}
