// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/services/Opener.h"

// Programs from PATH, started detached; documents and links through the desktop's
// associated programs.
class TSystemOpener final : public TOpener
{
public:
    QString findProgram(const QString& name) const override;
    bool startDetached(const QString& program, const QStringList& arguments) override;
    bool openUrl(const QUrl& url) override;
};
