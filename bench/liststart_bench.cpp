// A start with a long playlist, run on demand:
//   QT_QPA_PLATFORM=offscreen build/bench/liststart_bench [ENTRIES [FILES]]
// Stores ENTRIES entries (100,000 by default, in order, over FILES real
// files, 1,000 by default, in 50 folders; each file listed ENTRIES / FILES
// times in a row), makes the player's main window over them as a start does,
// shows it, and reports
// - the time from the window's show to the first paint of the filled list
//   (the start's rebuild of the list lies between);
// - the process's proportional set size (Pss of /proc/self/smaps_rollup)
//   with the list shown.
#include "peakmemory.h"
#include "readyform.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>

namespace {

// The sum of the fields of /proc/self/smaps_rollup named `fields`, in KiB.
// Pss shares the pages of libraries (Qt, the collator's data) among the
// processes mapping them, so its file part moves with what else runs; the
// anonymous part (the heap) is the process's alone.
long rollupKiB(std::initializer_list<const char*> fields)
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    long sum = 0;
    while (std::getline(rollup, line)) {
        for (const char* field : fields) {
            if (line.rfind(field, 0) == 0)
                sum += std::atol(line.c_str() + std::string(field).size());
        }
    }
    return sum;
}

// Notes when the list's viewport first paints with entries in it.
class FirstFilledPaint : public QObject
{
public:
    explicit FirstFilledPaint(QAbstractItemView* view) : m_view(view)
    {
        view->viewport()->installEventFilter(this);
    }
    qint64 atNs = -1;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && atNs < 0 && m_view->model() &&
            m_view->model()->rowCount() > 0)
            atNs = clock.nsecsElapsed();
        return false;
    }

private:
    QAbstractItemView* m_view;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int fileCount = argc > 2 ? std::atoi(argv[2]) : 1000;
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < fileCount; ++i) {
        const QString path = dir.filePath(
            QString("music/album %1/track_%2.mp3").arg(i % 50, 2, 10, QChar('0')).arg(i));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile(path).open(QIODevice::WriteOnly);
        files << path;
    }
    files.sort(); // the order a rebuild leaves: this start writes nothing
    {
        QDir().mkpath(dir.filePath("config"));
        auto db = vimbo::RegistryDatabase::open(dir.filePath("config/") + vimbo::kRegistryFileName);
        vimbo::RegistryKey settings(db, vimbo::kSettingsKeyPath),
            entries(db, vimbo::kPlaylistKeyPath);
        db->transaction([&] {
            for (int i = 0; i < count; ++i)
                entries.writeString(QString::number(i + 1),
                                    files[qsizetype(i) * files.size() / count]);
            settings.writeInteger("LastPlItem", count);
        });
    }
    // The bench's own copies are no part of the player's memory.
    files = QStringList();
    malloc_trim(0);
    auto form = makeReadyForm(dir);
    auto* list = form->findChild<QAbstractItemView*>(QStringLiteral("Playlist"));
    if (!list) {
        std::fprintf(stderr, "no list view named Playlist\n");
        return 1;
    }
    FirstFilledPaint painted(list);
    painted.clock.start();
    form->show();
    QElapsedTimer waited;
    waited.start();
    while (painted.atNs < 0 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const long pss = rollupKiB({"Pss:"});
    const long anon = rollupKiB({"Pss_Anon:"});
    const long mapped = rollupKiB({"Pss_File:"});
    std::printf("start with %d entries over %d files: window shown to list painted %.0f ms; Pss "
                "%.1f MB (heap and other anonymous %.1f MB, mapped files %.1f MB); peak resident "
                "(VmHWM) %.1f MB\n",
                count, fileCount, painted.atNs / 1e6, pss / 1024.0, anon / 1024.0, mapped / 1024.0,
                peakMemoryKiB() / 1024.0);
    return painted.atNs < 0 ? 1 : 0;
}
