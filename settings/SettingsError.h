// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <stdexcept>

// The settings file could not be written. what() is the UTF-8 text
// "<full path of the file> に書き込めません".
class ESettingsWriteError : public std::runtime_error
{
public:
    explicit ESettingsWriteError(const QString& path);
    QString path() const;

private:
    QString FPath;
};

// The settings file could not be written because it cannot hold the names or the value as
// themselves (TIniText::canStore): a settings-write error like any other to the classic
// callers, told apart by those that name the fault to the user.
class ESettingsValueError : public ESettingsWriteError
{
public:
    using ESettingsWriteError::ESettingsWriteError;
};
