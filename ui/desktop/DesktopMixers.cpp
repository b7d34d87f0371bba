// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/desktop/DesktopMixers.h"

#include "ui/services/Opener.h"

#include <QStringList>

#include <vector>

namespace {

struct Candidate
{
    const char* program;
    QStringList arguments;
};

std::vector<Candidate> candidatesFor(const QString& currentDesktop)
{
    std::vector<Candidate> candidates;
    const QStringList desktops = currentDesktop.split(u':', Qt::SkipEmptyParts);
    for (const QString& desktop : desktops) {
        if (desktop.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0) {
            // Plasma 6, then Plasma 5.
            candidates.push_back({"systemsettings", {QStringLiteral("kcm_pulseaudio")}});
            candidates.push_back({"kcmshell5", {QStringLiteral("kcm_pulseaudio")}});
        } else if (desktop.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0) {
            candidates.push_back({"gnome-control-center", {QStringLiteral("sound")}});
        }
    }
    for (const char* program : {"pavucontrol", "pavucontrol-qt", "pwvucontrol"})
        candidates.push_back({program, {}});
    // GNOME's sound settings serve other desktops too, where they are all there is.
    candidates.push_back({"gnome-control-center", {QStringLiteral("sound")}});
    return candidates;
}

} // namespace

bool startDesktopMixer(TOpener& opener, const QString& currentDesktop)
{
    for (const Candidate& candidate : candidatesFor(currentDesktop)) {
        const QString path = opener.findProgram(QLatin1String(candidate.program));
        if (!path.isEmpty())
            return opener.startDetached(path, candidate.arguments);
    }
    return false;
}
