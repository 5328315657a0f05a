// An icon in the desktop's notification area, with a click, a double click
// and an optional pop-up menu on the right button.
#pragma once

#include "ui/skincontrols.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>

class QMenu;

class TTrayIcon : public QObject
{
    Q_OBJECT
public:
    // The longest tool tip kept; longer ones are cut.
    static constexpr int kMaxHint = 63;

    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    // True only while the desktop shows the icon: asked for where there is
    // no notification area, or after the area went away, it is false. An
    // icon asked for docks whenever an area appears, however late.
    bool Visible() const;
    void SetVisible(bool visible);
    // Told when the icon, asked for, docks in a notification area (true) or
    // loses it (false).
    std::function<void(TTrayIcon* Sender, bool docked)> OnDockChanged;
    QIcon Icon() const { return m_icon.icon(); }
    void SetIcon(const QIcon& icon) { m_icon.setIcon(icon); }
    QString Hint() const { return m_hint; }
    void SetHint(const QString& hint);

    // Opened at the cursor on a right click; none by default.
    QPointer<QMenu> PopupMenu;
    std::function<void(TTrayIcon* Sender)> OnClick;
    // Where the desktop's notification area sends no double clicks, a click
    // on an icon without OnClick raises this instead.
    std::function<void(TTrayIcon* Sender)> OnDblClick;
    // A middle click; none by default.
    std::function<void(TTrayIcon* Sender)> OnMiddleClick;
    // The wheel turned over the icon by whole notches, up (or away) positive.
    // Only hosts that embed the icon as a window pass the wheel on: Qt drops
    // a StatusNotifierItem host's Scroll.
    std::function<void(TTrayIcon* Sender, qint32 notches)> OnWheel;

    // False for hosts that report a click as one activation and nothing else.
    static bool HostSendsDoubleClicks();

    // What a click of the shell's kind does (also how tests click).
    void Activate(QSystemTrayIcon::ActivationReason reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followHost();

    QSystemTrayIcon m_icon;
    bool m_wanted = false; // asked for by the program
    bool m_docked = false; // handed to a notification area that was there
    // Qt docks an icon only in an area there when it is shown, and no area
    // announces itself to the program: whether one is there is looked at
    // from time to time.
    QTimer m_hostWatch;
    QString m_hint;
    vimbo::WheelNotches m_wheel;
};
