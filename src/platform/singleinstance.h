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

// Makes the starts of one user take turns, from before a start takes what
// only the one running player may hold (a port bound with a right the
// executable gives up at once) until its claim() has settled whether it is
// that player. Without it, of several starts at once the one that bound the
// port could hand over and leave the first without it. Let go when it goes.
class StartTurn
{
public:
    StartTurn() = default;
    ~StartTurn();
    StartTurn(const StartTurn&) = delete;
    StartTurn& operator=(const StartTurn&) = delete;
    // Waits for the turn (a lock file in `runtimeFolder`); false, taking no
    // turn, when the lock file cannot be made.
    bool take(const QString& runtimeFolder);
    void release();

private:
    int m_fd = -1;
};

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

    // How a second instance's request ended: carried out; the first
    // instance went away without answering (it was ending: the request is
    // lost, and this start may claim again); or no answer in time.
    enum class Answer { Done, FirstGone, NoAnswer };
    // Second instance: asks the first to take in `paths`, in order (the
    // first is also stored in "Opened"), and waits until it has.
    Answer sendOpenFiles(const QStringList& paths, int timeoutMs);
    // Second instance: asks the first to come to the front.
    Answer sendActivate(int timeoutMs);

    // First instance: what to do on each request. Once the player is ready
    // each runs to its end before the second instance is answered; a request
    // that comes during start-up is answered at once and carried out, in
    // order, when startServing() is called.
    std::function<void(const QStringList& paths)> onOpenFiles;
    std::function<void()> onActivate;
    void startServing();
    // First instance, as it ends: it takes nothing more in. Its socket goes
    // (a start from now on becomes the player), and requests not carried
    // out yet are left unanswered, which makes their second instances try
    // again, and become the player once this one is gone.
    void stopServing();

private:
    // A request read from a second instance, and where its answer goes.
    struct Request
    {
        QPointer<QLocalSocket> client;
        QByteArray line;
    };

    Answer request(const QByteArray& command, int timeoutMs);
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
    bool m_ending = false;
    QList<QByteArray> m_pending;         // requests that came during start-up
    QList<Request> m_queue;              // requests waiting to be carried out
    QLocalSocket* m_answering = nullptr; // whose request runs now
    bool m_busy = false;
    std::unique_ptr<QLocalSocket> m_client;
};

} // namespace vimbo
