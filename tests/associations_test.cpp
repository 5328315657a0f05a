// File associations written into temporary XDG folders and read back with
// the system's own tools.
#include "shell/associations.h"
#include "support/qtprint.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

// Every file below `root` with a hash of its bytes.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    // Maps each file's path to the SHA-256 of its bytes; as a QMap it is ordered by path, so two
    // snapshots compare equal only when the same files hold the same bytes, whatever order the
    // iterator walked them in.
    QMap<QString, QByteArray> files;
    // Hidden adds dot-files and Subdirectories walks the whole tree, so a change anywhere below
    // the folder shows.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files.insert(path, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    return files;
}

// The parent folders are made first, because opening a file for writing does not create missing
// folders; the path is handed back so a caller can write and name a file in one step.
QString writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // An EXPECT and not an ASSERT, since gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
    return path;
}

// Output and error text are joined and trimmed, so an empty result means the tool printed nothing
// at all; the wait lasts at most 30 seconds.
QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// The associations are written twice, and the second run must leave every byte alone. The written
// entry is then read back, and xdg-mime, pointed at the temporary folders, is asked for each
// type's default.
TEST(Associations, WrittenOnceReadBackByTheSystemTools)
{
    QTemporaryDir dir;
    const QString data = dir.filePath("data"), config = dir.filePath("config");
    // A program that is there: the tools pass over entries whose command is
    // missing (and read the command up to its first space).
    const QString exe = writeFile(dir.filePath("bin/vimbo"), "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Another player installed system-wide, which the system would choose
    // for these types unless the user's choice names ours.
    const QString system = dir.filePath("system");
    writeFile(system + "/applications/otherplayer.desktop",
              "[Desktop Entry]\nType=Application\nName=Other Player\nExec=/bin/true %f\n"
              "MimeType=audio/mpeg;audio/x-wav;audio/x-cda;application/x-vimbo-skin;application/"
              "x-vimbo-lyric;\n");
    writeFile(system + "/applications/mimeinfo.cache",
              "[MIME Cache]\naudio/mpeg=otherplayer.desktop;\naudio/x-wav=otherplayer.desktop;\n"
              "audio/x-cda=otherplayer.desktop;\napplication/x-vimbo-skin=otherplayer.desktop;\n"
              "application/x-vimbo-lyric=otherplayer.desktop;\n");
    // A user choice for an unrelated type, which must still be there after the run.
    writeFile(config + "/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop;\n");

    FileAssociations associations(data, config);
    AssociateFiles(associations, exe);
    // Taken over the whole temporary folder, so the system-wide files are covered too.
    const auto first = snapshot(dir.path());
    FileAssociations again(data, config);
    AssociateFiles(again, exe);
    EXPECT_EQ(snapshot(dir.path()), first) << "a second run changes nothing";

    QFile desktop(associations.desktopFilePath());
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(desktop.readAll());
    // The %F field code passes every selected file to one command line.
    EXPECT_TRUE(entry.contains("\nExec=" + exe + " %F\n")) << entry.toStdString();
    EXPECT_TRUE(
        entry.contains("\nMimeType=audio/mpeg;audio/x-wav;audio/x-cda;application/x-vimbo-skin;"
                       "application/x-vimbo-lyric;application/x-vimbo-lrc;audio/flac;audio/x-flac;"
                       "audio/ogg;audio/x-vorbis+ogg;audio/x-opus+ogg;audio/opus;"
                       "audio/x-mpegurl;audio/mpegurl;application/vnd.apple.mpegurl;"
                       "audio/x-scpls;\n"))
        << entry.toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", data);
    env.insert("XDG_CONFIG_HOME", config);
    // The other player's folder comes first, so the system's cache does name it for these types,
    // and the user's choice has to win over it.
    env.insert("XDG_DATA_DIRS", system + ":/usr/share");
    // A desktop name xdg-mime does not know makes it use its own generic lookup of the XDG files.
    env.insert("XDG_CURRENT_DESKTOP", "X-Generic");
    env.remove("DISPLAY");
    for (const char* type :
         {"audio/mpeg", "audio/x-wav", "audio/x-cda", "application/x-vimbo-skin",
          "application/x-vimbo-lyric", "application/x-vimbo-lrc", "audio/flac", "audio/x-flac",
          "audio/ogg", "audio/x-vorbis+ogg", "audio/x-opus+ogg", "audio/opus", "audio/x-mpegurl",
          "audio/mpegurl", "application/vnd.apple.mpegurl", "audio/x-scpls"}) {
        SCOPED_TRACE(type);
        // Each type, including those the other player claims in the system cache, resolves to our
        // entry.
        EXPECT_EQ(run("xdg-mime", {"query", "default", type}, env), "vimbo.desktop");
    }
    QFile mimeApps(associations.mimeAppsPath());
    ASSERT_TRUE(mimeApps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mimeApps.readAll().contains("text/plain=editor.desktop;\n"))
        << "other choices stay";

    // The compiled MIME cache knows our types by their extensions and descriptions.
    QFile globs(data + "/mime/globs2");
    ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
    const QByteArray globText = globs.readAll();
    EXPECT_TRUE(globText.contains("application/x-vimbo-skin:*.ssk"));
    EXPECT_TRUE(globText.contains("application/x-vimbo-lyric:*.sly"));
    EXPECT_TRUE(globText.contains("application/x-vimbo-lrc:*.lrc"));
    EXPECT_TRUE(globText.contains("audio/x-cda:*.cda"));
    // The system defines the other players' types; the package only ours.
    QFile package(associations.mimePackagePath());
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    const QByteArray packageText = package.readAll();
    // Substrings such as "opus" and "*.ogg" catch any definition or glob of a type the system
    // already defines.
    for (const char* foreign : {"audio/mpeg", "audio/x-wav", "audio/flac", "audio/ogg", "opus",
                                "*.ogg", "mpegurl", "scpls"})
        EXPECT_FALSE(packageText.contains(foreign)) << foreign;
    QFile skinType(data + "/mime/application/x-vimbo-skin.xml");
    ASSERT_TRUE(skinType.open(QIODevice::ReadOnly));
    EXPECT_TRUE(skinType.readAll().contains("Vimbo - Skin File"));

    // Asserted because running a missing program also yields empty text, which would pass the
    // check below.
    ASSERT_FALSE(QStandardPaths::findExecutable("desktop-file-validate").isEmpty());
    // The validator prints nothing when the entry has neither errors nor warnings.
    EXPECT_EQ(run("desktop-file-validate", {associations.desktopFilePath()}, env), "");
}

TEST(Associations, ExecArgumentsAreQuotedByTheDesktopEntryRules)
{
    const struct
    {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"/usr/bin/vimbo", "/usr/bin/vimbo"},
        {"/opt/my player/vimbo", "\"/opt/my player/vimbo\""},
        {"/opt/a\"b$c`d\\e/vimbo", "\"/opt/a\\\"b\\$c\\`d\\\\e/vimbo\""},
        {"/opt/100%/vimbo", "/opt/100%%/vimbo"},
        {"/opt/it's/vimbo", "\"/opt/it's/vimbo\""},
    };
    for (const auto& c : cases) {
        // Labels any failure with the argument being quoted.
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(FileAssociations::quoteExecArgument(QString::fromUtf8(c.argument)),
                  QString::fromUtf8(c.quoted));
    }
}

} // namespace
