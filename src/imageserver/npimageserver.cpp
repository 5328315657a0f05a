#include "npimageserver.h"

#include "imageserver/requestscan.h"
#include "platform/errors.h"
#include "skins/skinbitmap.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cxxabi.h>
#include <utility>

quint16 TNpImageServer::configuredPort()
{
    bool ok = false;
    const uint port = qEnvironmentVariable("VIMBO_NP_PORT").toUInt(&ok);
    return ok && port <= 65535 ? quint16(port) : kDefaultPort;
}

TNpPicture TNpImageServer::RenderPicture(const vimbo::NowPlaying& state, bool withBmp)
{
    const QImage image = vimbo::drawNowPlayingImage(state);
    return {vimbo::encodeJpeg(image), withBmp ? vimbo::encodeBmp(image) : QByteArray()};
}

std::shared_ptr<const TNpPicture> TNpImageServer::PictureFor(const vimbo::NowPlaying& state)
{
    const auto kept = [&]() -> std::shared_ptr<const TNpPicture> {
        QMutexLocker lock(&m_keptLock);
        return m_keptState == state ? m_kept : nullptr;
    };
    if (auto picture = kept())
        return picture;
    QMutexLocker drawing(&m_drawLock);
    // Drawn by another worker while this one waited?
    if (auto picture = kept())
        return picture;
    auto picture = std::make_shared<const TNpPicture>(Render(state, true));
    QMutexLocker lock(&m_keptLock);
    m_keptState = state;
    m_kept = picture;
    return picture;
}

TNpImageServer::TNpImageServer(int idleTimeoutMs, QObject* parent)
    : QObject(parent), IdleTimeoutMs(idleTimeoutMs)
{
    // A timer of 1 ms, not posted calls or a zero timer: posted calls made
    // while posted events are delivered are delivered in the same pass, and
    // zero timers run ahead of the others, so the window's own timers would
    // wait for the whole burst. A new connection's worker starts within a
    // millisecond.
    m_housekeeping.setInterval(1);
    connect(&m_housekeeping, &QTimer::timeout, this, &TNpImageServer::startAndFreeWorkers);
    m_lookAgain.setSingleShot(true);
    m_lookAgain.setInterval(kRetryFullMs);
    connect(&m_lookAgain, &QTimer::timeout, this, [this] { setAccepting(true); });
    m_stopSignal = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TNpImageServer::~TNpImageServer()
{
    Stop();
    if (m_stopSignal >= 0)
        ::close(m_stopSignal);
}

void TNpImageServer::Stop()
{
    m_acceptNotifier.reset();
    m_lookAgain.stop();
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
    stopWorkers();
}

void TNpImageServer::stopWorkers()
{
    // Every worker waits on this signal too: once it is set, all of them end.
    if (m_stopSignal >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(m_stopSignal, &one, sizeof one);
    }
    for (TVimboThread* t : std::as_const(m_threads) + std::as_const(m_ended)) {
        t->wait();
        delete t;
    }
    m_threads.clear();
    m_ended.clear();
    for (int socket : std::as_const(m_waiting))
        ::close(socket);
    m_waiting.clear();
    m_housekeeping.stop();
    // Cleared for a later Start: the workers it was meant for have ended.
    if (m_stopSignal >= 0) {
        quint64 count = 0;
        [[maybe_unused]] const auto read = ::read(m_stopSignal, &count, sizeof count);
    }
}

namespace {

// A listening socket on every local address (IPv6 and IPv4 where the system
// has both), non-blocking; -1 with errno set on failure.
int listenOnEveryAddress(quint16 port, int backlog)
{
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (fd >= 0) {
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        a->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_ANY);
        a->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    }
    // A restarted player gets its port back at once, while connections of
    // the last run are still closing.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, backlog) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

quint16 boundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.ss_family == AF_INET6
                     ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// The socket of ListenEarly, until a Start of its port takes it.
int earlyListener = -1;
quint16 earlyPort = 0;

} // namespace

bool TNpImageServer::ListenEarly(quint16 port)
{
    if (earlyListener >= 0)
        return true;
    earlyListener = listenOnEveryAddress(port, kListenBacklog);
    earlyPort = port;
    return earlyListener >= 0;
}

void TNpImageServer::Start(quint16 port)
{
    if (m_stopSignal < 0)
        throw EVimboError(QStringLiteral("no wake-up signal for the server's workers"));
    if (m_listener >= 0)
        return;
    int fd = -1;
    if (earlyListener >= 0 && earlyPort == port)
        std::swap(fd, earlyListener);
    else
        fd = listenOnEveryAddress(port, kListenBacklog);
    if (fd < 0)
        throw EVimboError(QStringLiteral("port %1: %2")
                              .arg(port)
                              .arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_listener = fd;
    m_port = boundPort(fd);
    m_acceptNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_acceptNotifier.get(), &QSocketNotifier::activated, this,
            &TNpImageServer::acceptWaiting);
}

void TNpImageServer::setAccepting(bool on)
{
    if (m_acceptNotifier)
        m_acceptNotifier->setEnabled(on);
}

bool TNpImageServer::connectionWaiting() const
{
    pollfd p{m_listener, POLLIN, 0};
    return m_listener >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void TNpImageServer::acceptWaiting()
{
    // Only as many as there are places: the others stay in the kernel's
    // queue, where they wait without being reset, until a worker ends.
    while (ActiveWorkers() < MaxWorkers) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // Starting a thread takes the GUI thread up to milliseconds when
            // the processors are busy; the workers of a burst of connections
            // are started a few per turn of the event loop (and freed so when
            // they end), the window's events running in between.
            m_waiting.append(fd);
            m_housekeeping.start();
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Out of descriptors or memory: the queue keeps the connection
            // until there is room again.
            setAccepting(false);
            m_lookAgain.start();
        }
        return;
    }
    if (!connectionWaiting())
        return; // full, and no one waits: accepting goes on, to notice the next
    // Someone waits and every place is taken. The notifier would fire on and
    // on while the connection waits: it sleeps until a worker ends, or until
    // it is time to look again for one to let go.
    setAccepting(false);
    if (!makeRoom())
        m_lookAgain.start();
}

