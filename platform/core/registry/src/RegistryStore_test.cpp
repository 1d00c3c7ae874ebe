/*
 * Exercises a registry store kept in a file, from key paths and values to enumeration, deletion,
 * sharing between processes and text conversion. GoogleTest builds a new fixture for each
 * fixture-based test, so those tests start from their own temporary file and share no keys. Keys
 * are handled as ids: a test creates or opens a path, keeps the id, and then reads or writes
 * through it, which lets two routes to one key be compared by id alone. The last two tests stand
 * outside the fixture because they concern the shared store and the pure conversion functions.
 */
#include <registry/RegistryStore.h>
#include <registry/TemporaryRegistry.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

using namespace tessel::registry;

namespace
{

class RegistryStoreTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so the temporary registry must stay first: the
    // store reference is taken from it, and the root id from the store.
    TemporaryRegistry registry;
    RegistryStore& store = registry.Store();
    KeyId machine = store.Root(RootKey::LocalMachine);

    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A
    // failed creation is therefore reported, but the test runs on with whatever id is in key.
    KeyId Create(KeyId parent, std::wstring_view path, RegView view = RegView::Native)
    {
        KeyId key = 0;
        EXPECT_EQ(store.CreateKey(parent, path, view, key), RegStatus::Ok);
        return key;
    }
    // Collects names in the store's own enumeration order, which the tests compare directly. Any
    // status other than Ok ends the loop, so an error looks like the end of the list.
    std::vector<std::wstring> SubKeys(KeyId key)
    {
        std::vector<std::wstring> names;
        std::wstring name;
        for (uint32_t i = 0; store.EnumKey(key, i, name) == RegStatus::Ok; ++i)
        {
            names.push_back(name);
        }
        return names;
    }
};

TEST_F(RegistryStoreTest, ValuesPersistAcrossReopeningTheFile)
{
    KeyId key = Create(machine, L"Software\\Dunmere\\Audio");
    // The second string is a prefix of the first, so the list comes back equal only if the
    // boundary between the strings is kept.
    std::vector<std::wstring> ids = {L"USB\\VID_3E6D&PID_5C1B", L"USB\\VID_3E6D"};
    ASSERT_EQ(store.SetValue(key, L"Name", RegSz, SzData(L"Tessel \u00e9")), RegStatus::Ok);
    ASSERT_EQ(store.SetValue(key, L"Ids", RegMultiSz, MultiSzData(ids)), RegStatus::Ok);
    ASSERT_EQ(store.SetValue(key, L"Delay", RegDword, DwordData(0x12345678)), RegStatus::Ok);
    ASSERT_EQ(store.SetValue(key, L"Big", RegQword, QwordData(0x1122334455667788ULL)), RegStatus::Ok);
    // An empty value must still exist after reopening, with its type, rather than read as missing.
    ASSERT_EQ(store.SetValue(key, L"Blob", RegBinary, std::vector<uint8_t>{}), RegStatus::Ok);

    registry.Reopen();
    // Reopen builds a new RegistryStore, so the store is fetched again here instead of going
    // through the fixture's reference, which was bound to the earlier object.
    RegistryStore& reopened = registry.Store();
    KeyId again = 0;
    // The kernel path spells the same key with other casing, so this checks the path mapping and
    // case folding on stored data as well as persistence.
    ASSERT_EQ(reopened.OpenKernelPath(L"\\Registry\\Machine\\SOFTWARE\\dunmere\\AUDIO", again),
              RegStatus::Ok);
    RegValue value;
    ASSERT_EQ(reopened.GetValue(again, L"name", value), RegStatus::Ok);
    EXPECT_EQ(value.type, RegSz);
    EXPECT_EQ(value.name, L"Name");
    // "Tessel é" has 8 UTF-16 units; with the terminator that is 9 units, or 18 bytes.
    EXPECT_EQ(value.data.size(), 9u * 2); // UTF-16LE with terminator
    EXPECT_EQ(SzText(value.data), L"Tessel \u00e9");
    ASSERT_EQ(reopened.GetValue(again, L"Ids", value), RegStatus::Ok);
    EXPECT_EQ(MultiSzStrings(value.data), ids);
    ASSERT_EQ(reopened.GetValue(again, L"Delay", value), RegStatus::Ok);
    EXPECT_EQ(value.data, DwordData(0x12345678));
    ASSERT_EQ(reopened.GetValue(again, L"Big", value), RegStatus::Ok);
    EXPECT_EQ(value.data, QwordData(0x1122334455667788ULL));
    ASSERT_EQ(reopened.GetValue(again, L"Blob", value), RegStatus::Ok);
    EXPECT_EQ(value.type, RegBinary);
    EXPECT_TRUE(value.data.empty());
}

