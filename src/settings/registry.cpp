/*
 * Opens and checks the SQLite settings store, then reads and writes its typed values through
 * RegistryKey handles that share one RegistryDatabase. open checks the folder and the file before
 * anything is written, then switches the store to WAL and creates the reg_values table. Every key
 * operation takes the database's recursive mutex, gets a cached prepared statement and lets a
 * StatementUse reset it on leaving. Each write raises the process-wide commit counter and the
 * per-key change count. Large replacements go through a staging table: stageStrings fills
 * reg_values_next over several transactions, replaceWithStaged renames it into place, and
 * dropStaged removes what is left.
 */
#include "registry.h"

#include "platform/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <sqlite3.h>

namespace vimbo {

namespace {

// Binds the UTF-8 form of `text`. SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed
// because `utf8` is destroyed when this function returns, before the statement is stepped.
void bindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Takes its length from sqlite3_column_bytes, called after sqlite3_column_text so the count is
// that of the text form; the text need not end in a zero. A NULL column gives a null pointer and
// size 0, which reads as an empty string.
QString columnText(sqlite3_stmt* stmt, int index)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, index));
}

// Reports that the store file itself cannot be used, with `reason` appended. The advice to move
// the file aside works because open creates a new, empty store when no file is there.
[[noreturn]] void throwUnavailable(const QString& path, const QString& reason)
{
    throw EStoreUnavailable(
        QStringLiteral("The settings store \"%1\" cannot be used: %2.\n\n"
                       "Vimbo has not changed the file. Move it out of the way (or put back a "
                       "copy that works) and start Vimbo again; it then makes a new, empty store.")
            .arg(QDir::toNativeSeparators(path), reason));
}

// The folder is at fault, not the file: moving the file away would throw
// good settings away and still fail.
[[noreturn]] void throwFolderUnavailable(const QString& folder, const QString& reason)
{
    throw EStoreUnavailable(
        QStringLiteral("The settings folder \"%1\" cannot be used: %2.\n\n"
                       "Vimbo has not changed anything in it. Make it a folder you can write to "
                       "and start Vimbo again.")
            .arg(QDir::toNativeSeparators(folder), reason));
}

// A good store the user may not write: moving it away would lose it.
[[noreturn]] void throwReadOnlyStore(const QString& path)
{
    throw EStoreUnavailable(
        QStringLiteral("The settings store \"%1\" cannot be used: you may read it but not write "
                       "it.\n\nVimbo has not changed the file. Make it writable for you (its "
                       "settings are kept) and start Vimbo again.")
            .arg(QDir::toNativeSeparators(path)));
}

// What keeps `folder` from being made: the nearest path above it that is
// there, when that is a file or a folder no one may make anything in; else
// `folder` itself.
QString inTheWayOf(const QString& folder)
{
    // Walks up from the parent of `folder` until a path exists or the root is reached. Example:
    // for /a/b/c where /a is a plain file, `above` goes from /a/b (missing) to /a, which is no
    // directory, so /a is returned.
    QFileInfo above(QFileInfo(folder).absolutePath());
    while (!above.exists() && !above.isRoot())
        above = QFileInfo(above.absolutePath());
    // When the nearest existing ancestor is a writable folder, nothing above is in the way, so
    // `folder` itself is named and open reports that it cannot be created.
    return !above.isDir() || !above.isWritable() ? above.absoluteFilePath() : folder;
}