bool TNpImageServer::makeRoom()
{
    const qint64 now = TVimboThread::NowMs();
    // A client that has had its answer has had its turn: the one idle
    // longest goes first. One still to be answered is given time to send
    // (a lost packet is sent again only after a while).
    TVimboThread* longest[2] = {nullptr, nullptr}; // [answered]
    qint64 longestSince[2] = {0, 0};
    for (TVimboThread* worker : std::as_const(m_threads)) {
        if (worker->Leaving())
            return true; // a place frees as soon as it has gone
        const int answered = worker->HasAnswered() ? 1 : 0;
        const qint64 since = worker->WaitingOnClientSince();
        const qint64 latest = now - (answered ? 0 : kEvictAfterMs);
        if (since > 0 && since <= latest &&
            (!longest[answered] || since < longestSince[answered])) {
            longest[answered] = worker;
            longestSince[answered] = since;
        }
    }
    TVimboThread* going = longest[1] ? longest[1] : longest[0];
    if (!going)
        return false;
    going->Leave();
    return true;
}

void TNpImageServer::startAndFreeWorkers()
{
    for (int started = 0; started < kWorkersPerTurn && !m_waiting.isEmpty(); ++started)
        ServerThread(m_waiting.takeFirst());
    for (int freed = 0; freed < kWorkersPerTurn && !m_ended.isEmpty(); ++freed) {
        // Past its finished signal a worker still has its last instructions
        // to run, and a worker runs below the window: one not quite gone is
        // freed on a later turn rather than waited for.
        if (!m_ended.first()->wait(QDeadlineTimer(0)))
            break;
        delete m_ended.takeFirst();
    }
    if (m_waiting.isEmpty() && m_ended.isEmpty())
        m_housekeeping.stop();
}

