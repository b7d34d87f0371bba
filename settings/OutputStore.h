// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "settings/IniFile.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// What the hearing guard keeps for each output: a section of its own, "[Output <name>]", with
// "Limit=" and "SafeLevel=" (levels 0..65535; no key, or one that is no number, is none). Sections of their
// own, so that an output's name never meets a profile's ("[Profile]" holds those) and a file
// without them reads as before. Like TProfileStore, only the path is recorded: every call goes
// to the file at once, and a write is the settings layer's atomic update.
class TOutputStore
{
public:
    static constexpr const char* kSectionPrefix = "Output ";
    static constexpr const char* kLimitKey = "Limit";
    static constexpr const char* kSafeLevelKey = "SafeLevel";

    explicit TOutputStore(const QString& settingsFile);

    // The section that holds an output's settings.
    static QString sectionOf(const QString& output);

    struct Entry
    {
        QString name;
        std::optional<uint16_t> limit;
        std::optional<uint16_t> safeLevel;
    };
    // Every output the file has a section for, in file order, with its limit.
    QList<Entry> entries() const;
    // The output's limit; none when it has none.
    std::optional<uint16_t> limit(const QString& output) const;
    // Sets the limit (none: off, the key removed). Raises ESettingsValueError, writing
    // nothing, when the file cannot hold the output's name, and ESettingsWriteError when the
    // file cannot be written.
    void setLimit(const QString& output, std::optional<uint16_t> limit);
    // The same for the level the output is lowered to when it appears (none: off).
    std::optional<uint16_t> safeLevel(const QString& output) const;
    void setSafeLevel(const QString& output, std::optional<uint16_t> level);

    // A stored value as a limit: a number, clamped into 0..65535; none when it is no number.
    static std::optional<uint16_t> limitOf(const std::optional<int>& value);

private:
    void setLevel(const QString& output, const char* key, std::optional<uint16_t> level);
    Entry entry(const QString& output) const;

    TIniFile FIni;
};
