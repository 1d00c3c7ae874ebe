// The registry store over SQLite. Names are kept as UTF-8 text (lone surrogates as their 3-byte
// forms, so every UTF-16 name round-trips); data as blobs.
#include <registry/RegistryStore.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tessel::registry
{
namespace
{

// Maps registry keys and values onto two SQLite tables, reg_keys and reg_values, through one
// database connection that all calls on a store share. Opening and creating keys both go through
// Walk, which resolves a path one name at a time with FindChild and, when creating, AddChild.
// Calls that write hold mutex_, open a Transaction, check that the key still exists, change rows,
// update a last-write time and commit; leaving early rolls the change back. Name lookups compare a
// stored folded form, while the original spelling is kept beside it. Database failures travel as
// exceptions up to REGISTRY_GUARDED, which turns them into StoreError.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
constexpr int kBusyTimeoutMs = 10000;

// Joins a high and a low surrogate into one code point before encoding. For example D83D DE00
// becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80. A surrogate without
// its partner falls through to the three-byte branch, so D800 becomes ED A0 80 and FromUtf8 gives
// the same unit back.
std::string ToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // The cast keeps the low 16 bits of the cell, as one wchar_t cell carries one UTF-16 unit
        // even where wchar_t is wider.
        uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
        {
            uint32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low < 0xE000)
            {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c < 0x80)
        {
            out += static_cast<char>(c);
        }
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Reverses ToUtf8 and does not validate: the lead byte alone decides how many bytes follow. E2 82
// AC gives 2, then 0x82, then 0x20AC. Code points from 0x10000 up are split into two surrogate
// cells again, so lengths measured on the result count UTF-16 units.
std::wstring FromUtf8(const unsigned char* text, size_t length)
{
    std::wstring out;
    out.reserve(length);
    size_t i = 0;
    while (i < length)
    {
        uint32_t c = text[i];
        size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        if (extra > 0)
        {
            // Strips the length marker from the lead byte: the mask is 0x1F for one following
            // byte, 0x0F for two and 0x07 for three.
            c &= 0x3F >> extra;
        }
        // The second condition keeps a sequence that is cut off at the end of the text from
        // reading past it.
        for (size_t k = 1; k <= extra && i + k < length; ++k)
        {
            c = (c << 6) | (text[i + k] & 0x3F);
        }
        i += extra + 1;
        if (c >= 0x10000)
        {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        }
        else
        {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

// Builds the key for the fold columns. Folding happens on UTF-16 units before encoding, so that it
// agrees with EqualsFolded, which uses the same FoldUnit on names that never reach the database.
std::string Fold(std::wstring_view name)
{
    std::wstring folded(name);
    for (auto& unit : folded)
    {
        unit = FoldUnit(unit);
    }
    return ToUtf8(folded);
}

int64_t NowFileTime()
{
    // 100 ns units between 1601-01-01 and 1970-01-01.
    constexpr int64_t kEpochDelta = 116444736000000000LL;
    auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    // Nanoseconds divided by 100 give FILETIME units, so one second after the 1970 epoch is the
    // delta plus 10,000,000.
    return kEpochDelta + std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100;
}

bool EqualsFolded(std::wstring_view a, std::wstring_view b)
{
    // FoldUnit maps one unit to one unit, so names of different length cannot be equal.
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (FoldUnit(a[i]) != FoldUnit(b[i]))
        {
            return false;
        }
    }
    return true;
}

// Splits a key path into names; false when a name is empty or too long.
bool SplitPath(std::wstring_view path, std::vector<std::wstring_view>& names)
{
    // Only one trailing separator is removed: "A\B\" yields A and B, and "\" alone yields no
    // names, which means the starting key. "\A" and "A\\B" still contain an empty name and fail.
    if (!path.empty() && path.back() == L'\\')
    {
        path.remove_suffix(1);
    }
    if (path.empty())
    {
        return true;
    }
    size_t start = 0;
    while (true)
    {
        size_t end = path.find(L'\\', start);
        // When no separator is left, npos is passed on as the count, and substr then takes the
        // rest of the path. The views point into the caller's path, so they must not outlive it.
        std::wstring_view name = path.substr(start, end == std::wstring_view::npos ? end : end - start);
        if (name.empty() || name.size() > kMaxKeyNameLength)
        {
            return false;
        }
        names.push_back(name);
        if (end == std::wstring_view::npos)
        {
            return true;
        }
        start = end + 1;
    }
}

} // namespace

bool IsStringType(uint32_t type)
{
    return type == RegSz || type == RegExpandSz || type == RegMultiSz;
}

// The result is stored in the fold columns of existing databases. Changing these ranges would
// leave old rows under a folded name that new lookups no longer compute.
wchar_t FoldUnit(wchar_t unit)
{
    uint32_t c = static_cast<uint32_t>(unit);
    // In these ranges the capital lies 0x20 lower, for example 0xE9 to 0xC9 and 0x44F to 0x42F.
    // The division sign 0xF7 and the final sigma 0x3C2 have no capital at that distance and stay
    // as they are, as does 0xFF.
    if ((c >= L'a' && c <= L'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
        (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F))
    {
        return static_cast<wchar_t>(c - 0x20);
    }
    // These Cyrillic letters lie 0x50 above their capitals, for example 0x451 to 0x401.
    if (c >= 0x450 && c <= 0x45F)
    {
        return static_cast<wchar_t>(c - 0x50);
    }
    return unit;
}

// A prepared statement, finalised on scope exit.
class RegistryStore::Statement
{
public:
    // A constructor that throws gets no destructor call, but SQLite leaves the statement null when
    // preparing fails, so nothing is left to finalise.
    Statement(sqlite3* db, const char* sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
        {
            throw std::runtime_error(std::string("registry: ") + sqlite3_errmsg(db));
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, int64_t value)
    {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Statement& Bind(int index, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes. Callers bind temporaries such as
        // Fold(name), which are gone by the time a later Step runs.
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& BindBlob(int index, std::span<const uint8_t> data)
    {
        // A zero-length blob must still be a blob, not NULL.
        static const uint8_t empty = 0;
        // SQLite binds NULL for a null pointer whatever the length, and an empty span may have a
        // null data pointer. The NOT NULL data column would then reject the row.
        sqlite3_bind_blob(stmt_, index, data.empty() ? &empty : data.data(), static_cast<int>(data.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // True while a row is available; throws on failure.
    bool Step()
    {
        // An INSERT, UPDATE or DELETE here runs to its end in one call and answers false, whereas
        // a SELECT needs one call per row. A lock that another connection still holds after the
        // busy timeout ends in the exception below.
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
        {
            return true;
        }
        if (rc == SQLITE_DONE)
        {
            return false;
        }
        throw std::runtime_error(std::string("registry: ") + sqlite3_errmsg(db_));
    }
    int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
    std::wstring Text(int column)
    {
        // The text is fetched before its byte count, so that the count belongs to the UTF-8 form
        // just returned.
        auto text = sqlite3_column_text(stmt_, column);
        return FromUtf8(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    std::vector<uint8_t> Blob(int column)
    {
        auto data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
        auto size = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
        // SQLite returns a null pointer for a zero-length blob, so a value with empty data arrives
        // here as null and becomes an empty vector.
        return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One write transaction: BEGIN IMMEDIATE takes the write lock up front so that two processes never
// deadlock upgrading read locks; rolled back unless committed.
class RegistryStore::Transaction
{
public:
    // SQLite does not nest BEGIN, and the transaction belongs to the connection shared by all
    // threads. The caller must therefore hold mutex_, and helpers such as AddChild and Touch must
    // not open a transaction of their own. If BEGIN fails, the constructor throws and no rollback
    // follows.
    explicit Transaction(RegistryStore& store) : store_(store) { store_.Exec("BEGIN IMMEDIATE"); }
    ~Transaction()
    {
        if (!committed_)
        {
            // Calls SQLite directly instead of Exec, because Exec throws and this may run while
            // another exception is unwinding the stack.
            sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    void Commit()
    {
        store_.Exec("COMMIT");
        // Set after COMMIT has succeeded, so a failed commit is still rolled back by the
        // destructor.
        committed_ = true;
    }

private:
    RegistryStore& store_;
    bool committed_ = false;
};

// Wraps the body of a method that returns RegStatus; the body returns its own result on success.
// The preprocessor splits arguments at commas that are not inside parentheses, and braces do not
// protect them, so a body must not contain something like std::map<A, B> or "int a, b" at that
// level. Callers take mutex_ before the macro, which keeps the lock held while a Transaction in
// the body rolls back.
#define REGISTRY_GUARDED(body)                                                                               \
    try                                                                                                      \
    {                                                                                                        \
        body                                                                                                 \
    }                                                                                                        \
    catch (const std::exception& error)                                                                      \
    {                                                                                                        \
        std::fprintf(stderr, "%s\n", error.what());                                                          \
        return RegStatus::StoreError;                                                                        \
    }

RegistryStore::RegistryStore(const std::filesystem::path& file) : file_(file)
{
    if (file.has_parent_path())
    {
        // A failure to create the directory is not reported here; the open below then fails and
        // throws with the file's path.
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK)
    {
        // SQLite usually hands out a connection even when opening fails. The message is read from
        // it first, since closing it frees the message.
        std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("registry: cannot open " + file.string() + ": " + message);
    }
    try
    {
        // The timeout comes first so that the statements below already wait for another process
        // instead of failing at once. The journal mode has to be set before the transaction, as
        // SQLite cannot switch to WAL inside one.
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        // Tables and predefined keys are made under one write lock. When two processes open a new
        // file together, the second waits and then finds the first one's rows instead of adding
        // its own.
        Transaction transaction(*this);
        // UNIQUE(parent, fold) rules out two sibling keys that differ only in case, and its index
        // serves both the lookup in FindChild and the ordering in EnumKey.
        Exec("CREATE TABLE IF NOT EXISTS reg_keys("
             " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
             " last_write INTEGER NOT NULL, UNIQUE(parent, fold))");
        // A new row normally gets a seq above the existing ones, which gives EnumValue its order.
        // A value that is deleted and set again is a new row and moves to the end.
        Exec("CREATE TABLE IF NOT EXISTS reg_values("
             " seq INTEGER PRIMARY KEY, key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
             " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold))");
        // Roots have parent 0.
        machine_ = FindChild(0, L"MACHINE");
        if (machine_ == 0)
        {
            machine_ = AddChild(0, L"MACHINE");
        }
        users_ = FindChild(0, L"USER");
        if (users_ == 0)
        {
            users_ = AddChild(0, L"USER");
        }
        // Finds or adds one predefined key. Parents must be ensured before their children, because
        // the parent's id is an argument.
        auto ensure = [this](KeyId parent, std::wstring_view name)
        {
            KeyId id = FindChild(parent, name);
            return id != 0 ? id : AddChild(parent, name);
        };
        software_ = ensure(machine_, L"SOFTWARE");
        wow6432Node_ = ensure(software_, L"Wow6432Node");
        classes_ = ensure(software_, L"Classes");
        ensure(machine_, L"SYSTEM");
        currentUser_ = ensure(users_, kCurrentUserSid);
        ensure(currentUser_, L"Software");
        transaction.Commit();
    }
    catch (...)
    {
        // The destructor does not run for a constructor that throws, so the connection is closed
        // here. The local transaction has already been rolled back by then, while the connection
        // was still open.
        sqlite3_close(db_);
        throw;
    }
}

RegistryStore::~RegistryStore()
{
    sqlite3_close(db_);
}

namespace
{
std::mutex sharedMutex;
std::shared_ptr<RegistryStore> sharedStore;
} // namespace

std::shared_ptr<RegistryStore> RegistryStore::Shared()
{
    // The lock stays held while the file is opened, so two threads making the first call share one
    // store. If opening throws, sharedStore stays empty and the next call tries again.
    std::lock_guard lock(sharedMutex);
    if (!sharedStore)
    {
        const char* file = std::getenv("TESSEL_REGISTRY");
        sharedStore =
            std::make_shared<RegistryStore>(file && *file ? std::filesystem::path(file) : DefaultFile());
    }
    return sharedStore;
}

std::shared_ptr<RegistryStore> RegistryStore::ReplaceShared(std::shared_ptr<RegistryStore> store)
{
    std::lock_guard lock(sharedMutex);
    // After the swap the parameter holds the previous store. Callers that still own a reference to
    // it keep it open; the exchange itself closes nothing.
    std::swap(store, sharedStore);
    return store;
}

std::filesystem::path RegistryStore::DefaultFile()
{
    std::filesystem::path base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    {
        base = data;
    }
    else if (const char* home = std::getenv("HOME"); home && *home)
    {
        base = std::filesystem::path(home) / ".local" / "share";
    }
    else
    {
        // Used when neither variable is set to a non-empty value.
        base = std::filesystem::temp_directory_path();
    }
    return base / "corvid-tessel" / "registry.sqlite3";
}

void RegistryStore::Exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK)
    {
        // The message is copied before sqlite3_free releases SQLite's buffer.
        std::string message = std::string("registry: ") + (error ? error : "failed") + " in " + sql;
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

// Needs no lock, because these ids are assigned in the constructor and not changed afterwards.
KeyId RegistryStore::Root(RootKey root) const
{
    switch (root)
    {
    case RootKey::LocalMachine:
        return machine_;
    case RootKey::Users:
        return users_;
    case RootKey::CurrentUser:
        return currentUser_;
    case RootKey::ClassesRoot:
        return classes_;
    }
    // Reached only for a number outside the enumeration. No key has id 0, so Walk answers
    // KeyDeleted for it.
    return 0;
}

bool RegistryStore::KeyExists(KeyId key)
{
    Statement query(db_, "SELECT 1 FROM reg_keys WHERE id = ?");
    return query.Bind(1, key).Step();
}

// Returns 0 when there is no such child. That works as a marker because SQLite numbers the rows
// from 1, and 0 serves as the parent of the roots.
KeyId RegistryStore::FindChild(KeyId parent, std::wstring_view name)
{
    Statement query(db_, "SELECT id FROM reg_keys WHERE parent = ? AND fold = ?");
    query.Bind(1, parent).Bind(2, Fold(name));
    return query.Step() ? query.Int(0) : 0;
}

// The caller must have checked with FindChild first: a duplicate folded name violates the UNIQUE
// constraint and makes Step throw. The last row id is kept per connection, so mutex_ must be held
// between the insert and reading it.
KeyId RegistryStore::AddChild(KeyId parent, std::wstring_view name)
{
    Statement insert(db_, "INSERT INTO reg_keys(parent, name, fold, last_write) VALUES(?, ?, ?, ?)");
    insert.Bind(1, parent).Bind(2, ToUtf8(name)).Bind(3, Fold(name)).Bind(4, NowFileTime()).Step();
    return sqlite3_last_insert_rowid(db_);
}

void RegistryStore::Touch(KeyId key)
{
    Statement update(db_, "UPDATE reg_keys SET last_write = ? WHERE id = ?");
    update.Bind(1, NowFileTime()).Bind(2, key).Step();
}

// Follows the names from parent downwards, keeping the key reached so far in current. Opening
// reads without a Transaction; creating runs in one, so an error halfway leaves none of the new
// levels behind. key and created are written only on success. An empty path returns the parent
// itself, after redirection, with created false.
RegStatus RegistryStore::Walk(KeyId parent, std::wstring_view subPath, RegView view, bool create, KeyId& key,
                              bool* created)
{
    std::vector<std::wstring_view> names;
    if (!SplitPath(subPath, names))
    {
        return RegStatus::InvalidName;
    }
    std::lock_guard lock(mutex_);
    REGISTRY_GUARDED({
        std::unique_ptr<Transaction> transaction;
        if (create)
        {
            // Taken before the first lookup, so no other process can add or delete a level between
            // FindChild and AddChild.
            transaction = std::make_unique<Transaction>(*this);
        }
        if (!KeyExists(parent))
        {
            return RegStatus::KeyDeleted;
        }
        // The 32-bit view of Machine\Software is Machine\Software\Wow6432Node: a walk that stands
        // on Software in that view goes on in the node, unless its next name is the node itself.
        auto redirect = [&](KeyId at, size_t nextName)
        {
            // With Software\Foo in the 32-bit view, the walk reaches Software, sees Foo next and
            // looks it up below Wow6432Node. With Software\Wow6432Node\Foo it stays on Software
            // and enters the node by name, which avoids looking for a second node inside the
            // first. A path that ends at Software yields the node.
            bool nextIsNode = nextName < names.size() && EqualsFolded(names[nextName], L"Wow6432Node");
            return view == RegView::Wow64_32 && at == software_ && !nextIsNode ? wow6432Node_ : at;
        };
        bool wasCreated = false;
        KeyId current = redirect(parent, 0);
        for (size_t i = 0; i < names.size(); ++i)
        {
            KeyId next = FindChild(current, names[i]);
            wasCreated = false;
            if (next == 0)
            {
                if (!create)
                {
                    return RegStatus::NotFound;
                }
                next = AddChild(current, names[i]);
                // A new subkey counts as a write to its parent, so the parent's last-write time
                // moves too.
                Touch(current);
                wasCreated = true;
            }
            current = redirect(next, i + 1);
        }
        if (transaction)
        {
            transaction->Commit();
        }
        key = current;
        if (created)
        {
            *created = wasCreated;
        }
        return RegStatus::Ok;
    })
}

RegStatus RegistryStore::OpenKey(KeyId parent, std::wstring_view subPath, RegView view, KeyId& key)
{
    return Walk(parent, subPath, view, false, key, nullptr);
}

RegStatus RegistryStore::CreateKey(KeyId parent, std::wstring_view subPath, RegView view, KeyId& key,
                                   bool* created)
{
    return Walk(parent, subPath, view, true, key, created);
}

// Splits off the root and leaves the remainder for Walk. "\Registry\Machine\Software\Foo" gives
// machine_ and "Software\Foo", and "\Registry\Machine" gives an empty rest. A path without the
// "\Registry\" prefix is InvalidName, an unknown first name NotFound. rest points into the
// caller's path.
RegStatus RegistryStore::ParseKernelPath(std::wstring_view path, KeyId& root, std::wstring_view& rest) const
{
    constexpr std::wstring_view kPrefix = L"\\Registry\\";
    if (path.size() < kPrefix.size() || !EqualsFolded(path.substr(0, kPrefix.size()), kPrefix))
    {
        return RegStatus::InvalidName;
    }
    path.remove_prefix(kPrefix.size());
    std::wstring_view first = path.substr(0, path.find(L'\\'));
    rest = first.size() < path.size() ? path.substr(first.size() + 1) : std::wstring_view();
    if (EqualsFolded(first, L"Machine"))
    {
        root = machine_;
    }
    else if (EqualsFolded(first, L"User"))
    {
        root = users_;
    }
    else
    {
        return RegStatus::NotFound;
    }
    return RegStatus::Ok;
}

RegStatus RegistryStore::OpenKernelPath(std::wstring_view path, KeyId& key)
{
    KeyId root = 0;
    std::wstring_view rest;
    RegStatus status = ParseKernelPath(path, root, rest);
    return status == RegStatus::Ok ? OpenKey(root, rest, RegView::Native, key) : status;
}

RegStatus RegistryStore::CreateKernelPath(std::wstring_view path, KeyId& key, bool* created)
{
    KeyId root = 0;
    std::wstring_view rest;
    RegStatus status = ParseKernelPath(path, root, rest);
    // This NotFound can only come from an unknown root name, since CreateKey has not been called
    // yet. Roots are not created through this path.
    if (status == RegStatus::NotFound)
    {
        return RegStatus::InvalidName;
    }
    return status == RegStatus::Ok ? CreateKey(root, rest, RegView::Native, key, created) : status;
}

// Climbs from the key to its root by parent id, collecting names leaf first, and then joins them
// in reverse: Foo, SOFTWARE, MACHINE becomes \REGISTRY\MACHINE\SOFTWARE\Foo. Each name has the
// spelling it was created with.
RegStatus RegistryStore::KernelPathOf(KeyId key, std::wstring& path)
{
    std::lock_guard lock(mutex_);
    REGISTRY_GUARDED({
        std::vector<std::wstring> names;
        KeyId current = key;
        while (current != 0)
        {
            Statement query(db_, "SELECT parent, name FROM reg_keys WHERE id = ?");
            if (!query.Bind(1, current).Step())
            {
                return RegStatus::KeyDeleted;
            }
            names.push_back(query.Text(1));
            // A root has parent 0, which ends the loop.
            current = query.Int(0);
        }
        path = L"\\REGISTRY";
        for (auto it = names.rbegin(); it != names.rend(); ++it)
        {
            path += L'\\';
            path += *it;
        }
        return RegStatus::Ok;
    })
}

RegStatus RegistryStore::DeleteKey(KeyId key)
{
    return Delete(key, false);
}

RegStatus RegistryStore::DeleteTree(KeyId key)
{
    return Delete(key, true);
}

// Deletes a key and its values, and with `withSubkeys` every key below it and theirs; without it a key that
// has subkeys stays (HasSubkeys).
RegStatus RegistryStore::Delete(KeyId key, bool withSubkeys)
{
    // The ids of the key and its descendants are first gathered in the temporary table doomed,
    // because both deletes need the list and the tree can no longer be followed once the reg_keys
    // rows are gone. The table is private to this connection and is emptied before and after use.
    // The parent is touched last, as it has lost a subkey.
    std::lock_guard lock(mutex_);
    REGISTRY_GUARDED({
        Transaction transaction(*this);
        Statement query(db_, "SELECT parent FROM reg_keys WHERE id = ?");
        if (!query.Bind(1, key).Step())
        {
            return RegStatus::KeyDeleted;
        }
        KeyId parent = query.Int(0);
        if (parent == 0)
        {
            return RegStatus::InvalidName;
        }
        if (!withSubkeys &&
            Statement(db_, "SELECT 1 FROM reg_keys WHERE parent = ? LIMIT 1").Bind(1, key).Step())
        {
            // Returning before Commit rolls the transaction back, so nothing has changed.
            return RegStatus::HasSubkeys;
        }
        Exec("CREATE TEMP TABLE IF NOT EXISTS doomed(id INTEGER PRIMARY KEY)");
        Exec("DELETE FROM doomed");
        Statement(db_, "WITH RECURSIVE tree(id) AS (SELECT ? UNION ALL"
                       " SELECT reg_keys.id FROM reg_keys JOIN tree ON reg_keys.parent = tree.id)"
                       " INSERT INTO doomed SELECT id FROM tree")
            .Bind(1, key)
            .Step();
        Exec("DELETE FROM reg_values WHERE key IN (SELECT id FROM doomed)");
        Exec("DELETE FROM reg_keys WHERE id IN (SELECT id FROM doomed)");
        Exec("DELETE FROM doomed");
        Touch(parent);
        transaction.Commit();
        return RegStatus::Ok;
    })
}

// A value is matched by its folded name. Setting "foo" when "Foo" exists replaces type and data,
// while the stored name stays "Foo" because the update leaves that column alone. The data is
// stored as passed, so callers holding wchar_t cells convert string types beforehand.
RegStatus RegistryStore::SetValue(KeyId key, std::wstring_view name, uint32_t type,
                                  std::span<const uint8_t> data)
{
    if (name.size() > kMaxValueNameLength)
    {
        return RegStatus::InvalidName;
    }
    std::lock_guard lock(mutex_);
    REGISTRY_GUARDED({
        Transaction transaction(*this);
        if (!KeyExists(key))
        {
            return RegStatus::KeyDeleted;
        }
        // An upsert keeps the row (and so the enumeration position) of an existing value.
        Statement upsert(db_,
                         "INSERT INTO reg_values(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)"
                         " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        upsert.Bind(1, key).Bind(2, ToUtf8(name)).Bind(3, Fold(name)).Bind(4, type).BindBlob(5, data).Step();
        Touch(key);
        transaction.Commit();
        return RegStatus::Ok;
    })
}

// A row of name, type and data.
void RegistryStore::ReadValue(Statement& row, RegValue& value)
{
    // The column numbers rely on the order name, type, data in the SELECTs of GetValue and
    // EnumValue.
    value.name = row.Text(0);
    value.type = static_cast<uint32_t>(row.Int(1));
    value.data = row.Blob(2);
}

// Looks for the value first and checks the key only on a miss, which tells a missing value from a
// deleted key. On success value.name has the stored spelling, not the one asked for; on a miss
// value is left as it was.
RegStatus RegistryStore::GetValue(KeyId key, std::wstring_view name, RegValue& value)
{
    std::lock_guard lock(mutex_);
    REGISTRY_GUARDED({
        Statement query(db_, "SELECT name, type, data FROM reg_values WHERE key = ? AND fold = ?");
        if (query.Bind(1, key).Bind(2, Fold(name)).Step())
        {
            ReadValue(query, value);
            return RegStatus::Ok;
        }
        return KeyExists(key) ? RegStatus::NotFound : RegStatus::KeyDeleted;
    })
}

RegStatus RegistryStore::DeleteValue(KeyId key, std::wstring_view name)
{
    std::lock_guard lock(mutex_);
    REGISTRY_GUARDED({
        Transaction transaction(*this);
        if (!KeyExists(key))
        {
            return RegStatus::KeyDeleted;
        }
        Statement(db_, "DELETE FROM reg_values WHERE key = ? AND fold = ?")
            .Bind(1, key)
            .Bind(2, Fold(name))
            .Step();
        if (sqlite3_changes(db_) == 0)
        {
            // sqlite3_changes reports on the latest change, so it is read before Touch runs its
            // own UPDATE. When nothing was deleted, the key's last-write time stays as it was.
            return RegStatus::NotFound;
        }
        Touch(key);
        transaction.Commit();
        return RegStatus::Ok;
    })
}

// The index is a position in the current sorted list, worked out afresh on each call. Deleting a
// subkey moves the later ones down by one, so a loop that deletes as it counts up would skip
// names. The order is that of the folded names' UTF-8 bytes.
RegStatus RegistryStore::EnumKey(KeyId key, uint32_t index, std::wstring& name, int64_t* lastWriteTime)
{
    std::lock_guard lock(mutex_);
    REGISTRY_GUARDED({
        Statement query(
            db_, "SELECT name, last_write FROM reg_keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
        if (query.Bind(1, key).Bind(2, index).Step())
        {
            name = query.Text(0);
            if (lastWriteTime)
            {
                *lastWriteTime = query.Int(1);
            }
            return RegStatus::Ok;
        }
        return KeyExists(key) ? RegStatus::NoMoreItems : RegStatus::KeyDeleted;
    })
}

// As in EnumKey, the index is a position counted anew on each call, here in seq order, so deleting
// a value shifts the later ones.
RegStatus RegistryStore::EnumValue(KeyId key, uint32_t index, RegValue& value)
{
    std::lock_guard lock(mutex_);
    REGISTRY_GUARDED({
        Statement query(
            db_, "SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY seq LIMIT 1 OFFSET ?");
        if (query.Bind(1, key).Bind(2, index).Step())
        {
            ReadValue(query, value);
            return RegStatus::Ok;
        }
        return KeyExists(key) ? RegStatus::NoMoreItems : RegStatus::KeyDeleted;
    })
}

// info is reset only once the key is known to exist, so with KeyDeleted the caller's struct keeps
// its contents. A key without subkeys or values reports zeros beside its last-write time.
RegStatus RegistryStore::QueryInfo(KeyId key, KeyInfo& info)
{
    std::lock_guard lock(mutex_);
    REGISTRY_GUARDED({
        Statement self(db_, "SELECT last_write FROM reg_keys WHERE id = ?");
        if (!self.Bind(1, key).Step())
        {
            return RegStatus::KeyDeleted;
        }
        info = KeyInfo{};
        info.lastWriteTime = self.Int(0);
        // Lengths are counted in UTF-16 units, so they are measured on the decoded names.
        Statement keys(db_, "SELECT name FROM reg_keys WHERE parent = ?");
        keys.Bind(1, key);
        while (keys.Step())
        {
            ++info.subKeys;
            info.maxSubKeyNameLength =
                std::max(info.maxSubKeyNameLength, static_cast<uint32_t>(keys.Text(0).size()));
        }
        Statement values(db_, "SELECT name, length(data) FROM reg_values WHERE key = ?");
        values.Bind(1, key);
        while (values.Step())
        {
            ++info.values;
            info.maxValueNameLength =
                std::max(info.maxValueNameLength, static_cast<uint32_t>(values.Text(0).size()));
            // For a blob, length() counts bytes. A REG_SZ "ab" with its terminator counts as 6
            // here, whatever the size of wchar_t.
            info.maxValueDataLength = std::max(info.maxValueDataLength, static_cast<uint32_t>(values.Int(1)));
        }
        return RegStatus::Ok;
    })
}

// With a four-byte wchar_t, 10 bytes hold two whole cells and produce 4 bytes of output; the last
// 2 bytes are ignored.
std::vector<uint8_t> WideCellsToUtf16le(const void* cells, size_t bytes)
{
    const auto* units = static_cast<const wchar_t*>(cells);
    size_t count = bytes / sizeof(wchar_t);
    std::vector<uint8_t> out(count * 2);
    for (size_t i = 0; i < count; ++i)
    {
        auto unit = static_cast<uint16_t>(units[i]);
        // Low byte first, written out by hand so that the stored form does not depend on the
        // host's byte order.
        out[2 * i] = static_cast<uint8_t>(unit & 0xFF);
        out[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
    }
    return out;
}

std::vector<uint8_t> Utf16leToWideCells(std::span<const uint8_t> utf16le)
{
    // An odd last byte is ignored: 5 bytes make two units, which take 8 bytes where wchar_t has
    // four.
    size_t count = utf16le.size() / 2;
    std::vector<uint8_t> out(count * sizeof(wchar_t));
    for (size_t i = 0; i < count; ++i)
    {
        wchar_t unit = static_cast<wchar_t>(utf16le[2 * i] | (utf16le[2 * i + 1] << 8));
        // The output is a plain byte vector, so each cell is copied in as bytes rather than
        // written through a wchar_t pointer.
        std::memcpy(out.data() + i * sizeof(wchar_t), &unit, sizeof(wchar_t));
    }
    return out;
}

std::vector<uint8_t> ValueDataFromWideCells(uint32_t type, const void* data, size_t bytes)
{
    if (IsStringType(type))
    {
        return WideCellsToUtf16le(data, bytes);
    }
    const auto* begin = static_cast<const uint8_t*>(data);
    // The test for zero avoids pointer arithmetic on data, which may be null when there are no
    // bytes.
    return bytes == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(begin, begin + bytes);
}

std::vector<uint8_t> ValueDataAsWideCells(const RegValue& value)
{
    return IsStringType(value.type) ? Utf16leToWideCells(value.data) : value.data;
}

std::vector<uint8_t> SzData(std::wstring_view text)
{
    std::wstring terminated(text);
    // Appended as a real character so that size() includes it: "ab" becomes 61 00 62 00 00 00.
    terminated += L'\0';
    return WideCellsToUtf16le(terminated.data(), terminated.size() * sizeof(wchar_t));
}

// Each string gets its own terminator and the list gets one more. "a" and "b" make five units, or
// 10 bytes; an empty list is a single terminator of 2 bytes.
std::vector<uint8_t> MultiSzData(std::span<const std::wstring> strings)
{
    std::wstring joined;
    for (const auto& s : strings)
    {
        joined += s;
        joined += L'\0';
    }
    joined += L'\0';
    return WideCellsToUtf16le(joined.data(), joined.size() * sizeof(wchar_t));
}

// Lowest byte first, so 0x12345678 becomes 78 56 34 12.
std::vector<uint8_t> DwordData(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

std::vector<uint8_t> QwordData(uint64_t value)
{
    std::vector<uint8_t> out(8);
    for (size_t i = 0; i < 8; ++i)
    {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return out;
}

std::wstring SzText(std::span<const uint8_t> utf16le)
{
    std::wstring text;
    // The bound i + 1 skips an odd last byte, and empty data gives an empty text.
    for (size_t i = 0; i + 1 < utf16le.size(); i += 2)
    {
        auto unit = static_cast<wchar_t>(utf16le[i] | (utf16le[i + 1] << 8));
        if (unit == 0)
        {
            break;
        }
        text += unit;
    }
    return text;
}

// Collects units until a terminator and then stores the string. A terminator with nothing
// collected before it is the empty string that ends the list, so data after it is not read.
std::vector<std::wstring> MultiSzStrings(std::span<const uint8_t> utf16le)
{
    std::vector<std::wstring> strings;
    std::wstring current;
    for (size_t i = 0; i + 1 < utf16le.size(); i += 2)
    {
        auto unit = static_cast<wchar_t>(utf16le[i] | (utf16le[i + 1] << 8));
        if (unit != 0)
        {
            current += unit;
            continue;
        }
        if (current.empty())
        {
            break;
        }
        strings.push_back(std::move(current));
        current.clear();
    }
    // Data that stops without a terminator still yields its last string.
    if (!current.empty())
    {
        strings.push_back(std::move(current));
    }
    return strings;
}

} // namespace tessel::registry