// The first row of a check pragma: "ok", or what it found wrong.
QString firstRow(sqlite3* db, const char* sql)
{
    // Any failure to prepare or step gives SQLite's error text, which is never "ok", so the caller
    // treats it as a failed check.
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    // The unique_ptr finalizes the statement on every return path.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, &sqlite3_finalize);
    // quick_check(1) stops at its first problem, so the first row is the whole answer.
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW)
        return columnText(stmt.get(), 0);
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Resets a cached statement when its use ends, so no read stays open
// (an open read would hide other processes' writes from this connection).
class StatementUse
{
public:
    explicit StatementUse(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~StatementUse()
    {
        // A null statement (one that failed to prepare) is accepted, so callers can wrap first and
        // test with operator bool.
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            // Clearing the bindings sets every parameter back to NULL, so no bound text carries
            // over into the next use.
            sqlite3_clear_bindings(m_stmt);
        }
    }
    // Not copyable: each copy would reset the same statement again when it is destroyed.
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

private:
    sqlite3_stmt* m_stmt;
};

// Runs the SQL and discards any rows and the error text; on false, callers read sqlite3_errmsg
// themselves.
bool execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

std::shared_ptr<RegistryDatabase> RegistryDatabase::open(const QString& path)
{
    const QFileInfo info(path);
    // Anything at `path` that is not a regular file, such as a directory, is refused before any
    // folder is made.
    if (info.exists() && !info.isFile())
        throwUnavailable(path, QStringLiteral("it is not a file"));
    const QString folder = info.absolutePath();
    // mkpath also succeeds when the folder is already there; on failure inTheWayOf decides which
    // path the message names.
    if (!QDir().mkpath(folder)) {
        const QString inTheWay = inTheWayOf(folder);
        // An ancestor that is a file: the message names the folder that cannot be made and the
        // file that blocks it.
        if (inTheWay != folder && !QFileInfo(inTheWay).isDir())
            throwFolderUnavailable(folder, QStringLiteral("\"%1\" is a file, not a folder")
                                               .arg(QDir::toNativeSeparators(inTheWay)));
        // An existing ancestor that cannot be written: that ancestor is named, because its
        // permissions are what must change.
        if (inTheWay != folder)
            throwFolderUnavailable(inTheWay,
                                   QStringLiteral("the folder \"%1\" cannot be made in it")
                                       .arg(QDir::toNativeSeparators(folder)));
        throwFolderUnavailable(folder, QStringLiteral("it cannot be created"));
    }
    // The store writes its journal beside itself: a folder it cannot write
    // to fails every write, however good the file is.
    if (!QFileInfo(folder).isWritable())
        throwFolderUnavailable(folder, QStringLiteral("it cannot be written"));

    sqlite3* raw = nullptr;
    // NOMUTEX leaves out SQLite's own locking of the connection; m_mutex serializes its use
    // instead.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // encodeName gives the path in the local file-system encoding.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    // sqlite3_open_v2 may return a handle even when it fails, so the guard closes it on every
    // exit, including the throws below.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, &sqlite3_close_v2);
    // When open fails without a handle, sqlite3_errstr turns the code into text.
    if (rc != SQLITE_OK)
        throwUnavailable(path, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));

    // Read before anything writes, so that a file which is not a database is
    // reported and left exactly as it was.
    if (!execute(db.get(), "SELECT count(*) FROM sqlite_schema"))
        throwUnavailable(path, QString::fromUtf8(sqlite3_errmsg(db.get())));
    // A good header says nothing of the pages behind it: a damaged page
    // would show as missing settings, and writes would go into it.
    if (const QString check = firstRow(db.get(), "PRAGMA quick_check(1)");
        check != QLatin1String("ok"))
        throwUnavailable(path, QStringLiteral("it is damaged (%1)").arg(check));
    // A file that cannot be written is opened read-only despite READWRITE and passes the reads
    // above, but it would fail every later write, so it is refused here.
    if (sqlite3_db_readonly(db.get(), "main") == 1)
        throwReadOnlyStore(path);

    // Another process may hold the write lock for a moment (a second instance
    // writing "Opened"); wait for it rather than failing.
    sqlite3_busy_timeout(db.get(), 10000);
    // WAL lets one process read while another writes; NORMAL sync keeps every
    // committed write when the process dies.
    if (!execute(db.get(), "PRAGMA journal_mode=WAL") ||
        !execute(db.get(), "PRAGMA synchronous=NORMAL") ||
        !execute(db.get(), "CREATE TABLE IF NOT EXISTS reg_values("
                           " key  TEXT NOT NULL COLLATE NOCASE,"
                           " name TEXT NOT NULL COLLATE NOCASE,"
                           " type INTEGER NOT NULL,"
                           " data,"
                           " PRIMARY KEY (key, name)) WITHOUT ROWID"))
        throwUnavailable(path, QString::fromUtf8(sqlite3_errmsg(db.get())));

    // release hands the handle over to the object, whose destructor closes it. new is used because
    // the constructor is private and make_shared could not reach it.
    return std::shared_ptr<RegistryDatabase>(new RegistryDatabase(path, db.release()));
}

