// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoreApplication>
#include <QString>

#include <stdexcept>

// The system could not supply something the program needs to go on, such as a timer. what()
// is the UTF-8 text in the user's language.
class EOutOfResources : public std::runtime_error
{
    Q_DECLARE_TR_FUNCTIONS(EOutOfResources)

public:
    // No timer could be started.
    static EOutOfResources noTimer();

private:
    explicit EOutOfResources(const QString& text);
};
