// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WholeCharacters.h"

#include <QLineEdit>

void keepWholeCharacters(QLineEdit* edit)
{
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        // A trailing high surrogate at the limit is half a character; dropping it fires
        // textChanged again, which then finds the text shorter than the limit.
        if (!text.isEmpty() && text.back().isHighSurrogate() && text.size() >= edit->maxLength())
            edit->setText(text.chopped(1));
    });
}