RegistryDatabase::RegistryDatabase(QString path, sqlite3* db) : m_path(std::move(path)), m_db(db) {}

// Every cached statement is finalized before its connection closes, so no statement outlives m_db.
// The reader pair is null when readCommittedString never ran; finalize and close_v2 do nothing on
// null.
RegistryDatabase::~RegistryDatabase()
{
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    sqlite3_close_v2(m_db);
    sqlite3_finalize(m_readerFetch);
    sqlite3_close_v2(m_reader);
}

// Keyed by the literal's address rather than its text, so a lookup compares no strings. operator[]
// inserts a null entry on the first call. When preparing fails the entry stays null, so the next
// call tries again. PERSISTENT tells SQLite the statement is kept for many uses.
sqlite3_stmt* RegistryDatabase::statement(const char* sql)
{
    auto& cached = m_statements[sql];
    if (!cached && sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached, nullptr) !=
                       SQLITE_OK) {
        sqlite3_finalize(cached);
        cached = nullptr;
    }
    return cached;
}

// Called by transaction only at depth 0, with m_mutex held.
void RegistryDatabase::begin()
{
    // IMMEDIATE takes the write lock now, so a second process cannot slip a
    // write in between our reads and writes.
    if (!execute(m_db, "BEGIN IMMEDIATE"))
        throw ERegistryException(QStringLiteral("Failed to start a transaction: %1")
                                     .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
}

void RegistryDatabase::commit()
{
    // Counted once the writes are there to be read, never before.
    const bool committed = execute(m_db, "COMMIT");
    // Counted whether or not COMMIT worked, so readers comparing commitCount read again either
    // way; the rollback below counts once more.
    changed();
    if (!committed) {
        const QString reason = QString::fromUtf8(sqlite3_errmsg(m_db));
        // A failed COMMIT can leave the transaction open (SQLITE_BUSY, for one), so it is rolled
        // back before the error is reported.
        rollback();
        throw ERegistryException(QStringLiteral("Failed to commit a transaction: %1").arg(reason));
    }
}

void RegistryDatabase::rollback()
{
    // get_autocommit is nonzero when no transaction is open, as when SQLite has already rolled
    // back by itself on some errors; a ROLLBACK then would only fail.
    if (!sqlite3_get_autocommit(m_db))
        execute(m_db, "ROLLBACK");
    // Counted even when nothing was open: writes made inside the transaction already raised the
    // counters, and readers that copied them must read again now that they are undone.
    changed();
}

qint64 RegistryDatabase::othersVersion()
{
    std::lock_guard lock(m_mutex);
    StatementUse stmt(statement("PRAGMA data_version"));
    if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW)
        throw ERegistryException(QStringLiteral("Failed to read the store's version: %1")
                                     .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    return sqlite3_column_int64(stmt.get(), 0);
}

quint64 RegistryDatabase::keyChanges(const QString& keyPath)
{
    std::lock_guard lock(m_mutex);
    // Case-folded, like the table's key column, which compares without case: "Software\X" and
    // "software\x" share one count. A key never written gives 0.
    return m_keyChanges.value(keyPath.toCaseFolded());
}

void RegistryDatabase::dropStaged()
{
    std::lock_guard lock(m_mutex);
    // Begins no transaction: outside one, each DROP commits by itself; the mutex is recursive, so
    // a caller inside transaction() may call it too.
    if (!execute(m_db, "DROP TABLE IF EXISTS reg_values_next") ||
        !execute(m_db, "DROP TABLE IF EXISTS reg_values_old"))
        throw ERegistryException(QStringLiteral("Failed to clear the staged values: %1")
                                     .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
}

RegistryKey::RegistryKey(std::shared_ptr<RegistryDatabase> db, QString keyPath)
    : m_db(std::move(db)), m_keyPath(std::move(keyPath))
{
}

std::optional<RegistryKey::Stored> RegistryKey::fetch(const QString& name) const
{
    std::lock_guard lock(m_db->m_mutex);
    StatementUse stmt(
        m_db->statement("SELECT type, data FROM reg_values WHERE key = ?1 AND name = ?2"));
    if (!stmt)
        throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
    bindText(stmt.get(), 1, m_keyPath);
    bindText(stmt.get(), 2, name);
    const int rc = sqlite3_step(stmt.get());
    // No row means there is no such value, which is not an error.
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
    // Column 0 holds the type number that write stored. For Integer the data is read as int64 and
    // narrowed to 32 bits; for any other type, such as String (1), it is read as text.
    Stored value{RegistryType(sqlite3_column_int(stmt.get(), 0)), {}, 0};
    if (value.type == RegistryType::Integer)
        value.number = qint32(sqlite3_column_int64(stmt.get(), 1));
    else
        value.text = columnText(stmt.get(), 1);
    return value;
}

bool RegistryKey::valueExists(const QString& name) const
{
    return fetch(name).has_value();
}

std::optional<RegistryType> RegistryKey::valueType(const QString& name) const
{
    // A missing value gives nullopt rather than throwing.
    const auto value = fetch(name);
    return value ? std::optional(value->type) : std::nullopt;
}

QString RegistryKey::readCommittedString(const QString& name) const
{
    // Takes m_readerMutex, not m_mutex, so it can run while another thread holds m_mutex through a
    // transaction; under WAL its own connection sees only committed data.
    std::lock_guard lock(m_db->m_readerMutex);
    // The connection and its statement are made together on first use. If either fails, both are
    // dropped and the next call tries again, so m_reader is set only with m_readerFetch prepared.
    if (!m_db->m_reader) {
        sqlite3* raw = nullptr;
        const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(QFile::encodeName(m_db->m_path).constData(), &raw, flags, nullptr) !=
                SQLITE_OK ||
            sqlite3_prepare_v3(
                raw, "SELECT type, data FROM reg_values WHERE key = ?1 AND name = ?2", -1,
                SQLITE_PREPARE_PERSISTENT, &m_db->m_readerFetch, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(raw);
            throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
        }
        // Readers of a WAL database wait only while another process
        // recovers it; a brief wait then, never a writer's whole transaction.
        sqlite3_busy_timeout(raw, 200);
        m_db->m_reader = raw;
    }
    StatementUse stmt(m_db->m_readerFetch);
    bindText(stmt.get(), 1, m_keyPath);
    bindText(stmt.get(), 2, name);
    const int rc = sqlite3_step(stmt.get());
    // A missing value reads as an empty string, as in readString.
    if (rc == SQLITE_DONE)
        return {};
    if (rc != SQLITE_ROW)
        throw ERegistryException(QStringLiteral("Failed to get data for '%1'").arg(name));
    // Checked so that an Integer value is never returned as its text.
    if (RegistryType(sqlite3_column_int(stmt.get(), 0)) != RegistryType::String)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return columnText(stmt.get(), 1);
}

QString RegistryKey::readString(const QString& name) const
{
    const auto value = fetch(name);
    if (!value)
        return {};
    // Checked so that an Integer value is never returned as its text.
    if (value->type != RegistryType::String)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return value->text;
}

qint32 RegistryKey::readInteger(const QString& name) const
{
    const auto value = fetch(name);
    if (!value)
        return 0;
    if (value->type != RegistryType::Integer)
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    return value->number;
}

void RegistryKey::write(const QString& name, const Stored& value)
{
    std::lock_guard lock(m_db->m_mutex);
    // A value written again under another case keeps its first spelling.
    StatementUse stmt(m_db->statement(
        "INSERT INTO reg_values(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data"));
    // A null statement skips the step and goes straight to the throw below.
    bool ok = bool(stmt);
    if (ok) {
        bindText(stmt.get(), 1, m_keyPath);
        bindText(stmt.get(), 2, name);
        sqlite3_bind_int(stmt.get(), 3, int(value.type));
        // Integers are bound as int64 and strings as UTF-8 text, so the data column's SQLite type
        // follows `value.type`.
        if (value.type == RegistryType::Integer)
            sqlite3_bind_int64(stmt.get(), 4, value.number);
        else
            bindText(stmt.get(), 4, value.text);
        ok = sqlite3_step(stmt.get()) == SQLITE_DONE;
        // Counted after the step, whether or not it worked, so a reader reads again after any
        // attempt.
        m_db->changed(m_keyPath);
    }
    if (!ok) {
        // The SQLite error goes to the log; the exception names only the value.
        qWarning("settings store: %s", sqlite3_errmsg(m_db->m_db));
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
    }
}

void RegistryKey::writeString(const QString& name, const QString& value)
{
    write(name, {RegistryType::String, value, 0});
}

void RegistryKey::writeInteger(const QString& name, qint32 value)
{
    write(name, {RegistryType::Integer, {}, value});
}

bool RegistryKey::deleteValue(const QString& name)
{
    std::lock_guard lock(m_db->m_mutex);
    StatementUse stmt(m_db->statement("DELETE FROM reg_values WHERE key = ?1 AND name = ?2"));
    if (!stmt)
        throw ERegistryException(QStringLiteral("Failed to delete value '%1'").arg(name));
    bindText(stmt.get(), 1, m_keyPath);
    bindText(stmt.get(), 2, name);
    const int rc = sqlite3_step(stmt.get());
    m_db->changed(m_keyPath);
    if (rc != SQLITE_DONE)
        throw ERegistryException(QStringLiteral("Failed to delete value '%1'").arg(name));
    // sqlite3_changes counts the rows this DELETE removed: 0 when no value of that name was there.
    return sqlite3_changes(m_db->m_db) > 0;
}

// Names come back as stored, so each is spelled as it was first written.
QStringList RegistryKey::valueNames() const
{
    std::lock_guard lock(m_db->m_mutex);
    StatementUse stmt(m_db->statement("SELECT name FROM reg_values WHERE key = ?1"));
    if (!stmt)
        throw ERegistryException(
            QStringLiteral("Failed to read the values of '%1'").arg(m_keyPath));
    bindText(stmt.get(), 1, m_keyPath);
    QStringList names;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        names << columnText(stmt.get(), 0);
    // An error after some rows throws rather than return part of the list.
    if (rc != SQLITE_DONE)
        throw ERegistryException(
            QStringLiteral("Failed to read the values of '%1'").arg(m_keyPath));
    return names;
}

// type = 1 is RegistryType::String, so Integer values are left out.
QList<std::pair<QString, QString>> RegistryKey::readAllStrings() const
{
    std::lock_guard lock(m_db->m_mutex);
    StatementUse stmt(
        m_db->statement("SELECT name, data FROM reg_values WHERE key = ?1 AND type = 1"));
    if (!stmt)
        throw ERegistryException(
            QStringLiteral("Failed to read the values of '%1'").arg(m_keyPath));
    bindText(stmt.get(), 1, m_keyPath);
    QList<std::pair<QString, QString>> values;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW)
        values.append({columnText(stmt.get(), 0), columnText(stmt.get(), 1)});
    if (rc != SQLITE_DONE)
        throw ERegistryException(
            QStringLiteral("Failed to read the values of '%1'").arg(m_keyPath));
    return values;
}

void RegistryKey::writeStrings(const QList<std::pair<QString, QString>>& values,
                               const std::function<void(qsizetype done)>& written)
{
    std::lock_guard lock(m_db->m_mutex);
    StatementUse stmt(m_db->statement(
        "INSERT INTO reg_values(key, name, type, data) VALUES(?1, ?2, 1, ?3) "
        "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data"));
    if (!stmt)
        throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(m_keyPath));
    // The key is bound once; sqlite3_reset keeps bindings, so only name and text are bound again
    // for each row.
    bindText(stmt.get(), 1, m_keyPath);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const auto& [name, text] = values[i];
        bindText(stmt.get(), 2, name);
        bindText(stmt.get(), 3, text);
        const bool ok = sqlite3_step(stmt.get()) == SQLITE_DONE;
        // Reset after each row so the statement can be stepped again; StatementUse resets it only
        // when the function ends.
        sqlite3_reset(stmt.get());
        // Counted for each row: three values raise commitCount by three, even inside one
        // transaction.
        m_db->changed(m_keyPath);
        if (!ok) {
            qWarning("settings store: %s", sqlite3_errmsg(m_db->m_db));
            throw ERegistryException(QStringLiteral("Failed to set data for '%1'").arg(name));
        }
        if (written)
            written(i + 1);
    }
}

