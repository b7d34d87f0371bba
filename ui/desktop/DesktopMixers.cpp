// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/desktop/DesktopMixers.h"

#include "ui/services/Opener.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QStringList>

#include <map>
#include <vector>

namespace {

struct Candidate
{
    QString program;
    QStringList arguments;
    // A desktop entry's TryExec: the entry counts only when this program is found too.
    QString tryExec;
};

// The string escapes of a desktop entry's values (\s \n \t \r \\); any other backslash stays
// for the Exec value's quoting.
QString unescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value.at(++i).unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        case '\\':
            out += u'\\';
            break;
        default:
            out += u'\\';
            out += value.at(i);
        }
    }
    return out;
}

// A list value: entries separated by ';' (written \; inside an entry).
QStringList listValue(const QString& value)
{
    QStringList items;
    QString item;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == u'\\' && i + 1 < value.size() && value.at(i + 1) == u';') {
            item += u';';
            ++i;
        } else if (value.at(i) == u';') {
            items << unescapeValue(item);
            item.clear();
        } else {
            item += value.at(i);
        }
    }
    items << unescapeValue(item);
    items.removeAll(QString());
    return items;
}

// The [Desktop Entry] group's keys, without the localised ones.
std::map<QString, QString> readDesktopEntry(const QString& path)
{
    std::map<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inEntry = false;
    // A desktop entry is a few hundred bytes; a huge file is not one.
    const QByteArray bytes = file.read(1 << 20);
    for (QStringView line : QString::fromUtf8(bytes).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inEntry || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        if (!key.contains(u'[') && !keys.count(key))
            keys[key] = line.mid(equals + 1).trimmed().toString();
    }
    return keys;
}

bool namesDesktop(const QStringList& desktops, const QStringList& current)
{
    for (const QString& d : desktops)
        if (current.contains(d, Qt::CaseInsensitive))
            return true;
    return false;
}

// The installed desktop entries in the Mixer category that this desktop shows: the ones shown
// only on it (own) and the ones shown everywhere (others), each in the order of their names.
void mixerEntries(const QStringList& current, std::vector<Candidate>& own,
                  std::vector<Candidate>& others)
{
    // The same name in a later folder is hidden by the earlier one (the user's own first).
    std::map<QString, QString> files;
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QDir root(folder);
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString id = root.relativeFilePath(path).replace(u'/', u'-');
            files.emplace(id, path);
        }
    }

    for (const auto& [id, path] : files) {
        auto keys = readDesktopEntry(path);
        auto value = [&keys](const char* key) { return keys[QLatin1String(key)]; };
        if (value("Type") != QLatin1String("Application") ||
            value("Hidden") == QLatin1String("true") ||
            // Not started here: it would need a terminal around it.
            value("Terminal") == QLatin1String("true") ||
            !listValue(value("Categories")).contains(QLatin1String("Mixer")))
            continue;
        const QStringList onlyShowIn = listValue(value("OnlyShowIn"));
        if (namesDesktop(listValue(value("NotShowIn")), current) ||
            (!onlyShowIn.isEmpty() && !namesDesktop(onlyShowIn, current)))
            continue;
        const std::optional<QStringList> arguments = desktopExecArguments(value("Exec"));
        if (!arguments)
            continue;
        Candidate candidate{arguments->first(), arguments->mid(1), unescapeValue(value("TryExec"))};
        (onlyShowIn.isEmpty() ? others : own).push_back(std::move(candidate));
    }
}

std::vector<Candidate> candidatesFor(const QString& currentDesktop)
{
    const QStringList desktops = currentDesktop.split(u':', Qt::SkipEmptyParts);
    std::vector<Candidate> own;
    std::vector<Candidate> others;
    mixerEntries(desktops, own, others);

    std::vector<Candidate> candidates = own;
    for (const QString& desktop : desktops) {
        if (desktop.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0) {
            // Plasma 6, then Plasma 5.
            candidates.push_back(
                {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}, {}});
            candidates.push_back(
                {QStringLiteral("kcmshell5"), {QStringLiteral("kcm_pulseaudio")}, {}});
        } else if (desktop.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0) {
            candidates.push_back(
                {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}, {}});
        }
    }
    for (const char* program : {"pavucontrol", "pavucontrol-qt", "pwvucontrol"})
        candidates.push_back({QLatin1String(program), {}, {}});
    candidates.insert(candidates.end(), others.begin(), others.end());
    // GNOME's sound settings serve other desktops too, where they are all there is.
    candidates.push_back({QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}, {}});
    return candidates;
}

} // namespace

std::optional<QStringList> desktopExecArguments(const QString& value)
{
    const QString exec = unescapeValue(value);
    QStringList arguments;
    QString argument;
    // An argument is kept when it has a character or quotes of its own; one that was only a
    // field code goes with it.
    bool hasArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c == u'%') {
            if (++i == exec.size())
                return std::nullopt;
            const char16_t code = exec.at(i).unicode();
            if (code == u'%') {
                argument += u'%';
                hasArgument = true;
            } else if (!QStringView(u"fFuUickdDnNvm").contains(QChar(code))) {
                return std::nullopt;
            }
            continue;
        }
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size() &&
                       QStringView(u"\"`$\\").contains(exec.at(i + 1))) {
                argument += exec.at(++i);
            } else {
                argument += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (hasArgument)
                arguments << argument;
            argument.clear();
            hasArgument = false;
        } else if (c == u'"') {
            quoted = true;
            hasArgument = true;
        } else {
            argument += c;
            hasArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (hasArgument)
        arguments << argument;
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return std::nullopt;
    return arguments;
}

bool startDesktopMixer(TOpener& opener, const QString& currentDesktop)
{
    for (const Candidate& candidate : candidatesFor(currentDesktop)) {
        if (!candidate.tryExec.isEmpty() && opener.findProgram(candidate.tryExec).isEmpty())
            continue;
        const QString path = opener.findProgram(candidate.program);
        if (!path.isEmpty())
            return opener.startDetached(path, candidate.arguments);
    }
    return false;
}