TVimboThread* TNpImageServer::ServerThread(qintptr socketDescriptor)
{
    auto* worker = new TVimboThread(*this, socketDescriptor);
    m_threads.append(worker);
    connect(worker, &QThread::finished, this, [this, worker] {
        m_threads.removeOne(worker);
        m_ended.append(worker);
        m_housekeeping.start();
        if (ActiveWorkers() < MaxWorkers)
            setAccepting(true);
    });
    worker->start();
    return worker;
}

TVimboThread::TVimboThread(TNpImageServer& server, qintptr socket)
    : m_server(server), m_state(server.CurrentState), m_idleMs(server.IdleTimeoutMs),
      m_stopSignal(server.m_stopSignal), m_leaveSignal(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_socket(int(socket))
{
}

TVimboThread::~TVimboThread()
{
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_leaveSignal >= 0)
        ::close(m_leaveSignal);
}

qint64 TVimboThread::NowMs()
{
    using namespace std::chrono;
    // Never 0, which means "not waiting".
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

void TVimboThread::Leave()
{
    m_leaving = true;
    const quint64 one = 1;
    if (m_leaveSignal >= 0) {
        [[maybe_unused]] const auto written = ::write(m_leaveSignal, &one, sizeof one);
    } else {
        // No signal of its own: ending the reading side wakes its wait too.
        ::shutdown(m_socket, SHUT_RD);
    }
}

TVimboThread::Wait TVimboThread::waitFor(short events, qint64 deadlineMs)
{
    // The server sees from this since when the client has kept this worker.
    qint64 notWaiting = 0;
    m_waitingSince.compare_exchange_strong(notWaiting, NowMs());
    pollfd fds[3] = {{m_socket, events, 0}, {m_stopSignal, POLLIN, 0}, {m_leaveSignal, POLLIN, 0}};
    for (;;) {
        const qint64 left = std::max<qint64>(0, deadlineMs - NowMs());
        const int n = ::poll(fds, 3, int(std::min<qint64>(left, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0 && ((fds[1].revents | fds[2].revents) & POLLIN))
            return Wait::Leave;
        if (n > 0 && (fds[0].revents & (events | POLLHUP | POLLERR)))
            return Wait::Ready;
        if (n < 0 || NowMs() >= deadlineMs)
            return Wait::TimedOut;
    }
}

bool TVimboThread::readMore()
{
    char chunk[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            m_pending.append(chunk, qsizetype(n));
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false; // closed by the client, or an error
    }
}

bool TVimboThread::sendAll(const QByteArray& bytes, qint64 deadlineMs, bool more)
{
    const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(m_socket, bytes.constData() + sent, size_t(bytes.size() - sent), flags);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A client that stops reading has until the deadline for the whole
        // answer, however little it takes at a time.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            waitFor(POLLOUT, deadlineMs) == Wait::Ready)
            continue;
        return false;
    }
    return true;
}

vimbo::RequestScan TVimboThread::scanWhole(qint64 deadlineMs)
{
    using Kind = vimbo::RequestScan::Kind;
    vimbo::RequestStage stalledAt = vimbo::RequestStage::None;
    for (;;) {
        const vimbo::RequestScan scan = vimbo::scanRequest(m_pending, stalledAt);
        if (scan.kind != Kind::More)
            return scan;
        // The request line may come in pieces, each soon after the last; the
        // whole request has the deadline, however often a byte comes.
        const qint64 pieceDeadline = scan.waitFor == vimbo::RequestStage::Head
                                         ? deadlineMs
                                         : std::min(deadlineMs, NowMs() + kPieceWaitMs);
        const Wait waited = waitFor(POLLIN, pieceDeadline);
        // Told to go: what came is taken as a request cut short here.
        stalledAt = waited == Wait::Ready && readMore() ? vimbo::RequestStage::None : scan.waitFor;
    }
}

TVimboThread::Request TVimboThread::readRequest(bool& keepOpen)
{
    keepOpen = true;
    // A client may send requests before it has read the answers; a few are
    // answered in turn, but a stream of them (thousands in one packet) would
    // keep this worker drawing for one client alone.
    if (m_pending.isEmpty()) {
        m_queued = 0;
        if (waitFor(POLLIN, NowMs() + m_idleMs) != Wait::Ready || !readMore())
            return Request::None;
    } else if (++m_queued > TNpImageServer::kMaxQueuedRequests) {
        m_pending.clear();
        return Request::None;
    }
    using Kind = vimbo::RequestScan::Kind;
    const vimbo::RequestScan scan = scanWhole(NowMs() + m_idleMs);
    switch (scan.kind) {
    case Kind::Raw:
        // Whatever came is one request; what is already on its way with it
        // too (within reason: a client that never pauses is answered anyway).
        for (int reads = 0; reads < 64 && waitFor(POLLIN, 0) == Wait::Ready && readMore();
             ++reads) {
            if (m_pending.size() > TNpImageServer::kMaxRequestHead)
                m_pending.clear();
        }
        m_pending.clear();
        return Request::Raw;
    case Kind::Get:
    case Kind::Head:
        m_pending.remove(0, scan.used);
        keepOpen = scan.keepOpen;
        return scan.kind == Kind::Get ? Request::Get : Request::Head;
    case Kind::More:
    case Kind::None:
        break;
    }
    return Request::None;
}

void TVimboThread::run()
{
    // The player's own window comes first: with many clients at once the
    // workers take the time the GUI thread leaves (Linux keeps a nice value
    // per thread; only this worker's is raised).
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, id_t(::gettid()), std::min(nice + kWorkerNiceness, 19));
    // Whatever goes wrong while one client is served (a playlist entry of
    // the wrong type in the store, no memory for a picture) ends this
    // worker alone: the connection closes, the server and the player go on.
    try {
        ServeClient();
    } catch (abi::__forced_unwind&) {
        throw; // the thread is being cancelled: let it unwind
    } catch (const std::exception& e) {
        qWarning("NP Image server: a client's worker ended: %s", e.what());
    } catch (...) {
        qWarning("NP Image server: a client's worker ended on an unknown error");
    }
    m_waitingSince = 0;
    ::shutdown(m_socket, SHUT_RDWR);
}

bool TVimboThread::answer(Request request, bool keepOpen)
{
    const vimbo::NowPlaying state = m_state ? m_state() : vimbo::NowPlaying{};
    // Shared with the other workers, and never changed once made: the
    // JPEG and the BMP sent are always of one picture.
    const std::shared_ptr<const TNpPicture> picture = m_server.PictureFor(state);
    const qint64 deadline = NowMs() + m_idleMs;
    if (request == Request::Raw)
        return sendAll(picture->jpeg, deadline, true) && sendAll(picture->bmp, deadline);
    const QByteArray head =
        QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: ") +
        QByteArray::number(picture->jpeg.size()) +
        QByteArrayLiteral("\r\nCache-Control: no-store\r\nConnection: ") +
        (keepOpen ? QByteArrayLiteral("keep-alive") : QByteArrayLiteral("close")) +
        QByteArrayLiteral("\r\n\r\n");
    return request == Request::Get
               ? sendAll(head, deadline, true) && sendAll(picture->jpeg, deadline)
               : sendAll(head, deadline);
}

void TVimboThread::ServeClient()
{
    // Ends when the client goes, is silent for the idle time, or the server
    // has let this worker go (after answering what it was reading).
    while (!m_leaving) {
        bool keepOpen = true;
        const Request request = readRequest(keepOpen);
        if (request == Request::None)
            break;
        m_waitingSince = 0; // drawing: not waiting on the client
        m_answered = false;
        const bool sent = answer(request, keepOpen && !m_leaving);
        m_waitingSince = 0;
        m_answered = sent;
        if (!sent || !keepOpen)
            break;
    }
}