// Example with first=0, last=99, keepFirst=10, keepLast=19: "5" and "50" are deleted, "15" is
// kept, and "007" and "abc" are left because they do not read back as themselves. With keepFirst
// greater than keepLast, NOT BETWEEN is true for every number, so nothing is kept.
qint64 RegistryKey::deleteNumberedValues(qint32 first, qint32 last, qint32 keepFirst,
                                         qint32 keepLast)
{
    std::lock_guard lock(m_db->m_mutex);
    // A name is a plain number when it reads back as itself: "07", "+7",
    // " 7" and "7x" all cast to 7 but are other names.
    StatementUse stmt(m_db->statement("DELETE FROM reg_values WHERE key = ?1"
                                      " AND CAST(CAST(name AS INTEGER) AS TEXT) = name"
                                      " AND CAST(name AS INTEGER) BETWEEN ?2 AND ?3"
                                      " AND CAST(name AS INTEGER) NOT BETWEEN ?4 AND ?5"));
    if (!stmt)
        throw ERegistryException(QStringLiteral("Failed to delete values of '%1'").arg(m_keyPath));
    bindText(stmt.get(), 1, m_keyPath);
    sqlite3_bind_int(stmt.get(), 2, first);
    sqlite3_bind_int(stmt.get(), 3, last);
    sqlite3_bind_int(stmt.get(), 4, keepFirst);
    sqlite3_bind_int(stmt.get(), 5, keepLast);
    const int rc = sqlite3_step(stmt.get());
    m_db->changed(m_keyPath);
    if (rc != SQLITE_DONE)
        throw ERegistryException(QStringLiteral("Failed to delete values of '%1'").arg(m_keyPath));
    // sqlite3_changes64 counts the rows this DELETE removed.
    return sqlite3_changes64(m_db->m_db);
}

