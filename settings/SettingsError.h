// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoreApplication>
#include <QString>

#include <stdexcept>

// The settings file could not be written. what() is the UTF-8 text "Cannot write to <full path
// of the file>" in the user's language, followed by the system's reason where it gave one the
// user can act on (permission denied, no space left, a read-only file system).
class ESettingsWriteError : public std::runtime_error
{
    Q_DECLARE_TR_FUNCTIONS(ESettingsWriteError)

public:
    // systemError: the errno of the refused write; 0, or one without a reason to name, leaves
    // the reason out.
    explicit ESettingsWriteError(const QString& path, int systemError = 0);
    QString path() const;

    // The reason named for systemError in the user's language; empty for none.
    static QString reason(int systemError);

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

// The settings file could not be written because the key would not be listed whole by the
// section's classic list (TIniFile::ReadSection): stored, it could be neither listed nor
// found from the list. Nothing was written.
class ESettingsListError : public ESettingsWriteError
{
public:
    using ESettingsWriteError::ESettingsWriteError;
};
