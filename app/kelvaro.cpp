// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/kelvaro.h"

#include "mixer/MixerBackends.h"
#include "res/version.h"
#include "settings/SettingsPath.h"
#include "ui/AppIcon.h"
#include "ui/about.h"
#include "ui/desktop/CanberraSound.h"
#include "ui/desktop/DesktopMixers.h"
#include "ui/desktop/KeyRepeat.h"
#include "ui/desktop/SystemOpener.h"
#include "ui/maincode.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

#include <memory>

namespace {

// A native Wayland client cannot place its own window, so the stored window position would be
// lost there: prefer XWayland when the session offers it, and fall back to Wayland.
void preferX11()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}

} // namespace

int kelvaroMain(int argc, char** argv)
{
    // 1. The application object.
    preferX11();
    QApplication app(argc, argv);

    // 2. The title: the taskbar's text and the caption of the error boxes.
    QApplication::setApplicationName(QStringLiteral("kelvaro"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kelvaro"));
    QApplication::setApplicationVersion(QStringLiteral(KELVARO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvaro"));
    QApplication::setWindowIcon(kelvaroIcon());
    // One release for a held key, so that the slider plays one sound when it is let go.
    useDetectableKeyRepeat();

    // 3. The main window, handed the desktop's services; creating it opens the mixer and runs
    // its start-up steps. One opener serves both windows and outlives them.
    TSystemOpener opener;
    TMainWindowServices services;
    services.mixer = createSystemMixer();
    services.sound = std::make_unique<TCanberraSound>();
    services.opener = &opener;
    services.startMixer = [&opener] { return startDesktopMixer(opener); };
    services.settingsPath = &settingsFilePath;
    if (const QString prefix = installedPrefix(QCoreApplication::applicationFilePath());
        !prefix.isEmpty())
        services.documentFolder = prefix + QStringLiteral("/" KELVARO_INSTALL_DOCDIR);
    TfrmMain frmMain(std::move(services));

    // 4. The About dialog, hidden until asked for. The main window owns it, so it never
    // outlives it.
    auto* frmAbout = new TfrmAbout(opener, &frmMain);
    frmMain.setAboutDialog(frmAbout);

    // 5. The event loop, until the main window is closed.
    frmMain.show();
    // The installed theme's icon (scalable where it has one) takes over once the window is up:
    // looking it up loads every image format plugin, some 10 ms that the window need not wait.
    QTimer::singleShot(0, &frmMain, [] {
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kelvaro"), kelvaroIcon()));
    });
    return app.exec();
}
