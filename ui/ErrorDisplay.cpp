// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/ErrorDisplay.h"

#include "app/PrintableText.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringView>

namespace ErrorDisplay {

QString displayText(const QString& text)
{
    // On one line, as the command line shows it: a name's line break or escape shows as such.
    const QString message = PrintableText::escaped(text);
    if (message.isEmpty())
        return message;
    // Compare the last code point, so that a character outside the BMP counts as one.
    const auto ucs4 = QStringView(message).right(2).toUcs4();
    const char32_t last = ucs4.isEmpty() ? 0 : ucs4.back();
    if (last > U'.')
        return message + QLatin1Char('.');
    return message;
}

void show(const QString& message, QWidget* parent)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                    displayText(message), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("errorBox"));
    box.exec();
}

} // namespace ErrorDisplay
