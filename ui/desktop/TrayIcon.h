// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QEvent;
class QMenu;
class QPoint;
class QSystemTrayIcon;
class TRemoteControl;
class TStatusNotifierItem;

// One entry of the panel icon's menu, as both the StatusNotifierItem's exported menu and the
// XEmbed tray's QMenu show it.
struct TTrayMenuEntry
{
    enum class Kind
    {
        Action,
        Check, // a check mark: Mute, Start at login
        Radio, // one of the profiles: the current one is checked
        Separator
    };
    int id = 0;
    Kind kind = Kind::Action;
    QString label;
    bool checked = false;
    bool enabled = true;
};

// The program's icon in the panel. Left click shows or hides the window, middle click toggles
// Mute, the wheel moves the volume by the slider's arrow step a notch, and the menu recalls the
// profiles. It is a StatusNotifierItem of its own on the session bus when a
// StatusNotifierWatcher runs (Qt's own item drops the wheel), else QSystemTrayIcon's XEmbed
// icon when an X tray runs.
class TTrayIcon : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        // Starts the desktop's mixer ("Mixer..."); false when none is installed.
        std::function<bool()> startMixer;
        // Called once after a change made from the panel (volume, mute, a profile) took
        // effect, to show it as a notification. May be empty.
        std::function<void()> notify;
    };

    enum class Mode
    {
        None,
        StatusNotifier,
        XEmbed
    };

    // The menu's fixed entries; the profiles follow from FirstProfileEntry in list order.
    enum EntryId
    {
        NoProfilesEntry = 1,
        MuteEntry,
        MixerEntry,
        ShowEntry,
        StartAtLoginEntry,
        QuitEntry,
        FirstSeparatorEntry,
        SecondSeparatorEntry,
        FirstProfileEntry = 100
    };

    static constexpr int kWheelStep = 1000; // the slider's arrow step
    static constexpr int kNotch = 120;      // angle delta units of one wheel notch

    TTrayIcon(TRemoteControl& remote, Services services, QObject* parent = nullptr);
    ~TTrayIcon() override;

    // Shows the icon the way the desktop offers: a StatusNotifierItem when a watcher is on the
    // session bus, else the XEmbed tray. Mode::None, with why set to one line saying so, when
    // neither is there.
    Mode show(QString* why);
    Mode mode() const { return FMode; }

    // What the panel's clicks and the wheel do; the two ways of showing the icon call these.
    void activate();
    void secondaryActivate();
    // delta in angle units (kNotch a notch, positive away from the user), orientation as the
    // StatusNotifierItem names it ("vertical" or "horizontal"); only vertical turns count.
    void scroll(int delta, Qt::Orientation orientation);

    // The menu as it is now (the autostart entry read again) and what choosing an entry does.
    QList<TTrayMenuEntry> menu() const;
    void trigger(int id);
    // Fills a QMenu with the entries (for the XEmbed tray and a StatusNotifierItem's
    // ContextMenu request); choosing one triggers it.
    void fillMenu(QMenu* target);
    // Pops the menu up at a place on the screen (a StatusNotifierItem's ContextMenu request).
    void popupMenu(QPoint at);

    // "Kelvaro" and "42% — Night" (or "42%, muted"), as the tooltip shows them.
    QString toolTipTitle() const;
    QString toolTipText() const;

Q_SIGNALS:
    // The menu or the tooltip changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void remoteChanged();
    void notify();
    void showXEmbed();

    TRemoteControl& FRemote;
    Services FServices;
    Mode FMode = Mode::None;
    int FListener = -1;
    int FWheelRemainder = 0;
    std::unique_ptr<TStatusNotifierItem> FItem;
    std::unique_ptr<QSystemTrayIcon> FTray;
    std::unique_ptr<QMenu> FTrayMenu;
};
