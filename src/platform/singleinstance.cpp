#include "singleinstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vimbo {

namespace {
// One request a line: "open <base64 of each UTF-8 path, space-separated>",
// "raise"; answered "done".
constexpr const char* kOpenFile = "open ";
constexpr const char* kActivate = "raise";
constexpr const char* kDone = "done\n";
// A file manager may hand over thousands of files at once; nothing we speak
// is longer than that.
constexpr qsizetype kMaxRequest = 16 * 1024 * 1024;
} // namespace

StartTurn::~StartTurn()
{
    release();
}

bool StartTurn::take(const QString& runtimeFolder)
{
    release();
    QDir().mkpath(runtimeFolder);
    const QByteArray path =
        QFile::encodeName(QDir(runtimeFolder).filePath(QStringLiteral("vimbo.start.lock")));
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return false;
    // Held by the kernel for this process alone: a start that dies lets go.
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            release();
            return false;
        }
    }
    return true;
}

void StartTurn::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

SingleInstance::SingleInstance(const QString& runtimeFolder, QObject* parent)
    : QObject(parent), m_socketPath(QDir(runtimeFolder).filePath(QStringLiteral("vimbo.sock"))),
      m_lock(QDir(runtimeFolder).filePath(QStringLiteral("vimbo.lock")))
{
    QDir().mkpath(runtimeFolder);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::claim()
{
    // The lock makes "is anyone listening? then listen" one step, so two
    // players started together cannot both become the first.
    m_lock.lock();
    auto client = std::make_unique<QLocalSocket>();
    client->connectToServer(m_socketPath);
    if (client->waitForConnected(2000)) {
        m_client = std::move(client);
        m_lock.unlock();
        return Role::Second;
    }
    // Nobody answers: whatever socket file is there was left by a dead instance.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const bool listening = m_server->listen(m_socketPath);
    m_lock.unlock();
    if (!listening)
        qWarning("Cannot listen on %s: %s", qPrintable(m_socketPath),
                 qPrintable(m_server->errorString()));
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection())
            accept(client);
    });
    return Role::First;
}

void SingleInstance::accept(QLocalSocket* client)
{
    connect(client, &QLocalSocket::disconnected, this, [this, client] { release(client); });
    connect(client, &QLocalSocket::readyRead, this, [this, client] { readRequests(client); });
}

void SingleInstance::startServing()
{
    m_serving = true;
    for (const QByteArray& line : std::exchange(m_pending, {}))
        carryOut(line);
}

void SingleInstance::stopServing()
{
    m_ending = true;
    if (m_server)
        m_server->close();
    for (const Request& request : std::exchange(m_queue, {})) {
        if (request.client)
            request.client->abort();
    }
}

void SingleInstance::carryOut(const QByteArray& line)
{
    if (line.startsWith(kOpenFile) && onOpenFiles) {
        QStringList paths;
        for (const QByteArray& item : line.mid(qsizetype(strlen(kOpenFile))).split(' '))
            if (!item.isEmpty())
                paths << QString::fromUtf8(QByteArray::fromBase64(item));
        onOpenFiles(paths);
    } else if (line == kActivate && onActivate) {
        onActivate();
    }
}

void SingleInstance::readRequests(QLocalSocket* client)
{
    // Only read here: a request may open a dialog, whose event loop would
    // otherwise run inside this socket's own signal, and a second instance
    // that stops waiting meanwhile has its socket torn down under that frame.
    if (m_ending) {
        client->abort();
        return;
    }
    while (client->canReadLine()) {
        const QByteArray line = client->readLine(kMaxRequest).trimmed();
        if (m_serving) {
            m_queue.append({client, line});
            QMetaObject::invokeMethod(this, &SingleInstance::serveQueued, Qt::QueuedConnection);
            continue;
        }
        // During start-up the request waits for startServing(), and the
        // second instance need not wait for dialogs the user may not answer
        // for a while.
        m_pending.append(line);
        client->write(kDone);
        client->flush();
    }
    if (client->bytesAvailable() > kMaxRequest)
        client->abort(); // noise
}

void SingleInstance::serveQueued()
{
    // A request that comes while another one's dialog is open waits for it:
    // requests are carried out one at a time, in the order they came.
    if (m_busy)
        return;
    m_busy = true;
    while (!m_queue.isEmpty()) {
        const Request next = m_queue.takeFirst();
        if (!next.client)
            continue;
        m_answering = next.client;
        carryOut(next.line);
        m_answering = nullptr;
        // The socket was kept while its request ran, even if the second
        // instance gave up meanwhile.
        QLocalSocket* client = next.client;
        if (client->state() == QLocalSocket::ConnectedState) {
            client->write(kDone);
            client->flush();
        } else if (!awaitsAnswer(client)) {
            client->deleteLater();
        }
    }
    m_busy = false;
}

bool SingleInstance::awaitsAnswer(const QLocalSocket* client) const
{
    return std::any_of(m_queue.cbegin(), m_queue.cend(),
                       [client](const Request& r) { return r.client == client; });
}

void SingleInstance::release(QLocalSocket* client)
{
    if (client == m_answering || awaitsAnswer(client))
        return; // serveQueued lets it go once its requests are done
    client->deleteLater();
}

SingleInstance::Answer SingleInstance::request(const QByteArray& command, int timeoutMs)
{
    // A first instance that ends closes the connection, whether it had read
    // the request or not; one that is busy keeps it.
    const auto failed = [this] {
        return m_client && m_client->state() == QLocalSocket::ConnectedState ? Answer::NoAnswer
                                                                             : Answer::FirstGone;
    };
    if (!m_client || m_client->state() != QLocalSocket::ConnectedState)
        return Answer::FirstGone;
    m_client->write(command);
    if (!m_client->waitForBytesWritten(timeoutMs))
        return failed();
    while (!m_client->canReadLine()) {
        if (!m_client->waitForReadyRead(timeoutMs))
            return failed();
    }
    return m_client->readLine(kMaxRequest) == kDone ? Answer::Done : Answer::NoAnswer;
}

SingleInstance::Answer SingleInstance::sendOpenFiles(const QStringList& paths, int timeoutMs)
{
    QByteArrayList items;
    for (const QString& path : paths)
        items << path.toUtf8().toBase64();
    return request(kOpenFile + items.join(' ') + '\n', timeoutMs);
}

SingleInstance::Answer SingleInstance::sendActivate(int timeoutMs)
{
    return request(QByteArray(kActivate) + '\n', timeoutMs);
}

} // namespace vimbo
