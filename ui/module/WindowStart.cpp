// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/module/WindowStart.h"

#include "app/BusService.h"
#include "app/KelvaroModel.h"
#include "app/Notifier.h"
#include "app/SessionBus.h"
#include "app/Translations.h"
#include "mixer/MixerBackends.h"
#include "res/version.h"
#include "settings/SettingsPath.h"
#include "ui/AppIcon.h"
#include "ui/WindowRemote.h"
#include "ui/about.h"
#include "ui/desktop/CanberraSound.h"
#include "ui/desktop/DesktopMixers.h"
#include "ui/desktop/KeyRepeat.h"
#include "ui/desktop/SystemOpener.h"
#include "ui/desktop/TrayIcon.h"
#include "ui/maincode.h"

#include <QApplication>
#include <QIcon>
#include <QList>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include <sys/resource.h>

namespace {

// A native Wayland client cannot place its own window, so the stored window position would be
// lost there: prefer XWayland when the session offers it, and fall back to Wayland.
void preferX11()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}

// At start the program holds the display's connection, the sound server's socket and shared
// memory, the event loop's wake-ups, fonts and the settings file with its lock, some 15 to 25
// descriptors at once. Short of them, parts of Qt and libpulse fail half-way and the program
// can be left with no window; so the soft limit is raised as far as the hard one lets it, and
// when even that is too few the program says so and ends.
constexpr rlim_t kNeededDescriptors = 32;
// How long the session bus may take to answer before the window does without it.
constexpr int kBusTimeoutMs = 1000;
constexpr rlim_t kWantedDescriptors = 1024;

bool enoughDescriptors()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return true;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kWantedDescriptors) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > kWantedDescriptors
                              ? kWantedDescriptors
                              : limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kNeededDescriptors)
        return true;
    std::fprintf(stderr,
                 "kelvaro: too few file descriptors: the limit is %llu, at least %llu are "
                 "needed (ulimit -n)\n",
                 static_cast<unsigned long long>(limit.rlim_cur),
                 static_cast<unsigned long long>(kNeededDescriptors));
    return false;
}

// Qt ends a program whose platform plugin cannot connect with a fatal message, that is with
// SIGABRT and a core file. While the application object is made, its messages are held: a
// failure to open the display becomes one line on standard error and exit status 1, and on
// success the held messages go out as they came.
class DisplayGuard
{
public:
    DisplayGuard() { FPrevious = qInstallMessageHandler(&DisplayGuard::handle); }
    ~DisplayGuard()
    {
        qInstallMessageHandler(FPrevious);
        for (const Held& m : std::as_const(FHeld)) {
            const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
            qt_message_output(m.type, context, m.text);
        }
        FHeld.clear();
    }
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;

private:
    struct Held
    {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
            cannotOpenDisplay();
            return;
        }
        if (type == QtFatalMsg) {
            // Not ours to soften: this one as Qt would show it, and the end it brings.
            qInstallMessageHandler(FPrevious);
            qt_message_output(type, context, text);
            return;
        }
        FHeld.append({type, QByteArray(context.category ? context.category : ""), text});
    }

    // A display name as it can be shown on one line: control characters escaped, and cut
    // short when it is very long.
    static QByteArray printable(const QByteArray& name)
    {
        constexpr qsizetype kShown = 200;
        QByteArray out = "\"";
        for (const char c : name.left(kShown)) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"' || c == '\\')
                out += "\\x" +
                       QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
        out += '"';
        if (name.size() > kShown)
            out += "... (" + QByteArray::number(name.size()) + " characters)";
        return out;
    }

    static QByteArray displayOf(const QByteArray& platform)
    {
        const bool wayland = platform.startsWith("wayland");
        const char* variable = wayland ? "WAYLAND_DISPLAY" : "DISPLAY";
        if (!qEnvironmentVariableIsSet(variable))
            return QByteArray("(") + variable + " is not set)";
        const QByteArray name = qgetenv(variable);
        return name.isEmpty() ? QByteArray("(") + variable + " is empty)" : printable(name);
    }

    [[noreturn]] static void cannotOpenDisplay()
    {
        // The platforms Qt tried, as its plugin loader named them.
        QList<QByteArray> tried;
        static const QRegularExpression plugin(
            QStringLiteral("Could not load the Qt platform plugin \"([^\"]*)\""));
        for (const Held& m : std::as_const(FHeld)) {
            const QRegularExpressionMatch match = plugin.match(m.text);
            if (match.hasMatch() && !tried.contains(match.captured(1).toUtf8()))
                tried.append(match.captured(1).toUtf8());
        }
        if (tried.isEmpty())
            tried.append(qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                             ? QByteArray("xcb")
                             : qgetenv("QT_QPA_PLATFORM").split(';').value(0));
        QByteArray line = "kelvaro: cannot open display";
        for (qsizetype i = 0; i < tried.size(); ++i)
            line += (i ? ", nor " : " ") + displayOf(tried[i]) + " (platform " +
                    printable(tried[i]).mid(1).chopped(1) + ')';
        line += '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }

    static inline QtMessageHandler FPrevious = nullptr;
    static inline QList<Held> FHeld;
};

