// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoreApplication>
#include <QString>

#include <exception>
#include <utility>

class QWidget;

// The application's error display: a critical message box captioned with the application's
// display name ("Kelvaro"), an OK button and the error's text.
namespace ErrorDisplay {

// The text as the box shows it: its control characters escaped (PrintableText::escaped), and
// a full stop appended when the last character comes after "." in code-point order.
QString displayText(const QString& message);

// Shows the box modally and returns when the user has dismissed it.
void show(const QString& message, QWidget* parent = nullptr);

// Runs a handler; an exception it raises is shown and the program carries on. No exception
// ever leaves this function, so none unwinds through Qt's event loop.
template <class F> void guard(F&& handler, QWidget* parent = nullptr) noexcept
{
    try {
        std::forward<F>(handler)();
    } catch (const std::exception& e) {
        show(QString::fromUtf8(e.what()), parent);
    } catch (...) {
        show(QCoreApplication::translate("ErrorDisplay", "Unknown error"), parent);
    }
}

} // namespace ErrorDisplay
