/*
 * Registers the player with a freedesktop desktop by writing three things under the user's XDG
 * folders: a desktop entry that lists every type it opens, a shared-mime-info package defining the
 * types it describes itself, and the default and added rows of mimeapps.list. RegisterFileType
 * collects types in m_types and m_ownTypes across calls. Each call rebuilds the desktop entry, and
 * the package when a new own type arrives, from the whole list, so the latest files hold every
 * earlier type. AssociateFiles drives it over fileKinds() and then runs UpdateMimeDatabase once,
 * after the package is complete. The entry, package and icon are compared with the disk before
 * being written.
 */
#include "associations.h"

#include "platform/errors.h"
#include "platform/profile.h"
#include "platform/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace vimbo {

namespace {

QString xdgHome(const char* variable, const QString& fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // An unset or relative variable is ignored, as the XDG base-directory rules ask: with
    // XDG_DATA_HOME set to "data", the result is the home folder plus "/.local/share".
    return QDir::isAbsolutePath(value) ? value : QDir::homePath() + fallback;
}

void writeWhole(const QString& path, const QByteArray& content)
{
    // Unchanged content is not rewritten; a new one replaces the file whole.
    QFile existing(path);
    // A file that cannot be opened, such as one not there yet, falls through to the write.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // saveWhole reports a failure by returning its error text, which becomes part of the
    // exception's message.
    if (const auto error = saveWhole(path, content))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, *error));
}

QString xmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The general escapes of a desktop-entry string value.
QString desktopValue(const QString& text)
{
    QString out;
    for (QChar c : text) {
        // Only these four characters are escaped; every other character, non-ASCII included, is
        // copied as it is.
        if (c == '\\')
            out += QLatin1String("\\\\");
        else if (c == '\n')
            out += QLatin1String("\\n");
        else if (c == '\t')
            out += QLatin1String("\\t");
        else if (c == '\r')
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

} // namespace

FileAssociations FileAssociations::fromEnvironment()
{
    return FileAssociations(xdgHome("XDG_DATA_HOME", QStringLiteral("/.local/share")),
                            xdgHome("XDG_CONFIG_HOME", QStringLiteral("/.config")));
}

FileAssociations::FileAssociations(QString dataHome, QString configHome)
    : m_dataHome(std::move(dataHome)), m_configHome(std::move(configHome))
{
}

QString FileAssociations::desktopFilePath() const
{
    return m_dataHome + QStringLiteral("/applications/") + QLatin1String(kDesktopFileName);
}

QString FileAssociations::mimePackagePath() const
{
    return m_dataHome + QStringLiteral("/mime/packages/vimbo.xml");
}

QString FileAssociations::mimeAppsPath() const
{
    return m_configHome + QStringLiteral("/mimeapps.list");
}

QString FileAssociations::quoteExecArgument(const QString& argument)
{
    // An argument holding any of these characters, or an empty argument, is wrapped in double
    // quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted = argument;
    const bool needsQuotes =
        argument.isEmpty() ||
        std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    if (needsQuotes) {
        quoted.clear();
        for (QChar c : argument) {
            // Inside the quotes only these four characters take a backslash: /opt/my app/x comes
            // out as the same text between double quotes.
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted = '"' + quoted + '"';
    }
    // A literal '%' would read as a field code.
    quoted.replace('%', QLatin1String("%%"));
    return quoted;
}

void FileAssociations::RegisterFileType(const QString& extension, const QString& fileTypeKey,
                                        const QString& description, const QString& executablePath,
                                        const QString& commandArguments, int iconIndex)
{
    Q_UNUSED(iconIndex); // one icon: the program's
    // The list keeps first-seen order without duplicates, so registering a type again does not
    // grow the entry's MimeType line.
    if (!m_types.contains(fileTypeKey))
        m_types << fileTypeKey;
    // Types the system's MIME database already knows keep their definition;
    // ours are defined here with our description.
    if (isOwnFileType(fileTypeKey) &&
        std::none_of(m_ownTypes.begin(), m_ownTypes.end(),
                     [&](const auto& t) { return t.type == fileTypeKey; })) {
        // The glob is built from the extension: ".ssk" gives "*.ssk". The package written holds
        // all own types seen so far.
        m_ownTypes.append({fileTypeKey, description, '*' + extension});
        writeMimePackage();
    }
    // Called on every registration so the MimeType list takes this type; writeWhole skips the
    // write when nothing changed.
    writeDesktopEntry(executablePath, commandArguments);

    ProfileFile mimeApps(mimeAppsPath());
    // The association values are desktop-file lists, so our entry ends with a semicolon.
    const QString ourEntry = QLatin1String(kDesktopFileName) + ';';
    // The folder must exist before the profile file can be saved there.
    QDir().mkpath(m_configHome);
    // The default is replaced outright, so a program chosen before for this type stops being the
    // default.
    if (!mimeApps.writeString(QStringLiteral("Default Applications"), fileTypeKey, ourEntry))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                .arg(mimeAppsPath(), mimeApps.errorString()));
    // Our entry is put in front only when absent: an existing "other.desktop;" becomes our entry
    // followed by "other.desktop;", and a second call leaves it as it is.
    QString added = mimeApps.readString(QStringLiteral("Added Associations"), fileTypeKey);
    if (!added.split(';', Qt::SkipEmptyParts).contains(QLatin1String(kDesktopFileName))) {
        added = ourEntry + added;
        if (!mimeApps.writeString(QStringLiteral("Added Associations"), fileTypeKey, added))
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                    .arg(mimeAppsPath(), mimeApps.errorString()));
    }
}

