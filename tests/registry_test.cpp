/*
 * Tests the registry-style settings store: typed values with case-insensitive names under separate
 * keys, error messages for wrong types and refused writes, all-or-nothing transactions, and the
 * reports for an unusable, damaged or unwritable store, which must leave the file untouched. They
 * also cover reads and writes from another thread and another process, and deleting or replacing
 * numbered values. The fixture gives each test a new temporary folder and one lazily opened
 * database, from which every settings() and playlist() key is made. Some tests change the file or
 * its permissions from outside, and some run the store's tool, VIMBO_STORETOOL, as a separate
 * process.
 */
#include "platform/errors.h"
#include "settings/registry.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

using namespace vimbo;

namespace {

class RegistryTest : public ::testing::Test
{
protected:
    QString dbPath() const { return dir.filePath("registry.db"); }
    std::shared_ptr<RegistryDatabase> db()
    {
        // Opens the database on the first call and keeps it, so every key made through settings()
        // or playlist() shares one connection; a test that needs a second connection calls
        // RegistryDatabase::open itself.
        return m_db ? m_db : (m_db = RegistryDatabase::open(dbPath()));
    }
    RegistryKey settings() { return RegistryKey(db(), kSettingsKeyPath); }
    RegistryKey playlist() { return RegistryKey(db(), kPlaylistKeyPath); }

