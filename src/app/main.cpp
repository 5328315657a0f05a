// Program entry: one player per user. A second start hands its file to the
// running player and ends.

#include "app/application.h"
#include "app/vimboform.h"
#include "imageserver/npimageserver.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/privileges.h"
#include "platform/singleinstance.h"
#include "ui/messages.h"
#include "ui/startupscherm.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

using namespace vimbo;

namespace {

// Wayland lets no program place its own window or cut its visible shape, and
// a skinned player needs both: run through XWayland where it is there.
void preferX11OnWayland()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

// For bench/: when VIMBO_BENCH_SHOWN_FILE is set, writes the milliseconds
// from VIMBO_BENCH_T0_NS (CLOCK_REALTIME of the launch) to the first paint
// of the main window into that file, then quits.
class ShownReporter : public QObject
{
public:
    // Set once the report is written: a paint during start-up's own event
    // turns (before the main loop runs) cannot quit a loop that is not there.
    static inline bool reported = false;

    static void installOn(QWidget* window)
    {
        if (!qEnvironmentVariableIsEmpty("VIMBO_BENCH_SHOWN_FILE"))
            qApp->installEventFilter(new ShownReporter(window));
    }

protected:
    // The first paint of the window or of anything in it (the skin's picture
    // covers the window itself).
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            const qint64 t0 = qEnvironmentVariable("VIMBO_BENCH_T0_NS").toLongLong();
            const double ms = (qint64(now.tv_sec) * 1000000000 + now.tv_nsec - t0) / 1e6;
            QFile out(qEnvironmentVariable("VIMBO_BENCH_SHOWN_FILE"));
            if (out.open(QIODevice::WriteOnly))
                out.write(QByteArray::number(ms, 'f', 2) + '\n');
            qApp->removeEventFilter(this);
            reported = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    explicit ShownReporter(QWidget* window) : QObject(window), m_window(window) {}
    QWidget* m_window;
};

// A file named relative to the folder the player was started in goes on by
// its full path: the running player, and every later start, works elsewhere.
QString passedPath(const QString& argument)
{
    if (argument.isEmpty() || !QDir::isRelativePath(argument))
        return argument;
    return QDir::cleanPath(QDir::current().absoluteFilePath(argument));
}

// False when the running player ended without taking the request in: this
// start may become the player itself.
bool handOver(SingleInstance& instance, const QStringList& files)
{
    using Answer = SingleInstance::Answer;
    // The running player takes the files in before we go on, as a synchronous
    // message would; a player stuck for two minutes is given up on.
    if (!files.isEmpty()) {
        const Answer opened = instance.sendOpenFiles(files, 120000);
        if (opened == Answer::FirstGone)
            return false;
        if (opened == Answer::NoAnswer)
            std::fprintf(stderr, "vimbo: the running player did not answer\n");
    }
    return instance.sendActivate(5000) != Answer::FirstGone || !files.isEmpty();
}

// Logout, a kill or a terminal's Ctrl+C end the player with a signal: the
// window is closed as "Exit" closes it, so that what is still to be written
// (a place the window was only just moved to) is. The handler only writes a
// byte; the window closes when the event loop reads it.
class ClosingSignals
{
public:
    explicit ClosingSignals(std::function<void()> close)
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_pipe) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(s_pipe[1], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [close = std::move(close)] {
            char drained[16];
            while (::read(s_pipe[1], drained, sizeof drained) > 0) {
            }
            close();
        });
        struct sigaction action = {};
        action.sa_handler = [](int) {
            const int saved = errno;
            [[maybe_unused]] const ssize_t written = ::write(s_pipe[0], "x", 1);
            errno = saved;
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signal, &action, nullptr);
    }

private:
    static inline int s_pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

int main(int argc, char** argv)
{
    // The installed executable carries the right to bind ports below 1024,
    // for the picture server's own port alone: that is bound first, before
    // any plug-in or library is loaded, and the right given up. Another port
    // named in the environment gets no help from it: the right is the
    // package's, not the user's to point at port 80. (Root keeps what it is;
    // only a right the executable itself brought is dropped.)
    // Starts take turns from the bind until the running player is settled,
    // so the port stays with the start that becomes that player.
    StartTurn turn;
    if (holdsCapabilities() && ::getuid() != 0) {
        if (TNpImageServer::configuredPort() == TNpImageServer::kDefaultPort) {
            turn.take(runtimeFolder());
            TNpImageServer::ListenEarly(TNpImageServer::kDefaultPort);
        }
        if (!dropCapabilities())
            std::perror("vimbo: giving up the right to bind low ports");
    }
    preferX11OnWayland();
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vimbo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("vimbo"));
    QGuiApplication::setQuitOnLastWindowClosed(true);

    StartupOptions options;
    options.folders = PlayerFolders::fromEnvironment();
    // Every file named is taken in (a file manager passes all it opens).
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        if (!argument.isEmpty())
            options.arguments << passedPath(argument);
    options.imageServerPort = TNpImageServer::configuredPort();

    SingleInstance instance(options.folders.runtime);
    SingleInstance::Role role = instance.claim();
    turn.release();

    std::shared_ptr<RegistryDatabase> store;
    try {
        store = RegistryDatabase::open(options.folders.config + kRegistryFileName);
    } catch (const EStoreUnavailable& e) {
        std::fprintf(stderr, "vimbo: %s\n", e.what());
        showErrorMessage(nullptr, e.message());
        return 1;
    }

    if (role == SingleInstance::Role::Second) {
        try {
            RegistryKey(store, kSettingsKeyPath)
                .writeString(QStringLiteral("Opened"), options.arguments.value(0));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vimbo: %s\n", e.what());
            return 1;
        }
    }
    // A player that is ending (closed in the middle of an add, say) leaves
    // the request unanswered: once it is gone, this start becomes the
    // player, with its own files. (Its turn and the port bound before it are
    // over by then: a start that comes to be the player this way serves the
    // picture server's port only if it may bind it itself.)
    for (int tries = 0; role == SingleInstance::Role::Second; ++tries) {
        if (handOver(instance, options.arguments))
            return 0;
        if (tries == 100) {
            std::fprintf(stderr, "vimbo: the running player ended without taking the files in\n");
            return 1;
        }
        QThread::msleep(100);
        role = instance.claim();
    }

    TVimboForm form(options, store);
    instance.onOpenFiles = [&form](const QStringList& paths) { form.OpenFileMessage(paths); };
    instance.onActivate = [&form] { form.BringToFront(); };
    form.OnClosing = [&instance] { instance.stopServing(); };
    form.FormCreate();
    TStartupScherm startupScherm; // made with the windows, never shown
    if (form.TerminateRequested())
        return 1;
    ShownReporter::installOn(&form);
    form.show();
    if (ShownReporter::reported)
        return 0;
    instance.startServing();
    const ClosingSignals closing([&form] { form.close(); });
    return app.exec();
}
