// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/ProfileStore.h"

#include "settings/IniText.h"
#include "settings/SettingsError.h"

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("Profile");
// The slider's range, into which a recalled level is clamped.
constexpr int kLowestLevel = 0;
constexpr int kHighestLevel = 65535;

QString printable(QString name)
{
    return name.replace(u'\n', u' ').replace(u'\r', u' ');
}

} // namespace

EProfileNameError::EProfileNameError(const QString& name)
    : std::runtime_error(message(name).toStdString())
{
}

QString EProfileNameError::message(const QString& name)
{
    return tr("The profile name \"%1\" cannot be saved: a name may not contain \"=\" or a line "
              "break, nor begin with \"[\" or \";\"")
        .arg(printable(name));
}

TProfileStore::TProfileStore(const QString& settingsFile) : FIni(settingsFile) {}

QString TProfileStore::nameOf(const QString& text)
{
    // The file keeps no blanks around a key's name, so neither does the profile: a name saved
    // with them would read back as another name. Only the blanks the file drops go: any other
    // space (U+3000, U+00A0) is part of the name as typed.
    return TIniText::storedName(text);
}

bool TProfileStore::canStore(const QString& text)
{
    return TIniText::canStore(kSection, nameOf(text), QStringLiteral("0"));
}

QString TProfileStore::record(const QString& text, int level)
{
    const QString name = nameOf(text);
    // A name the file cannot hold as itself would come back as another key or value and the
    // profile would be lost: the write refuses it before anything is written.
    try {
        FIni.WriteInteger(kSection, name, level);
    } catch (const ESettingsValueError&) {
        throw EProfileNameError(name);
    }
    return name;
}

QStringList TProfileStore::names() const
{
    QStringList names;
    FIni.ReadSection(kSection, names);
    return names;
}

int TProfileStore::level(const QString& text) const
{
    return FIni.ReadInteger(kSection, nameOf(text), 0);
}

void TProfileStore::remove(const QString& text)
{
    FIni.DeleteKey(kSection, nameOf(text));
}

QString TProfileStore::find(const QString& text) const
{
    const QString name = nameOf(text);
    for (const QString& stored : names())
        if (stored.compare(name, Qt::CaseInsensitive) == 0)
            return stored;
    return {};
}

QString TProfileStore::profileAt(int level) const
{
    for (const QString& name : names())
        if (std::clamp(this->level(name), kLowestLevel, kHighestLevel) == level)
            return name;
    return {};
}