    QTemporaryDir dir;

private:
    // Declared after dir, so it is destroyed first: the database is released before the temporary
    // folder is removed.
    std::shared_ptr<RegistryDatabase> m_db;
};

// Runs f and returns the message of an ERegistryException it throws, or a marker text when nothing
// is thrown, so a test compares one string; other exception types pass through.
template <typename F> QString errorOf(F&& f)
{
    try {
        f();
    } catch (const ERegistryException& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

TEST_F(RegistryTest, ValuesKeepTypeAndNamesIgnoreCase)
{
    RegistryKey key = settings();
    EXPECT_EQ(key.readString("Skin"), "");
    EXPECT_EQ(key.readInteger("Volume"), 0);
    EXPECT_FALSE(key.valueExists("Volume"));

    key.writeInteger("Volume", 73);
    key.writeInteger("FormTop", -12);
    key.writeString("Skin", "Blue Steel");
    key.writeString("Opened", "");

    EXPECT_EQ(key.readInteger("VOLUME"), 73);
    EXPECT_EQ(key.readInteger("formtop"), -12);
    EXPECT_EQ(key.readString("skin"), "Blue Steel");
    EXPECT_TRUE(key.valueExists("opened")); // an empty string is a value, not a missing one
    EXPECT_EQ(key.valueType("Opened"), RegistryType::String);

    // Writing under another case replaces the value and keeps the first spelling.
    key.writeInteger("volume", 10);
    EXPECT_EQ(key.readInteger("Volume"), 10);
    // Only one name matches, so the lower-case write replaced the value rather than adding a
    // second one.
    EXPECT_EQ(key.valueNames().filter("olume", Qt::CaseInsensitive), QStringList{"Volume"});

    // The other key is a separate namespace.
    EXPECT_EQ(playlist().readInteger("Volume"), 0);
    // deleteValue reports whether something was removed: the first call finds the value under any
    // case, the second finds nothing.
    EXPECT_TRUE(key.deleteValue("VOLUME"));
    EXPECT_FALSE(key.deleteValue("Volume"));
    EXPECT_EQ(key.readInteger("Volume"), 0);
}

TEST_F(RegistryTest, WrongTypeAndRefusedWritesRaiseTheirMessages)
{
    RegistryKey key = settings();
    key.writeString("Volume", "loud");
    key.writeInteger("Skin", 3);
    // The message quotes the name as the caller passed it ("volume"), not the stored spelling.
    EXPECT_EQ(errorOf([&] { key.readInteger("volume"); }), "Invalid data type for 'volume'");
    EXPECT_EQ(errorOf([&] { key.readString("Skin"); }), "Invalid data type for 'Skin'");

    // A store that refuses writes (here: a trigger that aborts them).
    {
        QProcess sqlite;
        // The trigger is added by a separate sqlite3 process while this fixture's connection is
        // already open.
        sqlite.start("sqlite3", {dbPath(), "CREATE TRIGGER deny BEFORE INSERT ON reg_values "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;"});
        ASSERT_TRUE(sqlite.waitForFinished());
        ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().toStdString();
    }
    EXPECT_EQ(errorOf([&] { key.writeString("LastDir", "/music"); }),
              "Failed to set data for 'LastDir'");
    // The refused write leaves no value behind, so the read falls back to the empty default.
    EXPECT_EQ(key.readString("LastDir"), "");
}

TEST_F(RegistryTest, TransactionKeepsAllOrNothing)
{
    RegistryKey key = playlist();
    key.writeString("1", "/a.mp3");
    // The lambda's exception must come out of transaction after both writes inside it are undone.
    EXPECT_THROW(db()->transaction([&] {
        key.writeString("1", "/changed.mp3");
        key.writeString("2", "/b.mp3");
        throw std::runtime_error("interrupted");
    }),
                 std::runtime_error);
    EXPECT_EQ(key.readString("1"), "/a.mp3");
    EXPECT_FALSE(key.valueExists("2"));
}

TEST_F(RegistryTest, UnusableFileIsReportedByNameAndLeftAlone)
{
    // Plain text repeated 200 times, so the file is large but has no database header.
    const QByteArray garbage =
        QByteArray("This is my shopping list, not a database.\n").repeated(200);
    {
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    try {
        RegistryDatabase::open(dbPath());
        FAIL() << "opened a file that is not a database";
    } catch (const EStoreUnavailable& e) {
        EXPECT_TRUE(e.message().contains(dbPath())) << e.what();
        EXPECT_TRUE(e.message().contains("Move it out of the way")) << e.what();
    }
    QFile f(dbPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), garbage);
    // Opening it must not create a write-ahead log beside the file.
    EXPECT_FALSE(QFile::exists(dbPath() + "-wal"));

    // A folder where the file should be.
    const QString folderPath = dir.filePath("folder.db");
    ASSERT_TRUE(QDir().mkpath(folderPath));
    // A directory at the store's path is reported with the same exception type.
    EXPECT_THROW(RegistryDatabase::open(folderPath), EStoreUnavailable);
}

TEST_F(RegistryTest, StoreDamagedInsideIsReportedByNameAndLeftAlone)
{
    {
        // Enough values for several pages behind a good header.
        RegistryKey entries(RegistryDatabase::open(dbPath()), kPlaylistKeyPath);
        // 400 values, so the data spans several 4096-byte pages.
        for (int i = 1; i <= 400; ++i)
            entries.writeString(QString::number(i), QString("/music/album %1/track.mp3").arg(i));
    }
    QFile f(dbPath());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GT(f.size(), 3 * 4096);
    ASSERT_TRUE(f.seek(2 * 4096)); // the third page: its type byte and cell count
    // Overwrites eight bytes inside the third page and leaves the 16-byte header alone, so the
    // file still opens as SQLite and the damage is only found inside.
    f.write(QByteArray("\x55\xff\xff\xff\xff\xff\xff\xff", 8));
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray damaged = f.readAll();
    f.close();
    ASSERT_EQ(damaged.left(16), QByteArray("SQLite format 3\0", 16));

    try {
        RegistryDatabase::open(dbPath());
        FAIL() << "opened a damaged store";
    } catch (const EStoreUnavailable& e) {
        EXPECT_TRUE(e.message().contains(dbPath())) << e.what();
        EXPECT_TRUE(e.message().contains("damaged")) << e.what();
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damaged) << "not a byte changed";
    EXPECT_FALSE(QFile::exists(dbPath() + "-wal"));
}

TEST_F(RegistryTest, FolderAtFaultIsNamedInsteadOfTheFile)
{
    // A file where the folder should be: the folder cannot be made.
    const QString blocker = dir.filePath("blocked");
    // Creates an empty file named "blocked", so the store's folder path below it cannot be made.
    QFile(blocker).open(QIODevice::WriteOnly);
    try {
        RegistryDatabase::open(blocker + "/vimbo/registry.db");
        FAIL() << "opened a store in a folder that cannot be made";
    } catch (const EStoreUnavailable& e) {
        EXPECT_TRUE(e.message().startsWith("The settings folder \"" + blocker + "/vimbo\""))
            << e.what();
        EXPECT_TRUE(e.message().contains("\"" + blocker + "\" is a file, not a folder"))
            << e.what();
        EXPECT_FALSE(e.message().contains("Move it out of the way")) << e.what();
    }

    // A good store in a folder the user cannot write to. The store's own
    // tool opens it in another process, as an ordinary user where this runs
    // with every privilege.
    const QString folder = dir.filePath("readonly");
    const QString store = folder + "/registry.db";
    RegistryKey(RegistryDatabase::open(store), kSettingsKeyPath).writeString("Skin", "Navy");
    // Lets other users list and enter the temporary folder, so the tool running as another user
    // can reach the store.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(store, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QFile::setPermissions(folder,
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // What the tool, run as an ordinary user on `path`, says.
    const auto toolSays = [](const QString& path) {
        QProcess tool;
        // When running as root, setpriv starts the tool with another user and group id and no
        // extra groups, so the permission checks apply to it.
        if (::geteuid() == 0)
            tool.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                   VIMBO_STORETOOL, path, "set", "Skin", "Other"});
        else
            tool.start(VIMBO_STORETOOL, {path, "set", "Skin", "Other"});
        EXPECT_TRUE(tool.waitForFinished(10000));
        // Exit code 1 with the message on stderr is the tool's failure report that these checks
        // read.
        EXPECT_EQ(tool.exitCode(), 1);
        return QString::fromLocal8Bit(tool.readAllStandardError());
    };
    QString said = toolSays(store);
    EXPECT_TRUE(said.startsWith("The settings folder \"" + folder + "\" cannot be used"))
        << said.toStdString();
    // Below that folder, a folder cannot be made: the one in the way is named.
    said = toolSays(folder + "/sub/config/registry.db");
    EXPECT_TRUE(
        said.startsWith("The settings folder \"" + folder + "\" cannot be used: the folder"))
        << said.toStdString();
    // Write access is restored so the store can be opened here; "Navy" shows that the tool's
    // attempted "set" did not take effect.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(RegistryKey(RegistryDatabase::open(store), kSettingsKeyPath).readString("Skin"),
              "Navy");

    // A good store the user may only read, in a folder they may write:
    // the file is named, with advice that keeps it.
    const QString shared = dir.filePath("shared");
    const QString readOnly = shared + "/registry.db";
    RegistryKey(RegistryDatabase::open(readOnly), kSettingsKeyPath).writeString("Skin", "Navy");
    QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    // The folder is writable by everyone, but the file is read-only for everyone.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadOther);
    said = toolSays(readOnly);
    EXPECT_TRUE(
        said.startsWith("The settings store \"" + readOnly + "\" cannot be used: you may read"))
        << said.toStdString();
    EXPECT_FALSE(said.contains("Move it out of the way")) << said.toStdString();
}

TEST_F(RegistryTest, OtherThreadReadsWhileGuiThreadWrites)
{
    RegistryKey entries = playlist();
    entries.writeString("1", "/music/first.mp3");
    std::atomic<bool> stop = false;
    std::atomic<int> bad = 0;
    // The reader's key comes from the same shared database; "1" must never read wrong while "2" is
    // rewritten.
    std::thread reader([&] {
        RegistryKey mine = playlist();
        while (!stop) {
            if (mine.readString("1") != "/music/first.mp3")
                ++bad;
            mine.readString("2");
        }
    });
    for (int i = 0; i < 300; ++i)
        entries.writeString("2", QString("/music/%1.mp3").arg(i));
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0);
    // The last write in the loop is i = 299.
    EXPECT_EQ(entries.readString("2"), "/music/299.mp3");
}

TEST_F(RegistryTest, SecondProcessWritesWhileFirstReadsAndWrites)
{
    RegistryKey key = settings();
    key.writeString("Skin", "Default");
    QProcess child;
    // The child writes integer values Child0 to Child199 into the same file while this process
    // keeps using it.
    child.start(VIMBO_STORETOOL, {dbPath(), "write-many", "Child", "200"});
    ASSERT_TRUE(child.waitForStarted());
    int reads = 0;
    while (child.state() != QProcess::NotRunning) {
        ASSERT_EQ(key.readString("Skin"), "Default");
        key.writeInteger("Volume", reads++);
        // Waits at most 1 ms, so the loop keeps reading and writing all through the child's run.
        child.waitForFinished(1);
    }
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(key.readInteger(QString("Child%1").arg(i)), i);
    // reads is incremented after each write: after three rounds the values written were 0, 1 and
    // 2, and reads is 3.
    EXPECT_EQ(key.readInteger("Volume"), reads - 1);
}

TEST_F(RegistryTest, OnlyPlainDecimalNamesCountAsNumbered)
{
    // Names that read as a number in range but are other names stay, in a
    // delete at once and in a replacement through staging alike.
    const QStringList plain{"0", "3", "7"};
    const QStringList others{"07", "+7", "7x", " 7", "-0", "12", "x"};
    const auto fill = [&] {
        for (const QString& name : plain + others)
            playlist().writeString(name, "old " + name);
        playlist().writeInteger("5", 5); // an integer is numbered too
        settings().writeString("3", "another key");
    };
    const auto remaining = [&] {
        QStringList names = playlist().valueNames();
        names.sort();
        return names;
    };
    QStringList kept = others;
    kept.sort();

    fill();
    // Of the plain numbered names within 0 to 10 (0, 3, 5 and 7), the test expects three to be
    // removed and "3" to stay; "12" lies outside the range and stays with the other names.
    EXPECT_EQ(playlist().deleteNumberedValues(0, 10, 3, 3), 3);
    QStringList expected = QStringList(kept) << "3";
    expected.sort();
    EXPECT_EQ(remaining(), expected);
    // Empties the key before the second fill.
    for (const QString& name : remaining())
        playlist().deleteValue(name);

    fill();
    playlist().stageStrings({{"1", "new 1"}, {"12", "new 12"}}, 0, 10, true);
    playlist().stageStrings({{"2", "new 2"}}, 0, 10, false);
    EXPECT_EQ(playlist().readString("1"), "") << "nothing shows before the swap";
    // The swap runs inside a transaction; after it, the staged values are dropped.
    db()->transaction([&] { playlist().replaceWithStaged(); });
    db()->dropStaged();
    expected = QStringList(kept) << "1"
                                 << "2";
    expected.sort();
    // The old plain names 0, 3, 5 and 7 are gone and the staged 1 and 2 take their place; "12" was
    // staged over an existing value, so it appears only once among the kept names.
    EXPECT_EQ(remaining(), expected);
    EXPECT_EQ(playlist().readString("12"), "new 12") << "a staged value wins over one that stays";
    EXPECT_EQ(playlist().readString("07"), "old 07");
    EXPECT_EQ(playlist().readString("2"), "new 2");
    EXPECT_EQ(settings().readString("3"), "another key");
    // Another connection sees the new values too.
    EXPECT_EQ(RegistryKey(RegistryDatabase::open(dbPath()), kPlaylistKeyPath).readString("1"),
              "new 1");
}

} // namespace
