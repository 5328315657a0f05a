// Lets one player run per user: the first process listens on a local socket
// in the user's runtime folder; a later process finds it there and hands its
// request over instead of starting.
#pragma once

#include <QList>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace vimbo {

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `runtimeFolder` holds the socket and the lock that makes claiming it atomic.
    explicit SingleInstance(const QString& runtimeFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Role { First, Second };
    // Becomes the first instance (listening) unless a live one answers. A
    // socket left by an instance that died is removed and taken over.
    Role claim();
    QString serverName() const { return m_socketPath; }

    // Second instance: asks the first to take in `paths`, in order (the
    // first is also stored in "Opened"), and waits until it has. False when
    // the first did not answer in time.
    bool sendOpenFiles(const QStringList& paths, int timeoutMs);
    // Second instance: asks the first to come to the front.
    bool sendActivate(int timeoutMs);

    // First instance: what to do on each request. Once the player is ready
    // each runs to its end before the second instance is answered; a request
    // that comes during start-up is answered at once and carried out, in
    // order, when startServing() is called.
    std::function<void(const QStringList& paths)> onOpenFiles;
    std::function<void()> onActivate;
    void startServing();

private:
    // A request read from a second instance, and where its answer goes.
    struct Request
    {
        QPointer<QLocalSocket> client;
        QByteArray line;
    };

    bool request(const QByteArray& command, int timeoutMs);
    void accept(QLocalSocket* client);
    void readRequests(QLocalSocket* client);
    void serveQueued();
    void release(QLocalSocket* client);
    bool awaitsAnswer(const QLocalSocket* client) const;
    void carryOut(const QByteArray& line);

    QString m_socketPath;
    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
    bool m_serving = false;
    QList<QByteArray> m_pending; // requests that came during start-up
    QList<Request> m_queue;      // requests waiting to be carried out
    QLocalSocket* m_answering = nullptr; // whose request runs now
    bool m_busy = false;
    std::unique_ptr<QLocalSocket> m_client;
};

} // namespace vimbo
