// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <array>

namespace Translations {

namespace {

// The translators installed last, owned by the application; deleting one uninstalls it.
std::array<QPointer<QTranslator>, 2> gInstalled;

QTranslator* loaded(const QLocale& locale, const QString& name, const QString& folder)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Tries each of the locale's languages in turn (de_AT, then de, ...).
    if (translator->load(locale, name, QStringLiteral("_"), folder))
        return translator;
    delete translator;
    return nullptr;
}

} // namespace

void install(const QLocale& locale)
{
    for (QPointer<QTranslator>& translator : gInstalled)
        delete translator.data();
    gInstalled = {
        loaded(locale, QStringLiteral("kelvaro"), QLatin1String(kFolder)),
        loaded(locale, QStringLiteral("qtbase"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)),
    };
    for (const QPointer<QTranslator>& translator : gInstalled) {
        if (translator)
            QCoreApplication::installTranslator(translator);
    }
}

} // namespace Translations
