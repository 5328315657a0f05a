#include "trayicon.h"

#include "playlist/displaynames.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QMenu>
#include <QTextDocument>
#include <QWheelEvent>

namespace {

// Qt shows its icons through a StatusNotifierItem host (Plasma, GNOME's
// AppIndicator extension) whenever one is registered on the session bus, and
// through the older embedding protocol otherwise. Such a host hands a click
// on as one activation and has no double click. Asked once, as Qt does.
bool statusNotifierHost()
{
    static const bool registered = [] {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcherService))
            return false;
        QDBusInterface watcher(watcherService, QStringLiteral("/StatusNotifierWatcher"),
                               watcherService, bus);
        return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
    }();
    return registered;
}

} // namespace

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent)
{
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TTrayIcon::Activate);
    // Qt's embedded tray window hands the wheel's events to the icon object.
    m_icon.installEventFilter(this);
    m_hostWatch.setInterval(1000);
    connect(&m_hostWatch, &QTimer::timeout, this, &TTrayIcon::followHost);
}

TTrayIcon::~TTrayIcon()
{
    SetVisible(false);
}

bool TTrayIcon::Visible() const
{
    // Asked at the moment of use: an area that has just gone away may not
    // have been noticed by the watch yet.
    return m_docked && QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetVisible(bool visible)
{
    if (visible == m_wanted)
        return;
    m_wanted = visible;
    if (visible) {
        m_hostWatch.start();
        followHost();
    } else {
        m_hostWatch.stop();
        m_icon.hide();
        m_docked = false;
    }
}

void TTrayIcon::followHost()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == m_docked)
        return;
    if (available) {
        // Shown anew, so that Qt docks it in the area that is there now.
        m_icon.hide();
        m_icon.show();
        m_docked = m_icon.isVisible();
    } else {
        m_docked = false;
    }
    if (OnDockChanged)
        OnDockChanged(this, m_docked);
}

bool TTrayIcon::HostSendsDoubleClicks()
{
    return !statusNotifierHost();
}

void TTrayIcon::SetHint(const QString& hint)
{
    m_hint = vimbo::leftChars(hint, kMaxHint);
    // A hint holds names from files' tags: a tool tip that looks like markup
    // would be drawn as such (pictures loaded by path included), so that one
    // is handed over as markup of its own text.
    QString shown = m_hint;
    if (Qt::mightBeRichText(shown)) {
        shown = QStringLiteral("<p style=\"white-space:pre\">") +
                shown.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) +
                QStringLiteral("</p>");
    }
    m_icon.setToolTip(shown);
}

void TTrayIcon::Activate(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (OnClick)
            OnClick(this);
        else if (OnDblClick && !HostSendsDoubleClicks())
            OnDblClick(this); // the only activation such a host sends
        break;
    case QSystemTrayIcon::DoubleClick:
        if (OnDblClick)
            OnDblClick(this);
        break;
    case QSystemTrayIcon::MiddleClick:
        if (OnMiddleClick)
            OnMiddleClick(this);
        break;
    case QSystemTrayIcon::Context:
        if (PopupMenu) {
            const QPoint at = QCursor::pos();
            QCoreApplication::processEvents();
            PopupMenu->popup(at);
        }
        break;
    default:
        break;
    }
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_icon || event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    qint32 notches = 0;
    if (m_wheel.Turn(static_cast<QWheelEvent*>(event)->angleDelta(), notches) && notches != 0 &&
        OnWheel)
        OnWheel(this, notches);
    return true;
}
