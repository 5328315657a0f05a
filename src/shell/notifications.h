// Desktop notifications (org.freedesktop.Notifications on the session bus):
// one bubble of the player's at a time, each new one in place of the last.
// Nothing here ever waits for the bus: a desktop without a notification
// service, or with one that has hung, leaves the player as it was.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

namespace vimbo {

class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    // How long a call may go unanswered before it is given up.
    static constexpr int kCallTimeoutMs = 3000;

    struct Bubble
    {
        QString summary; // plain text
        QString body;    // plain text: escaped here for a service that reads markup
        QString image;   // a picture's file name or file URL, "" for none
    };

    explicit DesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);

    // Shows `bubble` in place of the one shown last. While a call is out, the
    // newest bubble waits for it and any older waiting one is dropped.
    void Show(const Bubble& bubble);
    // A call to the bus is out and unanswered.
    bool Busy() const { return m_busy; }
    // The id the service gave the bubble shown last, 0 before any.
    quint32 LastId() const { return m_lastId; }

    // `text` with the characters a notification server reads as markup escaped.
    static QString EscapedBody(const QString& text);

private:
    void sendNext();
    void askCapabilities();
    void notify(const Bubble& bubble);

    QDBusConnection m_bus;
    std::optional<Bubble> m_waiting;
    bool m_busy = false;
    quint32 m_lastId = 0;
    // Whether the service reads markup in a bubble's body; unknown until it
    // first answers.
    std::optional<bool> m_bodyMarkup;
};

} // namespace vimbo
