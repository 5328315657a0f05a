// The now-playing picture server: a listening socket on the main thread and
// one worker thread per connection (at most a fixed number at once; more
// connections wait in the kernel's queue, and a worker kept waiting by its
// client makes way for them). The last picture drawn is kept with the state it shows and answers
// every request for that state; a new state is drawn once, whoever asks first.
#pragma once

#include "imageserver/nowplayingimage.h"
#include "imageserver/requestscan.h"

#include <QMutex>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class TVimboThread;

// A picture as it goes on the wire.
struct TNpPicture
{
    QByteArray jpeg;
    QByteArray bmp; // left empty when only the JPEG is asked for
};

class TNpImageServer : public QObject
{
    Q_OBJECT
public:
    // Called from the worker threads: the player's state at this moment.
    using Snapshot = std::function<vimbo::NowPlaying()>;
    // Called from the worker threads: the picture for a state, drawn anew.
    using Renderer = std::function<TNpPicture(const vimbo::NowPlaying&, bool withBmp)>;

    static constexpr int kMaxWorkers = 64;
    // Connections beyond the workers wait in the kernel's queue, accepting
    // paused, until a place frees (the kernel caps this at its somaxconn).
    static constexpr int kListenBacklog = 4096;
    // With every place taken and a connection waiting, the worker waiting
    // longest on its client (silent, trickling its request, or not reading
    // its answer) is let go: at once when its client has had its answer,
    // otherwise only once it has waited this long, so that a client that
    // has just connected is given the time to send, and one taking its
    // answer the time to read.
    static constexpr int kEvictAfterMs = 1000;
    // How soon a full server looks again for a worker to let go.
    static constexpr int kRetryFullMs = 25;
    // The largest HTTP request head read; a longer one closes the connection.
    static constexpr int kMaxRequestHead = vimbo::kMaxRequestHead;
    // The most requests a connection may have waiting behind the one being
    // answered (sent before their answers were read); with more, the
    // connection closes once these are answered.
    static constexpr int kMaxQueuedRequests = 16;

    static constexpr quint16 kDefaultPort = 120;
    // The port the server listens on: kDefaultPort, or $VIMBO_NP_PORT when set.
    static quint16 configuredPort();
    static TNpPicture RenderPicture(const vimbo::NowPlaying& state, bool withBmp);

    // `idleTimeoutMs`: a client silent this long is let go (the player: 60 s);
    // a request, and the sending of an answer, each get this long in all.
    explicit TNpImageServer(int idleTimeoutMs, QObject* parent = nullptr);
    ~TNpImageServer() override;

    Snapshot CurrentState; // what the pictures show; a blank state without it
    Renderer Render = &TNpImageServer::RenderPicture;
    const int IdleTimeoutMs;
    int MaxWorkers = kMaxWorkers;

    // Before the application exists: listens on `port` for the Start to come.
    // An executable given the right to bind ports below 1024 (the installed
    // one) binds here and then gives that right up, so that nothing it loads
    // later (plug-ins, the decoder library) ever holds it. False when the
    // port cannot be opened; Start then tries again, and says so.
    static bool ListenEarly(quint16 port);
    // Starts listening on every interface (taking the socket ListenEarly
    // opened for the same port). Throws EVimboError when the port cannot be
    // opened (in use, or below 1024 without the right to bind it).
    void Start(quint16 port);
    // Closes the socket and ends every worker (waiting for them).
    void Stop();
    bool IsActive() const { return m_listener >= 0; }
    quint16 Port() const { return m_port; }
    // Workers running, and connections accepted whose worker is about to start.
    int ActiveWorkers() const { return int(m_threads.size() + m_waiting.size()); }

