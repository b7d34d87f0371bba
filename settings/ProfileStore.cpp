// SPDX-License-Identifier: GPL-3.0-or-later

#include "settings/ProfileStore.h"

#include "settings/IniText.h"

namespace {

const QString kSection = QStringLiteral("Profile");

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
    // with them would read back as another name.
    return text.trimmed();
}

bool TProfileStore::canStore(const QString& text)
{
    return TIniText::canStore(kSection, nameOf(text), QStringLiteral("0"));
}

void TProfileStore::record(const QString& text, int level)
{
    const QString name = nameOf(text);
    // A name the file cannot hold as itself would come back as another key or value and the
    // profile would be lost: it is refused before anything is written.
    if (!canStore(name))
        throw EProfileNameError(name);
    FIni.WriteInteger(kSection, name, level);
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
