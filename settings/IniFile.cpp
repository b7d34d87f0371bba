#include "settings/IniFile.h"

#include "settings/IntConversion.h"
#include "settings/SettingsError.h"

namespace {

constexpr int kValueBufferChars = 2048;
constexpr int kKeyListBufferBytes = 16384;

} // namespace

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {}

TIniFile::~TIniFile() = default;

QString TIniFile::FileName() const
{
    return FFileName;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    return FService.getString(FFileName, section, key, def, kValueBufferChars);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    QString text = ReadString(section, key, QString());
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        text = u'$' + text.mid(2);
    int value = def;
    return TryStrToInt(text, value) ? value : def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    if (!FService.writeString(FFileName, section, key, value))
        throw ESettingsWriteError(FFileName);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::ReadSection(const QString& section, QStringList& keys) const
{
    keys.clear();
    keys.append(FService.getKeyNames(FFileName, section, kKeyListBufferBytes));
}

void TIniFile::DeleteKey(const QString& section, const QString& key)
{
    try {
        (void)FService.deleteKey(FFileName, section, key);
    } catch (...) {
        // Deleting is best effort: its outcome is never reported.
    }
}