void RegistryKey::stageStrings(const QList<std::pair<QString, QString>>& values, qint32 first,
                               qint32 last, bool start)
{
    // The whole step is one transaction; a throw rolls back this step only, and the rows earlier
    // steps staged in reg_values_next stay.
    m_db->transaction([&] {
        // The staging table has the store's own layout, so that the swap
        // is a rename rather than a copy of every value.
        if (start && (!execute(m_db->m_db, "DROP TABLE IF EXISTS reg_values_next") ||
                      !execute(m_db->m_db, "DROP TABLE IF EXISTS reg_values_old") ||
                      !execute(m_db->m_db, "CREATE TABLE reg_values_next("
                                           " key  TEXT NOT NULL COLLATE NOCASE,"
                                           " name TEXT NOT NULL COLLATE NOCASE,"
                                           " type INTEGER NOT NULL,"
                                           " data,"
                                           " PRIMARY KEY (key, name)) WITHOUT ROWID")))
            throw ERegistryException(
                QStringLiteral("Failed to stage the values of '%1': %2")
                    .arg(m_keyPath, QString::fromUtf8(sqlite3_errmsg(m_db->m_db))));
        // transaction already holds m_mutex and it is recursive; taking it again keeps the rule
        // that statement() runs under the lock.
        std::lock_guard lock(m_db->m_mutex);
        if (start) {
            // The key's other values stay; the staged ones win over a value
            // of the same name.
            StatementUse keep(m_db->statement(
                "INSERT INTO reg_values_next(key, name, type, data) SELECT key, name, type, data "
                "FROM reg_values"
                " WHERE key = ?1 AND NOT (CAST(CAST(name AS INTEGER) AS TEXT) = name"
                " AND CAST(name AS INTEGER) BETWEEN ?2 AND ?3)"));
            bool ok = bool(keep);
            if (ok) {
                bindText(keep.get(), 1, m_keyPath);
                sqlite3_bind_int(keep.get(), 2, first);
                sqlite3_bind_int(keep.get(), 3, last);
                ok = sqlite3_step(keep.get()) == SQLITE_DONE;
            }
            if (!ok)
                throw ERegistryException(
                    QStringLiteral("Failed to stage the values of '%1'").arg(m_keyPath));
        }
        // INSERT OR REPLACE lets a staged name win over a kept value of the same name, and a later
        // step win over an earlier one.
        StatementUse stmt(
            m_db->statement("INSERT OR REPLACE INTO reg_values_next(key, name, type, data) "
                            "VALUES(?1, ?2, 1, ?3)"));
        if (!stmt)
            throw ERegistryException(
                QStringLiteral("Failed to stage the values of '%1'").arg(m_keyPath));
        bindText(stmt.get(), 1, m_keyPath);
        for (const auto& [name, text] : values) {
            bindText(stmt.get(), 2, name);
            bindText(stmt.get(), 3, text);
            const bool ok = sqlite3_step(stmt.get()) == SQLITE_DONE;
            sqlite3_reset(stmt.get());
            if (!ok)
                throw ERegistryException(QStringLiteral("Failed to stage '%1'").arg(name));
        }
    });
}

