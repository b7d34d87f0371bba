// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/OutOfResources.h"

// toStdString encodes as UTF-8, so what() gives the translated text in UTF-8.
EOutOfResources::EOutOfResources(const QString& text) : std::runtime_error(text.toStdString()) {}

EOutOfResources EOutOfResources::noTimer()
{
    return EOutOfResources(tr("Cannot get a timer"));
}