    // Any thread: the picture (JPEG and BMP) for `state`. The one kept is
    // handed out while the state is the same; otherwise it is drawn with
    // Render, one drawing at a time, and kept. A worker asking meanwhile
    // for the state being drawn waits for that drawing, not for a second.
    std::shared_ptr<const TNpPicture> PictureFor(const vimbo::NowPlaying& state);

protected:
    // Makes the worker for an accepted connection and starts it.
    TVimboThread* ServerThread(qintptr socketDescriptor);

private:
    friend class TVimboThread;
    void stopWorkers();
    // Accepts while there are places; when full and a connection waits,
    // makes room (or looks again shortly).
    void acceptWaiting();
    void setAccepting(bool on);
    bool connectionWaiting() const;
    // Tells the worker waiting longest on its client to go; false when none
    // can go yet (and none is already going).
    bool makeRoom();
    // One turn of starting waiting workers and freeing ended ones.
    void startAndFreeWorkers();
    // Workers started, and ended ones freed, in one turn of the event loop
    // (each can cost milliseconds while many threads want the processors).
    static constexpr int kWorkersPerTurn = 1;

    int m_listener = -1;
    quint16 m_port = 0;
    std::unique_ptr<QSocketNotifier> m_acceptNotifier;
    QTimer m_lookAgain;    // while full: accepting resumes, to look for room again
    int m_stopSignal = -1; // readable once the workers must end
    QList<TVimboThread*> m_threads;
    QList<int> m_waiting;         // accepted connections whose worker starts next
    QList<TVimboThread*> m_ended; // workers that have finished, to be freed
    QTimer m_housekeeping;        // runs startAndFreeWorkers while either list holds any

    QMutex m_keptLock; // the picture kept and its state, swapped together
    std::optional<vimbo::NowPlaying> m_keptState;
    std::shared_ptr<const TNpPicture> m_kept;
    QMutex m_drawLock; // held while a picture is drawn
};

// Serves one connection until the client goes quiet or away, or the server
// needs its place for another.
class TVimboThread : public QThread
{
    Q_OBJECT
public:
    TVimboThread(TNpImageServer& server, qintptr socket);
    ~TVimboThread() override;

    // GUI thread: since when (ms, steady clock) this worker has been waiting
    // on its client, 0 while it draws or is not serving; whether it was told
    // to go; whether its client's last request has had its whole answer.
    qint64 WaitingOnClientSince() const { return m_waitingSince.load(); }
    bool Leaving() const { return m_leaving.load(); }
    bool HasAnswered() const { return m_answered.load(); }
    // GUI thread: the worker ends at its next wait on the client; a request
    // under way is answered as one cut short, then the connection closes.
    void Leave();

    static qint64 NowMs();

protected:
    void run() override;

private:
    enum class Request { None, Raw, Get, Head };
    enum class Wait { Ready, TimedOut, Leave };
    void ServeClient();
    Request readRequest(bool& keepOpen);
    // Reads the rest of a request whose first bytes are in m_pending, by
    // `deadlineMs` at the latest.
    vimbo::RequestScan scanWhole(qint64 deadlineMs);
    bool answer(Request request, bool keepOpen);
    // How far below the GUI thread a worker runs, in nice steps (64 busy
    // clients left the window waiting up to 60 ms at the same priority).
    static constexpr int kWorkerNiceness = 5;
    // How long the rest of a request line may take to arrive.
    static constexpr int kPieceWaitMs = 1000;
    // Waits until the connection has `events` (or has closed), until
    // `deadlineMs` (steady clock), or until this worker must go.
    Wait waitFor(short events, qint64 deadlineMs);
    bool readMore();
    // `more`: another piece of the same answer follows at once.
    bool sendAll(const QByteArray& bytes, qint64 deadlineMs, bool more = false);

    TNpImageServer& m_server;
    const TNpImageServer::Snapshot m_state;
    const int m_idleMs;
    const int m_stopSignal;
    int m_leaveSignal = -1; // readable once this worker must go
    int m_socket;
    std::atomic<qint64> m_waitingSince{0};
    std::atomic<bool> m_leaving{false};
    std::atomic<bool> m_answered{false}; // its last request has had its whole answer
    QByteArray m_pending;                // bytes received and not yet part of an answered request
    int m_queued = 0;                    // requests answered in a row from bytes already received
};
