// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The VALUE of --volume: a level 0..65535, "N%" of the full volume, or "+N%" / "-N%" of the
// full volume added to the current level, N a whole number 0..100.
class TVolumeValue
{
public:
    enum class Kind
    {
        Level,
        Percent,
        Relative
    };

    // None when the text is no such value.
    static std::optional<TVolumeValue> parse(const QString& text);

    Kind kind() const { return FKind; }
    // The level, the percentage, or the signed percentage added.
    int amount() const { return FAmount; }
    // Whether the level it sets depends on the current one.
    bool relative() const { return FKind == Kind::Relative; }
    // The level it sets when the volume is at current, kept within 0..65535.
    uint16_t levelFrom(uint16_t current) const;

private:
    TVolumeValue(Kind kind, int amount) : FKind(kind), FAmount(amount) {}

    Kind FKind = Kind::Level;
    int FAmount = 0;
};