// The panel icon, when --tray asks for it: the window then starts hidden, closing it only hides
// it, and Quit in the icon's menu ends the program. Where the desktop has no panel to show an
// icon in, the window is shown as without --tray, and the program says why on standard error.
std::unique_ptr<TTrayIcon> showTrayIcon(TWindowRemote& remote, TOpener& opener,
                                        std::function<void()> notify)
{
    TTrayIcon::Services services;
    services.startMixer = [&opener] { return startDesktopMixer(opener); };
    services.notify = std::move(notify);
    auto icon = std::make_unique<TTrayIcon>(remote, std::move(services));
    QString why;
    if (icon->show(&why) == TTrayIcon::Mode::None) {
        std::fprintf(stderr, "kelvaro: %s\n", qPrintable(why));
        return nullptr;
    }
    remote.setHideOnClose(true);
    // Hidden, the window is no reason to keep running or to end: the icon's Quit ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    return icon;
}

} // namespace

int startWindow(int argc, char** argv, bool tray)
{
    if (!enoughDescriptors())
        return 1;

    // 1. The application object, with the session bus settled first: one that does not answer
    // must not keep the window from showing.
    SessionBus::settleForQt(kBusTimeoutMs);
    preferX11();
    std::optional<DisplayGuard> displayGuard(std::in_place);
    QApplication app(argc, argv);
    displayGuard.reset();

    // 2. The title: the taskbar's text and the caption of the error boxes.
    QApplication::setApplicationName(QStringLiteral("kelvaro"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kelvaro"));
    QApplication::setApplicationVersion(QStringLiteral(KELVARO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("kelvaro"));
    QApplication::setWindowIcon(kelvaroIcon());
    // The texts in the user's language, before anything is made that shows them.
    Translations::install();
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
        services.documentFolder = prefix + QStringLiteral("/" KELVARO_INSTALL_DOCUMENTDIR);
    TfrmMain frmMain(std::move(services));
    // Other programs' changes reach every way in from the start (the panel icon's window may
    // never be shown, let alone switched away from), not only after the window's first
    // deactivation.
    frmMain.model().follow();

    // 4. The About dialog, made hidden at its first showing (its fonts and icon are not needed
    // for the main window's first frame). The main window owns it, so it never outlives it.
    frmMain.setAboutDialogMaker([&opener, &frmMain] { return new TfrmAbout(opener, &frmMain); });

    // 5. With --tray, the panel icon at once, through the window's remote control (which the
    // window owns and which the session bus shares below; all of them end before the window).
    // Its changes show the notification, once there is a notifier.
    std::unique_ptr<TNotifier> notifier;
    TWindowRemote* remote = tray ? new TWindowRemote(frmMain) : nullptr;
    std::unique_ptr<TTrayIcon> trayIcon;
    if (remote)
        trayIcon = showTrayIcon(*remote, opener, [&notifier, remote] {
            if (notifier)
                notifier->notifyFrom(*remote);
        });

    // 6. The event loop, until the main window is closed (or, with the panel icon, until Quit).
    if (!trayIcon)
        frmMain.show();
    // The installed theme's icon (scalable where it has one) takes over once the window is up:
    // looking it up loads every image format plugin, some 10 ms that the window need not wait.
    QTimer::singleShot(0, &frmMain, [] {
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kelvaro"), kelvaroIcon()));
    });
    // The ways in from outside the window, once it is up: the session bus, where there is
    // one and no other copy has the name, and the notification that shows each change made
    // from outside the window. Without a bus the window runs as it always has.
    std::unique_ptr<TBusService> bus;
    QTimer::singleShot(0, &frmMain, [&frmMain, &bus, &notifier, remote]() mutable {
        if (!remote)
            remote = new TWindowRemote(frmMain);
        notifier = TNotifier::onSessionBus();
        bus = TBusService::startOnSessionBus(*remote);
        if (bus && notifier)
            bus->setOutsideChangeHandler([&notifier, remote] { notifier->notifyFrom(*remote); });
        // The hearing guard's pull-backs of other programs' raises, with or without the bus.
        if (notifier)
            QObject::connect(&frmMain.model(), &TKelvaroModel::limited, notifier.get(),
                             [&notifier](const QString& output, uint16_t limit) {
                                 notifier->notifyLimited(output, limit);
                             });
        if (notifier)
            QObject::connect(&frmMain.model(), &TKelvaroModel::lowered, notifier.get(),
                             [&notifier](const QString& output, uint16_t level) {
                                 notifier->notifyLowered(output, level);
                             });
        // What the guard did at the start, before there was a notifier to show it.
        if (const auto notice = frmMain.model().takeStartNotice(); notice && notifier) {
            if (notice->lowered)
                notifier->notifyLowered(notice->displayName, notice->level);
            else
                notifier->notifyLimited(notice->displayName, notice->level);
        }
    });
    return app.exec();
}
