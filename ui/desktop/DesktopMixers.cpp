#include "ui/desktop/DesktopMixers.h"

#include "ui/Opener.h"

#include <QStringList>

namespace {

struct Candidate
{
    const char* program;
    QStringList arguments;
};

} // namespace

bool startDesktopMixer(TOpener& opener)
{
    const Candidate candidates[] = {
        {"pavucontrol", {}},
        {"pwvucontrol", {}},
        {"pavucontrol-qt", {}},
        {"gnome-control-center", {QStringLiteral("sound")}},
    };
    for (const Candidate& candidate : candidates) {
        const QString path = opener.findProgram(QLatin1String(candidate.program));
        if (!path.isEmpty())
            return opener.startDetached(path, candidate.arguments);
    }
    return false;
}
