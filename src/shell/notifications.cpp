#include "shell/notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace vimbo {

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
}

QString DesktopNotifier::EscapedBody(const QString& text)
{
    // Servers that read markup take the body as a small subset of XML: the
    // three characters that start or end markup are written as entities.
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QLatin1String("&amp;");
        else if (c == u'<')
            escaped += QLatin1String("&lt;");
        else if (c == u'>')
            escaped += QLatin1String("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

void DesktopNotifier::Show(const Bubble& bubble)
{
    m_waiting = bubble;
    if (!m_busy)
        sendNext();
}

void DesktopNotifier::sendNext()
{
    if (!m_waiting || !m_bus.isConnected())
        return;
    m_busy = true;
    if (m_bodyMarkup) {
        const Bubble bubble = *m_waiting;
        m_waiting.reset();
        notify(bubble);
        return;
    }
    askCapabilities();
}

void DesktopNotifier::askCapabilities()
{
    // Asked of the service itself: a desktop that starts its service on
    // demand starts it now, and where none runs or can be started the bus
    // answers at once with an error. Whether the body may hold markup is
    // known from then on.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kService),
        QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> capabilities = *w;
        if (capabilities.isError() || !m_waiting) {
            // No service: the bubble is dropped, not kept for a later one.
            m_waiting.reset();
            m_busy = false;
            return;
        }
        m_bodyMarkup = capabilities.value().contains(QStringLiteral("body-markup"));
        const Bubble bubble = *m_waiting;
        m_waiting.reset();
        notify(bubble);
    });
}

void DesktopNotifier::notify(const Bubble& bubble)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    QVariantMap hints;
    if (!bubble.image.isEmpty())
        hints.insert(QStringLiteral("image-path"), bubble.image);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vimbo"));
    // A service that reads markup in the body is given the body's text as
    // markup of its own; one that reads none shows the text as it is.
    const QString body = *m_bodyMarkup ? EscapedBody(bubble.body) : bubble.body;
    call << QStringLiteral("Vimbo") << m_lastId << QStringLiteral("vimbo") << bubble.summary << body
         << QStringList() << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<quint32> id = *w;
        // A service that did not answer in time keeps the old id: the next
        // bubble still replaces the last one it did show.
        if (!id.isError())
            m_lastId = id.value();
        m_busy = false;
        sendNext();
    });
}

} // namespace vimbo
