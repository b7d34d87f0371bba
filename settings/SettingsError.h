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
