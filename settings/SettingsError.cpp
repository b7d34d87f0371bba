#include "settings/SettingsError.h"

ESettingsWriteError::ESettingsWriteError(const QString& path)
    : std::runtime_error((path + QStringLiteral(" に書き込めません")).toStdString()), path_(path)
{
}

QString ESettingsWriteError::path() const
{
    return path_;
}