void FileAssociations::writeDesktopEntry(const QString& executablePath,
                                         const QString& commandArguments)
{
    writeWhole(
        desktopFilePath(),
        desktopEntryText(quoteExecArgument(executablePath) + ' ' + commandArguments, m_types));

    // The icon the entry names, in the user's icon theme folder.
    const QString iconPath = m_dataHome + QStringLiteral("/icons/hicolor/64x64/apps/vimbo.png");
    // The icon comes from the program's embedded resources; when that resource cannot be opened,
    // no icon file is written and no error is raised.
    QFile icon(QStringLiteral(":/vimbo/icons/vimbo.png"));
    if (icon.open(QIODevice::ReadOnly))
        writeWhole(iconPath, icon.readAll());
}

void FileAssociations::writeMimePackage()
{
    writeWhole(mimePackagePath(), mimePackageText(m_ownTypes));
}

void FileAssociations::UpdateMimeDatabase() const
{
    // The system's own tool compiles the package into the user's MIME cache;
    // where it is missing, desktops rebuild the cache themselves later.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    // Without the tool this step is skipped without a report.
    if (tool.isEmpty())
        return;
    // Blocks until the tool exits; its exit status is not looked at.
    QProcess::execute(tool, {m_dataHome + QStringLiteral("/mime")});
}

bool isOwnFileType(const QString& type)
{
    // Matches the private types by prefix and the one other type exactly.
    return type.startsWith(QLatin1String("application/x-vimbo-")) ||
           type == QLatin1String("audio/x-cda");
}

QList<OwnFileType> ownFileTypes()
{
    QList<OwnFileType> own;
    // A kind with several own types yields one entry per type, all sharing that kind's description
    // and glob.
    for (const FileKindInfo& t : fileKinds()) {
        for (const QString& type : t.types) {
            if (isOwnFileType(type))
                own.append({type, QLatin1String(t.description), '*' + QLatin1String(t.extension)});
        }
    }
    return own;
}

QByteArray desktopEntryText(const QString& exec, const QStringList& types)
{
    QString entry = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Vimbo Media Player\n"
        "GenericName=Media Player\n"
        "Comment=Plays MP3, FLAC, Ogg Vorbis, Opus, WAV and audio CD tracks in a skinnable "
        "window\n");
    // desktopValue adds the file format's escapes on top of quoteExecArgument's quoting, so a
    // backslash already doubled there is doubled again.
    entry += QStringLiteral("Exec=") + desktopValue(exec) + '\n';
    entry += QStringLiteral(
        "Icon=vimbo\n"
        "Terminal=false\n"
        "Categories=AudioVideo;Audio;Player;\n"
        "Keywords=music;audio;mp3;flac;ogg;vorbis;opus;wav;cd;playlist;skin;lyrics;\n");
    // Every item ends with a semicolon, the last one included; an empty list gives "MimeType=;".
    entry += QStringLiteral("MimeType=") + types.join(';') + QStringLiteral(";\n");
    return entry.toUtf8();
}

QByteArray mimePackageText(const QList<OwnFileType>& types)
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    for (const OwnFileType& t : types) {
        xml +=
            QStringLiteral(
                "  <mime-type type=\"%1\">\n    <comment>%2</comment>\n    <icon name=\"vimbo\"/>\n"
                "    <glob pattern=\"%3\"/>\n  </mime-type>\n")
                .arg(xmlEscaped(t.type), xmlEscaped(t.description), xmlEscaped(t.glob));
    }
    xml += QStringLiteral("</mime-info>\n");
    return xml.toUtf8();
}

void AssociateFiles(FileAssociations& associations, const QString& executablePath)
{
    // An extension is registered under each name desktops may give its type.
    for (const FileKindInfo& t : fileKinds()) {
        for (const QString& type : t.types)
            associations.RegisterFileType(QLatin1String(t.extension), type,
                                          QLatin1String(t.description), executablePath,
                                          QStringLiteral("%F"), 0);
    }
    // Run once after all rows, because only then is the package complete.
    associations.UpdateMimeDatabase();
}

} // namespace vimbo
