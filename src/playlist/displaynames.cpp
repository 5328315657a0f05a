/*
 * Turns a stored path into the folder and file texts the playlist shows, and holds the name tidier
 * shared with titles. uncutDisplayNames splits the path, with drivePart spotting a drive or
 * network root so that its folder reads "Drive (C)". MakeDisplayNames then hands each part to fit,
 * which measures prefixes with the font and cuts the first that leaves room. Every cut goes
 * through leftChars, so no surrogate pair is split, and display cuts are tidied by CapitalizeName
 * with a limit of 250.
 */
#include "displaynames.h"

#include "platform/paths.h"

namespace vimbo {

namespace {

// Only ASCII a to z change; every other character keeps its case.
void upperAscii(QString& text, qsizetype i)
{
    const QChar c = text[i];
    if (c >= 'a' && c <= 'z')
        text[i] = QChar(c.unicode() - 'a' + 'A');
}

// "C:" for "C:\..." and "\\server\share" for a network path; empty otherwise.
QString drivePart(const QString& path)
{
    if (path.size() >= 2 && path[1] == ':' && path[0].isLetter())
        return path.left(2);
    if (path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//"))) {
        qsizetype slash = 2;
        while (slash < path.size() && !isPathDelimiter(path[slash]))
            ++slash;
        // For "\\srv\share\x" the first loop stops at 5 and this steps to 6. The second loop stops
        // at 11, giving "\\srv\share".
        ++slash; // past the server
        while (slash < path.size() && !isPathDelimiter(path[slash]))
            ++slash;
        return path.left(slash);
    }
    return {};
}

// Cuts `text` to the longest prefix that leaves `margin` pixels free, less
// three characters, plus "..." (tidied as a file name when `tidy`); a text
// that fits is returned untouched.
QString fit(const QString& text, const QFontMetrics& metrics, int width, int margin,
            bool tidy = true)
{
    if (metrics.horizontalAdvance(text) + margin <= width)
        return text;
    // Prefixes are tried longest first. At the first that fits, three more units are dropped to
    // make room for "...": if n = 10 fits, the result is leftChars(text, 7) + "...".
    for (qsizetype n = text.size(); n >= 0; --n) {
        if (n > 0 && n < text.size() && text[n].isLowSurrogate())
            continue; // half a character is no prefix
        if (metrics.horizontalAdvance(text.left(n)) + margin < width) {
            const QString cut =
                leftChars(text, std::max<qsizetype>(0, n - 3)) + QStringLiteral("...");
            return tidy ? CapitalizeName(cut, 250) : cut;
        }
    }
    return text; // a view too narrow for any text: leave it whole
}

} // namespace

QString CapitalizeName(QString text, int limit)
{
    if (text.isEmpty())
        return text;
    // The cut comes first, so `limit` counts units of the text as given.
    text = CutName(std::move(text), limit);
    upperAscii(text, 0);
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        // The letter after a separator is upper-cased before the loop reaches it, and '_' is
        // checked before it turns into a space: "my_song" becomes "My Song".
        if ((c == ' ' || c == '_' || c == '\\' || c == '/' || c == '-') && i + 1 < text.size())
            upperAscii(text, i + 1);
        if (c == '_')
            text[i] = ' ';
    }
    return text;
}

QString leftChars(const QString& text, qsizetype n)
{
    // For "a" plus one emoji (three units), n = 2 would end on the high surrogate, so it drops to
    // 1.
    if (n > 0 && n < text.size() && text[n - 1].isHighSurrogate() && text[n].isLowSurrogate())
        --n;
    return text.left(n);
}

QString CutName(QString text, int limit)
{
    // A text exactly `limit` units long keeps all of them and still gains "...".
    if (text.size() >= limit)
        text = leftChars(text, limit) + QStringLiteral("...");
    return text;
}

QString fitDisplayName(const QString& text, const QFontMetrics& metrics, int width, int margin)
{
    return fit(text, metrics, width, margin);
}

QString fitTitle(const QString& title, const QFontMetrics& metrics, int width, int margin)
{
    return fit(title, metrics, width, margin, false);
}

QString entryTitle(const QString& path, const QString& cdTextTitle, bool tidy)
{
    if (!cdTextTitle.isEmpty())
        return cdTextTitle;
    const QString name = fileNameWithoutExtension(path);
    return tidy ? CapitalizeName(name, 250) : name;
}

DisplayNames uncutDisplayNames(const QString& path)
{
    DisplayNames names;
    names.folderPath = extractFilePath(path);
    names.folderPath.chop(1);
    const qsizetype slash = [&] {
        for (qsizetype i = names.folderPath.size() - 1; i >= 0; --i) {
            if (isPathDelimiter(names.folderPath[i]))
                return i;
        }
        return qsizetype(-1);
    }();
    // With no separator, slash is -1 and the whole folder path is the folder.
    names.folder = names.folderPath.mid(slash + 1);
    const QString drive = drivePart(path);
    // "C:\song.mp3" gives folder path "C:", equal to its drive, so the folder reads "Drive (C)".
    if (!drive.isEmpty() && names.folder == drive)
        names.folder = QStringLiteral("Drive (%1)").arg(names.folderPath.left(1));
    else if (names.folderPath.isEmpty() && path.startsWith('/'))
        names.folder = QStringLiteral("/"); // a file in the POSIX root
    names.name = fileNameWithoutExtension(path);
    return names;
}

DisplayNames MakeDisplayNames(const QString& path, const QFontMetrics& metrics, int width)
{
    DisplayNames names = uncutDisplayNames(path);
    names.folder = fit(names.folder, metrics, width, kFolderMargin);
    names.name = fit(names.name, metrics, width, kNameMargin);
    return names;
}

} // namespace vimbo