void RegistryKey::replaceWithStaged()
{
    // Begins no transaction of its own; run inside transaction(), the copy and both renames commit
    // as one.
    std::lock_guard lock(m_db->m_mutex);
    bool ok = false;
    {
        // The other keys' values join the staged ones (two index ranges:
        // quick, they are few); then the staged table takes the store's place.
        StatementUse stmt(m_db->statement("INSERT INTO reg_values_next(key, name, type, data) "
                                          "SELECT key, name, type, data FROM reg_values"
                                          " WHERE key < ?1 OR key > ?1"));
        if (stmt) {
            bindText(stmt.get(), 1, m_keyPath);
            ok = sqlite3_step(stmt.get()) == SQLITE_DONE;
        }
    } // reset before the tables change
    // The old table goes afterwards (dropStaged): freeing it takes a while.
    ok = ok && execute(m_db->m_db, "ALTER TABLE reg_values RENAME TO reg_values_old") &&
         execute(m_db->m_db, "ALTER TABLE reg_values_next RENAME TO reg_values");
    // Counted even on failure, so readers read again.
    m_db->changed(m_keyPath);
    if (!ok)
        throw ERegistryException(
            QStringLiteral("Failed to replace the values of '%1': %2")
                .arg(m_keyPath, QString::fromUtf8(sqlite3_errmsg(m_db->m_db))));
}

} // namespace vimbo
