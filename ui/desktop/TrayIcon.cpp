// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/desktop/TrayIcon.h"

#include "mixer/MixerLayer.h"

#include "ui/desktop/Autostart.h"
#include "app/DesktopLog.h"
#include "ui/desktop/StatusNotifierItem.h"
#include "app/RemoteControl.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QMenu>
#include <QPoint>
#include <QSystemTrayIcon>
#include <QWheelEvent>

#include <algorithm>

namespace {

// A name as QMenu shows it: '&' would otherwise mark the next letter as the mnemonic.
QString menuText(const QString& label)
{
    // A copy, since replace changes the string it is called on: "Rock & Roll" becomes "Rock &&
    // Roll", which QMenu shows as "Rock & Roll".
    QString text = label;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

TTrayIcon::TTrayIcon(TRemoteControl& remote, Services services, QObject* parent)
    : QObject(parent), FRemote(remote), FServices(std::move(services))
{
    // The id is kept so the destructor can hand the listener back; every change the remote reports
    // comes out as changed().
    FListener = FRemote.addChangeListener([this] { remoteChanged(); });
}

TTrayIcon::~TTrayIcon()
{
    FRemote.removeChangeListener(FListener);
}

TTrayIcon::Mode TTrayIcon::show(QString* why)
{
    // A later call keeps the way already chosen. After Mode::None, FMode stays None, so a later
    // call tries both ways again.
    if (FMode != Mode::None)
        return FMode;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() &&
        bus.interface()->isServiceRegistered(TStatusNotifierItem::kWatcherService)) {
        // The item is kept only once it registered. On failure it is destroyed at the end of this
        // block and the XEmbed tray is tried.
        auto item = std::make_unique<TStatusNotifierItem>(*this, bus);
        QString error;
        if (item->registerItem(&error)) {
            FItem = std::move(item);
            FMode = Mode::StatusNotifier;
            return FMode;
        }
        qCWarning(desktopLog) << "The panel's StatusNotifierItem could not be registered:" << error;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        showXEmbed();
        FMode = Mode::XEmbed;
        return FMode;
    }
    // why is written only when both ways fail, and may be null.
    if (why)
        *why = QStringLiteral("no panel icon: neither a StatusNotifierWatcher on the session bus "
                              "nor a system tray on the display");
    return FMode;
}

void TTrayIcon::showXEmbed()
{
    // FTrayMenu may already exist from popupMenu, and is then reused. Refilling it on each
    // aboutToShow keeps the profiles, Mute and the autostart check current when it opens.
    FTray = std::make_unique<QSystemTrayIcon>(QGuiApplication::windowIcon(), this);
    if (!FTrayMenu)
        FTrayMenu = std::make_unique<QMenu>();
    connect(FTrayMenu.get(), &QMenu::aboutToShow, this, [this] { fillMenu(FTrayMenu.get()); });
    fillMenu(FTrayMenu.get());
    FTray->setContextMenu(FTrayMenu.get());
    FTray->setToolTip(toolTipTitle() + QStringLiteral(": ") + toolTipText());
    connect(FTray.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    activate();
                else if (reason == QSystemTrayIcon::MiddleClick)
                    secondaryActivate();
            });
    // FTray is the receiver context, so this connection goes away with the tray.
    connect(this, &TTrayIcon::changed, FTray.get(),
            [this] { FTray->setToolTip(toolTipTitle() + QStringLiteral(": ") + toolTipText()); });
    // The XEmbed icon hands its wheel events to the QSystemTrayIcon, which has no signal for
    // them.
    FTray->installEventFilter(this);
    FTray->show();
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    // Every wheel event on the tray is consumed, even a purely horizontal one (y == 0), which
    // moves nothing.
    if (watched == FTray.get() && event->type() == QEvent::Wheel) {
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        if (delta.y() != 0)
            scroll(delta.y(), Qt::Vertical);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TTrayIcon::activate()
{
    if (FRemote.windowShown())
        FRemote.hideWindow();
    else
        FRemote.showWindow();
}

void TTrayIcon::secondaryActivate()
{
    FRemote.setMuted(!FRemote.muted());
    notify();
}

void TTrayIcon::scroll(int delta, Qt::Orientation orientation)
{
    // Traced with kNotch 120: a remainder of 0 and a delta of 60 give no notch and a remainder of
    // 60. Another 60 sums to 120, which is one notch and kWheelStep more volume. A remainder of 60
    // followed by -30 is reset first, leaving -30, since the division truncates toward zero.
    if (orientation != Qt::Vertical || delta == 0)
        return;
    // Smooth wheels and touchpads send parts of a notch: they add up, and a turn the other way
    // starts afresh.
    if ((FWheelRemainder > 0) != (delta > 0))
        FWheelRemainder = 0;
    // Summed in 64 bits: a host may send any int.
    const long long sum = static_cast<long long>(FWheelRemainder) + delta;
    const long long notches = sum / kNotch;
    FWheelRemainder = static_cast<int>(sum % kNotch);
    if (notches == 0)
        return;
    // The level is held between 0 and kVolumeMax before it is narrowed to int. notify() runs only
    // when at least one whole notch was turned.
    const long long level = std::clamp(FRemote.volume() + notches * kWheelStep, 0LL,
                                       static_cast<long long>(TMixerLayer::kVolumeMax));
    FRemote.setVolume(static_cast<int>(level));
    notify();
}

QList<TTrayMenuEntry> TTrayIcon::menu() const
{
    using Kind = TTrayMenuEntry::Kind;
    QList<TTrayMenuEntry> entries;
    const QList<TProfileEntry> profiles = FRemote.profiles();
    const QString current = FRemote.currentProfile();
    // Profile ids are FirstProfileEntry plus the list position, so the third profile is 102. The
    // fixed ids all lie below 100, so the two ranges never meet. A profile is checked when its
    // name equals the current one.
    for (qsizetype i = 0; i < profiles.size(); ++i)
        entries.append({int(FirstProfileEntry + i), Kind::Radio, profiles[i].name,
                        profiles[i].name == current, true});
    // With no profiles there is one disabled placeholder, so the menu never starts with a
    // separator.
    if (profiles.isEmpty())
        entries.append(
            {NoProfilesEntry, Kind::Action, QStringLiteral("No profiles"), false, false});
    entries.append({FirstSeparatorEntry, Kind::Separator, {}, false, true});
    entries.append({MuteEntry, Kind::Check, QStringLiteral("Mute"), FRemote.muted(), true});
    entries.append({MixerEntry, Kind::Action, QStringLiteral("Mixer..."), false, true});
    entries.append({ShowEntry, Kind::Action, QStringLiteral("Show Kelvaro"), false, true});
    entries.append({SecondSeparatorEntry, Kind::Separator, {}, false, true});
    entries.append({StartAtLoginEntry, Kind::Check, QStringLiteral("Start at login"),
                    Autostart::enabled(), true});
    entries.append({QuitEntry, Kind::Action, QStringLiteral("Quit"), false, true});
    return entries;
}

void TTrayIcon::trigger(int id)
{
    switch (id) {
    case MuteEntry:
        FRemote.setMuted(!FRemote.muted());
        notify();
        return;
    case MixerEntry:
        // startMixer may be empty. Only a false result is logged.
        if (FServices.startMixer && !FServices.startMixer())
            qCWarning(desktopLog) << "No desktop mixer is installed";
        return;
    case ShowEntry:
        FRemote.showWindow();
        return;
    case StartAtLoginEntry: {
        QString error;
        if (!Autostart::setEnabled(!Autostart::enabled(), &error))
            qCWarning(desktopLog).noquote() << error;
        // Emitted even when the write failed, so the menu and tooltip read the autostart state
        // again.
        Q_EMIT changed();
        return;
    }
    case QuitEntry:
        FRemote.quit();
        return;
    default:
        break;
    }
    // Ids the switch did not take are profile positions, looked up in the list as it is now. For
    // example, 101 is index 1. Ids below 100, such as NoProfilesEntry or a separator, and
    // positions past the end do nothing.
    const QList<TProfileEntry> profiles = FRemote.profiles();
    const qsizetype index = qsizetype(id) - FirstProfileEntry;
    if (id < FirstProfileEntry || index >= profiles.size())
        return;
    QString error;
    if (FRemote.recallProfile(profiles[index].name, &error))
        notify();
    else
        qCWarning(desktopLog).noquote() << error;
}

void TTrayIcon::fillMenu(QMenu* target)
{
    // Cleared first so a refill replaces the old actions instead of adding to them.
    target->clear();
    for (const TTrayMenuEntry& entry : menu()) {
        if (entry.kind == TTrayMenuEntry::Kind::Separator) {
            target->addSeparator();
            continue;
        }
        QAction* action = target->addAction(menuText(entry.label));
        // Check and Radio both become checkable actions. The checked state comes only from the
        // entry.
        action->setCheckable(entry.kind != TTrayMenuEntry::Kind::Action);
        action->setChecked(entry.checked);
        action->setEnabled(entry.enabled);
        // Queued: what an entry does may refill this menu, deleting the action that fired.
        connect(
            action, &QAction::triggered, this, [this, id = entry.id] { trigger(id); },
            Qt::QueuedConnection);
    }
}

void TTrayIcon::popupMenu(QPoint at)
{
    // Created on first use; the XEmbed tray shares the same QMenu.
    if (!FTrayMenu)
        FTrayMenu = std::make_unique<QMenu>();
    fillMenu(FTrayMenu.get());
    FTrayMenu->popup(at);
}

QString TTrayIcon::toolTipTitle() const
{
    return QStringLiteral("Kelvaro");
}

QString TTrayIcon::toolTipText() const
{
    // The volume is clamped to the mixer's range before the uint16_t cast, so a value outside it
    // cannot wrap around.
    const int percent = TMixerLayer::percentOfLevel(uint16_t(
        std::clamp<int>(FRemote.volume(), TMixerLayer::kVolumeMin, TMixerLayer::kVolumeMax)));
    QString text = QString::number(percent) + QLatin1Char('%');
    if (FRemote.muted())
        text += QStringLiteral(", muted");
    // The profile part is added only when a profile is current.
    if (const QString profile = FRemote.currentProfile(); !profile.isEmpty())
        text += QStringLiteral(" — ") + profile;
    return text;
}

void TTrayIcon::remoteChanged()
{
    Q_EMIT changed();
}

void TTrayIcon::notify()
{
    // Services::notify may be empty, and is then skipped.
    if (FServices.notify)
        FServices.notify();
}
