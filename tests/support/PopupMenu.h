// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStringList>

// The menu popped up in this process, if one is.
inline QMenu* poppedUpMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// A menu's entries as it shows them, separators left out.
inline QStringList entryTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}
