#include "regularfile.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vimbo {

bool openRegularFile(QFile& file, const QString& path)
{
    // Without O_NONBLOCK, opening a pipe waits for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Reads of a regular file never wait, so the flag may stay.
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QStringList regularFilesIn(const QString& folder, const QStringList& patterns, QDir::SortFlags sort)
{
    // QDir::System would add pipes, sockets and devices; without it a link
    // to one still comes through, so each entry is asked what it leads to.
    const QDir dir(folder);
    QStringList names;
    for (const QFileInfo& entry : dir.entryInfoList(patterns, QDir::Files | QDir::Hidden, sort)) {
        if (entry.isFile())
            names << entry.fileName();
    }
    return names;
}

} // namespace vimbo
