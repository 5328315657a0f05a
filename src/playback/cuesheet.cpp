#include "cuesheet.h"

#include "platform/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vimbo {

// A sheet's bytes, or nothing when it is no ordinary file. Opened without
// waiting: a pipe given a sheet's name would hold a plain open until some
// other program wrote to it.
std::optional<QByteArray> readSheet(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st
    {
    };
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // Sheets are small; a huge file is no sheet, and libcdio will say so.
    return file.read(1 << 20);
}

// The lines of a sheet as text. A byte-order mark decides for the whole
// sheet; without one each line is UTF-8 when it is valid as such, else
// Windows-1252 (a name typed on Windows among UTF-8 titles).
QStringList sheetLines(const QByteArray& bytes)
{
    const TextEncoding encoding = detectEncoding(bytes);
    if (encoding != TextEncoding::Utf8 && encoding != TextEncoding::Windows1252)
        return decodeText(bytes).split(QLatin1Char('\n'));
    QStringList lines;
    for (const QByteArray& raw : bytes.split('\n'))
        lines.append(decodeText(raw));
    return lines;
}

// `path` when it is a file; else the one file in its folder whose name
// differs from it only in case, as sheets written where case does not
// matter name their files; else empty.
QString fileIgnoringCase(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile())
        return path;
    const QDir folder = info.absoluteDir();
    QString found;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (name.compare(info.fileName(), Qt::CaseInsensitive) != 0 ||
            !QFileInfo(folder.filePath(name)).isFile())
            continue;
        if (!found.isEmpty())
            return {}; // which one was meant cannot be told
        found = folder.absoluteFilePath(name);
    }
    return found;
}

// The data file a cue sheet's FILE lines name, resolved against the sheet's
// folder. Empty with no error for a sheet that names none (libcdio then says
// what is wrong with it); empty with `error` set when the file cannot be used.
QString cueDataFile(const QString& cue, QString& error)
{
    const std::optional<QByteArray> bytes = readSheet(cue);
    if (!bytes)
        return {};
    const QDir folder = QFileInfo(cue).absoluteDir();
    QStringList named;
    for (QString line : sheetLines(*bytes)) {
        line = line.trimmed();
        if (!line.startsWith(QLatin1String("FILE "), Qt::CaseInsensitive))
            continue;
        line = line.mid(5).trimmed();
        QString name, type;
        if (line.startsWith(QLatin1Char('"'))) {
            const qsizetype close = line.indexOf(QLatin1Char('"'), 1);
            name = line.mid(1, close < 0 ? -1 : close - 1);
            type = close < 0 ? QString() : line.mid(close + 1).trimmed();
        } else {
            // Unquoted, the type is the last word and the name all before it.
            const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
            name = space < 0 ? line : line.left(space).trimmed();
            type = space < 0 ? QString() : line.mid(space + 1);
        }
        if (!type.isEmpty() && type.compare(QLatin1String("BINARY"), Qt::CaseInsensitive) != 0 &&
            type.compare(QLatin1String("MOTOROLA"), Qt::CaseInsensitive) != 0) {
            error = QStringLiteral("The cue sheet \"%1\" names \"%2\" as %3; only raw disc data "
                                   "(BINARY) can be played")
                        .arg(cue, name, type);
            return {};
        }
        // A sheet written elsewhere may name its file by a path of that
        // machine (backslashes, a drive letter): the file beside the sheet
        // is meant then.
        const QString relative = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        QString path = fileIgnoringCase(folder.absoluteFilePath(relative));
        if (path.isEmpty())
            path = fileIgnoringCase(folder.absoluteFilePath(QFileInfo(relative).fileName()));
        if (path.isEmpty())
            path = folder.absoluteFilePath(relative);
        if (!named.contains(path))
            named.append(path);
    }
    if (named.size() > 1) {
        error = QStringLiteral("The cue sheet \"%1\" spreads the disc over %2 files; only a disc "
                               "in one file can be played")
                    .arg(cue)
                    .arg(named.size());
        return {};
    }
    if (named.size() == 1 && !QFileInfo(named.front()).isFile()) {
        error = QStringLiteral("Cannot open the CD \"%1\": the file it names, \"%2\", is not there")
                    .arg(cue, named.front());
        return {};
    }
    return named.isEmpty() ? QString() : named.front();
}

// The sheet the way libcdio reads one: UTF-8 without a byte-order mark,
// keywords and the words after them that it compares in capitals. Tools
// write sheets in lower case or UTF-16 too; libcdio refuses those whole.
QByteArray normalisedSheet(const QByteArray& bytes)
{
    static const QRegularExpression keyword(
        QStringLiteral("^(\\s*)(CATALOG|CDTEXTFILE|FILE|FLAGS|INDEX|ISRC|PERFORMER|POSTGAP|"
                       "PREGAP|REM|SONGWRITER|TITLE|TRACK)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trackMode(QStringLiteral("^(\\s+\\S+\\s+)(\\S+)"));
    static const QRegularExpression fileTypes(QStringLiteral("^(AIFF|BINARY|MOTOROLA|MP3|WAVE)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lastWord(QStringLiteral("(\\S+)(\\s*)$"));
    QStringList lines = sheetLines(bytes);
    for (QString& line : lines) {
        const QRegularExpressionMatch match = keyword.match(line);
        if (!match.hasMatch())
            continue;
        const QString word = match.captured(2).toUpper();
        QString rest = line.mid(match.capturedEnd(2));
        if (word == QLatin1String("TRACK")) {
            const QRegularExpressionMatch mode = trackMode.match(rest);
            if (mode.hasMatch())
                rest.replace(mode.capturedStart(2), mode.capturedLength(2),
                             mode.captured(2).toUpper());
        } else if (word == QLatin1String("FILE")) {
            const QRegularExpressionMatch type = lastWord.match(rest);
            if (type.hasMatch() && fileTypes.match(type.captured(1)).hasMatch())
                rest.replace(type.capturedStart(1), type.capturedLength(1),
                             type.captured(1).toUpper());
        } else if (word == QLatin1String("FLAGS")) {
            rest = rest.toUpper();
        }
        line = match.captured(1) + word + rest;
    }
    return lines.join(QLatin1Char('\n')).toUtf8();
}

// A folder for the copies a sheet is read through. Under the session's
// runtime folder when there is one: it is emptied at logout, so a copy left
// by a player that was killed does not stay for good.
std::unique_ptr<QTemporaryDir> copyFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        auto folder = std::make_unique<QTemporaryDir>(runtime + QStringLiteral("/vimbo-cd-XXXXXX"));
        if (folder->isValid())
            return folder;
    }
    return std::make_unique<QTemporaryDir>();
}

} // namespace vimbo