TEST_F(RegistryStoreTest, NamesAreCaseInsensitiveAndKeepTheirCase)
{
    KeyId parent = Create(machine, L"Software\\Case");
    bool created = false;
    KeyId first = 0;
    ASSERT_EQ(store.CreateKey(parent, L"MixedCase\u00e9", RegView::Native, first, &created), RegStatus::Ok);
    EXPECT_TRUE(created);
    KeyId second = 0;
    // É against é shows that case folding reaches beyond ASCII. Creating an existing key succeeds,
    // returns the same id and reports through created that nothing new was made.
    ASSERT_EQ(store.CreateKey(parent, L"MIXEDCASE\u00c9", RegView::Native, second, &created), RegStatus::Ok);
    EXPECT_FALSE(created);
    EXPECT_EQ(first, second);
    Create(parent, L"beta");
    Create(parent, L"Alpha");
    // Creation order was MixedCaseé, beta, Alpha. The expected order ignores case: sorting by code
    // unit would put beta last, since lower-case letters follow upper-case ones.
    EXPECT_EQ(SubKeys(parent), (std::vector<std::wstring>{L"Alpha", L"beta", L"MixedCase\u00e9"}));

    // Overwriting a value through another spelling keeps its first name and its position.
    store.SetValue(first, L"One", RegDword, DwordData(1));
    store.SetValue(first, L"Two", RegDword, DwordData(2));
    store.SetValue(first, L"ONE", RegDword, DwordData(3));
    RegValue value;
    ASSERT_EQ(store.EnumValue(first, 0, value), RegStatus::Ok);
    EXPECT_EQ(value.name, L"One");
    EXPECT_EQ(value.data, DwordData(3));
    // Three writes under two distinct names leave two values, at indexes 0 and 1, so index 2 is
    // past the end.
    EXPECT_EQ(store.EnumValue(first, 2, value), RegStatus::NoMoreItems);
}

TEST_F(RegistryStoreTest, Wow64ViewOfSoftwareIsWow6432Node)
{
    KeyId viaView = Create(machine, L"Software\\Dunmere\\Audio", RegView::Wow64_32);
    KeyId direct = 0;
    ASSERT_EQ(store.OpenKernelPath(L"\\Registry\\Machine\\Software\\Wow6432Node\\Dunmere\\Audio", direct),
              RegStatus::Ok);
    EXPECT_EQ(viaView, direct);
    KeyId native = 0;
    // The create through the 32-bit view must leave nothing at the same path in the native view.
    EXPECT_EQ(store.OpenKey(machine, L"Software\\Dunmere", RegView::Native, native), RegStatus::NotFound);

    // An explicit Wow6432Node is not redirected twice, and Software itself opens as the node.
    KeyId explicitNode = 0;
    ASSERT_EQ(
        store.OpenKey(machine, L"Software\\Wow6432Node\\Dunmere\\Audio", RegView::Wow64_32, explicitNode),
        RegStatus::Ok);
    EXPECT_EQ(explicitNode, direct);
    KeyId software32 = 0;
    ASSERT_EQ(store.OpenKey(machine, L"Software", RegView::Wow64_32, software32), RegStatus::Ok);
    // Dunmere as the sole subkey also shows that no second Wow6432Node was created inside the
    // node.
    EXPECT_EQ(SubKeys(software32), std::vector<std::wstring>{L"Dunmere"});
    // A 64-bit handle to Software opened again in the 32-bit view leads into the node as well.
    KeyId software64 = 0;
    ASSERT_EQ(store.OpenKey(machine, L"Software", RegView::Native, software64), RegStatus::Ok);
    KeyId viaHandle = 0;
    ASSERT_EQ(store.OpenKey(software64, L"Dunmere\\Audio", RegView::Wow64_32, viaHandle), RegStatus::Ok);
    EXPECT_EQ(viaHandle, direct);

    // The 64-bit view and the other roots are not redirected.
    KeyId user = Create(store.Root(RootKey::CurrentUser), L"Software\\Dunmere", RegView::Wow64_32);
    std::wstring path;
    ASSERT_EQ(store.KernelPathOf(user, path), RegStatus::Ok);
    // The path has no Wow6432Node although the key was created through the 32-bit view, because
    // the redirection applies under the machine root.
    EXPECT_EQ(path,
              std::wstring(L"\\REGISTRY\\USER\\") + std::wstring(kCurrentUserSid) + L"\\Software\\Dunmere");
}

