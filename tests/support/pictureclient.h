// The raw wire of the now-playing server, from the client's side: a
// connection on 127.0.0.1 and the test for a whole answer. For tests and
// benchmarks.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <vector>

// A connected socket, or -1.
inline int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A JPEG file followed by a BMP file: both whole, their sizes from their own headers.
inline bool hasWholeRawAnswer(const QByteArray& b)
{
    const qsizetype bm = b.indexOf(QByteArray("\xFF\xD9"
                                              "BM",
                                              4));
    if (bm < 0 || b.size() < bm + 2 + 6)
        return false;
    const quint32 bmpSize = qFromLittleEndian<quint32>(b.constData() + bm + 2 + 2);
    return b.size() >= bm + 2 + qsizetype(bmpSize);
}

// Reads from `fd` until `enough` says so, the peer closes (then `closed`,
// when given, is set), or `timeoutMs` passes.
inline QByteArray receiveUntil(int fd, const std::function<bool(const QByteArray&)>& enough,
                               int timeoutMs, bool* closed = nullptr)
{
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (!enough(got) && t.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        got.append(buf, qsizetype(n));
    }
    return got;
}

// One raw request to the picture server on `port`: what came back until the
// answer was whole, the server closed, or `timeoutMs` passed.
inline QByteArray fetchRawAnswer(quint16 port, int timeoutMs)
{
    const int fd = connectLoopback(port);
    if (fd < 0)
        return {};
    QByteArray got;
    if (::send(fd, "x", 1, MSG_NOSIGNAL) == 1)
        got = receiveUntil(fd, hasWholeRawAnswer, timeoutMs);
    ::close(fd);
    return got;
}

// Opens `count` connections one after another, each sending a raw request
// as soon as it is open (or closing at once when `visitOnly`; or, with
// `sendAfterMs`, all sending that long after the last is open), then reads
// every answer. Returns how many got a whole picture.
inline int fetchAtOnce(quint16 port, int count, bool visitOnly = false, int timeoutMs = 60000,
                       int sendAfterMs = 0)
{
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = connectLoopback(port);
        if (fd >= 0 && visitOnly)
            ::close(fd);
        else if (fd >= 0 && sendAfterMs == 0 && ::send(fd, "x", 1, MSG_NOSIGNAL) != 1)
            ::close(fd);
        else if (fd >= 0)
            fds.push_back(fd);
    }
    if (sendAfterMs > 0) {
        ::usleep(useconds_t(sendAfterMs) * 1000);
        for (int fd : fds)
            ::send(fd, "x", 1, MSG_NOSIGNAL);
    }
    std::vector<QByteArray> got(fds.size());
    std::vector<bool> over(fds.size(), false);
    int whole = 0, open = int(fds.size());
    QElapsedTimer t;
    t.start();
    while (open > 0 && t.elapsed() < timeoutMs) {
        std::vector<pollfd> waiting;
        std::vector<size_t> which;
        for (size_t i = 0; i < fds.size(); ++i)
            if (!over[i]) {
                waiting.push_back({fds[i], POLLIN, 0});
                which.push_back(i);
            }
        if (::poll(waiting.data(), waiting.size(), 100) <= 0)
            continue;
        for (size_t k = 0; k < waiting.size(); ++k) {
            if (!waiting[k].revents)
                continue;
            const size_t i = which[k];
            char buf[65536];
            const ssize_t n = ::recv(fds[i], buf, sizeof buf, 0);
            if (n > 0)
                got[i].append(buf, qsizetype(n));
            if (n <= 0 || hasWholeRawAnswer(got[i])) {
                whole += hasWholeRawAnswer(got[i]);
                over[i] = true;
                --open;
            }
        }
    }
    for (int fd : fds)
        ::close(fd);
    return whole;
}
