#include "savefile.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace vimbo {

// The flush is checked on its own: a write that the disk cuts short fails only
// when the buffer reaches the disk, where commit() would not notice and would
// rename the cut file over the whole one. A file not committed is removed
// when `file` goes.
std::optional<QString> saveWhole(const QString& path, const QByteArray& content)
{
    // The new file is renamed over whatever the name leads to: a pipe, or a
    // device a link of our file's name points at, would be replaced by it.
    // (What cannot be looked at, or a folder, is left to the write to report.)
    struct stat target = {};
    if (::stat(QFile::encodeName(path).constData(), &target) == 0 && !S_ISREG(target.st_mode) &&
        !S_ISDIR(target.st_mode))
        return QStringLiteral("it is not a regular file");
    QSaveFile file(path);
    errno = 0;
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush() &&
        file.commit())
        return std::nullopt;
    const int cause = errno;
    QString reason = file.errorString();
    if ((reason.isEmpty() || reason == QLatin1String("Unknown error")) && cause != 0)
        reason = QString::fromLocal8Bit(std::strerror(cause));
    return reason.isEmpty() ? QStringLiteral("the file could not be written") : reason;
}

} // namespace vimbo