TEST_F(RegistryStoreTest, DeletingKeys)
{
    KeyId parent = Create(machine, L"Software\\Tree");
    // Create makes the missing Child on the way and returns the id of Grandchild, so child below
    // is two levels under parent.
    KeyId child = Create(parent, L"Child\\Grandchild");
    store.SetValue(child, L"", RegSz, SzData(L"default"));
    // DeleteKey refuses a key that still has subkeys; DeleteTree further down is the call that
    // removes them too.
    EXPECT_EQ(store.DeleteKey(parent), RegStatus::HasSubkeys);
    RegValue value;
    // A key without subkeys goes with its values and nothing else.
    KeyId leaf = Create(parent, L"Leaf");
    store.SetValue(leaf, L"v", RegDword, DwordData(1));
    ASSERT_EQ(store.DeleteKey(leaf), RegStatus::Ok);
    // An id that outlives its key answers KeyDeleted, which tells a stale id apart from a value
    // that is merely absent.
    EXPECT_EQ(store.GetValue(leaf, L"v", value), RegStatus::KeyDeleted);
    EXPECT_EQ(store.DeleteKey(leaf), RegStatus::KeyDeleted);
    EXPECT_EQ(store.GetValue(child, L"", value), RegStatus::Ok);
    ASSERT_EQ(store.DeleteTree(parent), RegStatus::Ok);
    // The id of a grandchild goes stale as well, so the deletion reached the whole subtree and not
    // just its top.
    EXPECT_EQ(store.GetValue(child, L"", value), RegStatus::KeyDeleted);
    EXPECT_EQ(store.SetValue(child, L"x", RegDword, DwordData(1)), RegStatus::KeyDeleted);
    KeyId reopened = 0;
    // Looking up by path gives NotFound, unlike the KeyDeleted that a held id gives, because the
    // name no longer leads to a key.
    EXPECT_EQ(store.OpenKey(machine, L"Software\\Tree", RegView::Native, reopened), RegStatus::NotFound);
    // A root key cannot be deleted, and the refusal is InvalidName rather than HasSubkeys.
    EXPECT_EQ(store.DeleteKey(machine), RegStatus::InvalidName);
}

TEST_F(RegistryStoreTest, RejectsMalformedNames)
{
    KeyId key = 0;
    // Two backslashes in a row enclose an empty component, which is refused, while the single
    // trailing backslash in the last check is accepted.
    EXPECT_EQ(store.CreateKey(machine, L"Software\\\\Empty", RegView::Native, key), RegStatus::InvalidName);
    // Windows limits a key name to 255 characters, so 256 is the shortest length that is too long.
    EXPECT_EQ(store.CreateKey(machine, std::wstring(256, L'k'), RegView::Native, key),
              RegStatus::InvalidName);
    // A kernel path needs both a known root after \Registry and the \Registry prefix itself; this
    // path lacks the first and the next one the second.
    EXPECT_EQ(store.CreateKernelPath(L"\\Registry\\Nowhere\\Key", key), RegStatus::InvalidName);
    EXPECT_EQ(store.OpenKernelPath(L"Machine\\Software", key), RegStatus::InvalidName);
    EXPECT_EQ(store.CreateKey(machine, L"Software\\Trailing\\", RegView::Native, key), RegStatus::Ok);
}

