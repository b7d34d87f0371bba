// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "settings/IniFile.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A profile name a Save refuses, writing nothing. what() is the UTF-8 text the error display
// shows.
class EProfileNameError : public std::runtime_error
{
    Q_DECLARE_TR_FUNCTIONS(EProfileNameError)

public:
    enum class Reason
    {
        // The file cannot keep it as itself (TProfileStore::canStore).
        Unstorable,
        // No name at all: a key the file lists as empty, which no recall can name.
        Empty,
        // The window's list of names (the classic buffer) would not show it: a profile no one
        // could find again.
        NoRoom
    };

    explicit EProfileNameError(const QString& name, Reason reason = Reason::Unstorable);
    Reason reason() const { return FReason; }

private:
    static QString message(const QString& name, Reason reason);

    Reason FReason;
};

// The volume profiles: named levels, kept as the keys of the settings file's "Profile"
// section in the order they were first saved. Names compare without case, as the file's keys
// do, and without the blanks at their ends, which the file does not keep. Like TIniFile, the
// store only records the file's path: every call goes to the file at once, reads it once and
// goes over it once, whatever the number of profiles. A question that needs several answers
// (a name and its level, the list and the current one) is best put as one call, or answered
// from one entries() by the static functions below, so that the file is read once for it.
class TProfileStore
{
public:
    static constexpr const char* kDefaultName = "Default";

    explicit TProfileStore(const QString& settingsFile);

    // The name the text stands for, the one rule for every way in: the text without the blanks
    // at its ends that the file does not keep around a key (TIniText::storedName), and without
    // a byte order mark (U+FEFF) at its start, which the command line's and the session bus's
    // decoding of UTF-8 drop, so that a name could not arrive or be listed as itself.
    static QString nameOf(const QString& text);
    // Whether the file can keep a profile under this text's name as itself, so that it reads
    // back as the same name and level; an empty name is none.
    static bool canStore(const QString& text);

    // Where a record may put the name.
    enum class Place
    {
        // Only where the window's list (names(), the classic buffer) shows it: a Save.
        Listed,
        // Wherever the file puts it: the start's "Default", written at every start as it
        // always was.
        Anywhere
    };
    // Stores the level under the text's name and returns that name. Raises EProfileNameError,
    // writing nothing, when canStore refuses the name or (Place::Listed) the list would not
    // show it, and ESettingsWriteError when the file cannot be written.
    QString record(const QString& text, int level, Place place = Place::Listed);
    // The stored names in file order, as many as the classic list buffer holds: the window's
    // list.
    QStringList names() const;
    // The level stored under the text's name; 0 when there is none or it does not convert.
    int level(const QString& text) const;
    // Forgets the text's name; a failure goes unreported.
    void remove(const QString& text);

    // The level a recall of the text's name sets: the stored level clamped into 0..65535, as
    // the slider clamps it; none when no such profile is stored or its value is no number.
    std::optional<int> recallLevel(const QString& text) const;

    // A stored profile with the level its recall sets (none: its value is no number).
    struct Entry
    {
        QString name;
        std::optional<int> level;
    };
    // Every stored profile in file order, as the file holds them: also those past the classic
    // list of names(), which only a file edited by hand or an earlier version can hold, so that
    // every profile in the file can be recalled and deleted from outside the window.
    QList<Entry> entries() const;
    // The stored profile the text's name stands for (as find gives it) with its recall level,
    // from one read of the file; none when no such profile is stored.
    std::optional<Entry> lookup(const QString& text) const;
    // The same among profiles already read.
    static std::optional<Entry> find(const QList<Entry>& profiles, const QString& text);
    // The profile whose stored level the volume has: the first in the list's order whose
    // recall level is this one; empty when none has it.
    static QString current(const QList<Entry>& profiles, int volume);
    // The profile after (step 1) or before (step -1) the current one in the list's order,
    // wrapping around: the one named current when it is listed, else the first whose level
    // the volume has; with no current one, counted from the first. Profiles that would leave
    // the volume where it is are passed over (two profiles of one level would otherwise hold
    // the walk between them), as are those with no level. Empty when none can be recalled.
    static QString neighbour(const QList<Entry>& profiles, int volume, int step,
                             const QString& current = {});
    // The walk for the profiles stored in the file.
    QString neighbour(int volume, int step) const { return neighbour(entries(), volume, step); }
    // The stored name the text stands for, compared without case; empty when none is stored.
    QString find(const QString& text) const;
    // The first profile in file order whose recall gives this level (its stored level as the
    // slider takes it; a value that is no number gives none); empty when none does.
    QString profileAt(int level) const;

private:
    TIniFile FIni;
};