TEST_F(RegistryStoreTest, ProcessesSharingTheFileSeeEachOthersWrites)
{
    constexpr int kWrites = 50;
    // Reports failure by its return value instead of a GoogleTest assertion, because the child
    // process can pass its outcome to the parent only through its exit code. The key is created
    // again on each pass, so creating and writing both compete with the other process.
    auto writer = [](RegistryStore& s, const wchar_t* prefix)
    {
        KeyId key = 0;
        for (int i = 0; i < kWrites; ++i)
        {
            if (s.CreateKey(s.Root(RootKey::LocalMachine), L"Software\\Shared", RegView::Native, key) !=
                    RegStatus::Ok ||
                s.SetValue(key, prefix + std::to_wstring(i), RegDword, DwordData(i)) != RegStatus::Ok)
            {
                return false;
            }
        }
        return true;
    };
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
    {
        bool written = false;
        {
            RegistryStore own(registry.File()); // the child's own connection, as another program has
            written = writer(own, L"child");
        }
        // Ends the child at once, so it neither runs further tests nor reaches the fixture's
        // destructor, which would delete the folder the parent is still using. The inner scope has
        // already destroyed the child's store, which _exit would not do.
        _exit(written ? 0 : 1);
    }
    // EXPECT lets the parent go on to waitpid even when its own writes fail, so the child is still
    // reaped.
    EXPECT_TRUE(writer(store, L"parent"));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has meaning only if the child exited normally and was not killed by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    KeyId key = 0;
    ASSERT_EQ(store.OpenKey(machine, L"Software\\Shared", RegView::Native, key), RegStatus::Ok);
    KeyInfo info;
    ASSERT_EQ(store.QueryInfo(key, info), RegStatus::Ok);
    // The prefixes keep the names apart, so 50 values from each process add up to 100; a lost
    // write would lower the count.
    EXPECT_EQ(info.values, 2u * kWrites);
    EXPECT_EQ(info.maxValueNameLength, 8u); // "parent49"
    EXPECT_EQ(info.maxValueDataLength, 4u);
}

TEST(RegistryStoreShared, OpensTheFileNamedByTheEnvironment)
{
    TemporaryRegistry scratch; // a folder of our own, and the shared store restored afterwards
    auto file = scratch.File().parent_path() / "from-environment.sqlite3";
    ASSERT_EQ(setenv("TESSEL_REGISTRY", file.c_str(), 1), 0);
    // With the current shared store dropped, the next Shared() call has to open one, and by then
    // the variable must already be set.
    RegistryStore::ReplaceShared(nullptr);
    EXPECT_EQ(RegistryStore::Shared()->File(), file);
    EXPECT_TRUE(std::filesystem::exists(file));
    unsetenv("TESSEL_REGISTRY");
}

TEST(RegistryStoreConversion, WideCellsRoundTripThroughUtf16le)
{
    const wchar_t text[] = L"A\u00e9\u20ac";
    // The size is in bytes and includes the terminator. With the 4-byte wchar_t of Linux, 4 cells
    // are 16 bytes and become 8 bytes of UTF-16LE; U+20AC, for instance, is stored as AC 20.
    auto bytes = WideCellsToUtf16le(text, sizeof(text));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x41, 0, 0xE9, 0, 0xAC, 0x20, 0, 0}));
    auto cells = Utf16leToWideCells(bytes);
    ASSERT_EQ(cells.size(), sizeof(text));
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(cells.data())), text);
}

} // namespace
