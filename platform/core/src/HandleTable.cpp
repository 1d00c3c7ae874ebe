/*
 * Keeps one process-wide table that maps handle values to object bodies and the access granted
 * with each. The free functions at the end forward to it, and its mutex guards both the entries
 * and the list of free slots. An open handle owns one pointer reference and one handle count on
 * its object: inserting takes both and closing gives both back. Looking a handle up adds a further
 * pointer reference, which the caller must drop.
 */
#include <core/HandleTable.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace tessel::core
{

namespace
{

class HandleTable
{
public:
    // A process's handles live until it ends, as its objects do: the table is never torn down, so nothing a
    // handle still holds at exit is freed under a late user or reported lost.
    static HandleTable& Get()
    {
        static auto* table = new HandleTable;
        return *table;
    }

    HANDLE Insert(void* body, ACCESS_MASK granted)
    {
        // Both counts rise before the entry becomes visible, so a close from another thread cannot
        // take away counts that were not yet added.
        ReferenceObject(body);
        HeaderOf(body)->handleCount.fetch_add(1);
        std::lock_guard lock(mutex_);
        size_t index;
        if (!free_.empty())
        {
            // Slots are reused oldest first, which delays the moment when a closed handle's value
            // names a new object.
            index = free_.front();
            free_.pop_front();
        }
        else
        {
            index = entries_.size();
            entries_.emplace_back();
        }
        entries_[index] = Entry{body, granted};
        return ToHandle(index);
    }

    NTSTATUS Reference(HANDLE handle, ACCESS_MASK desired, const ObjectType* type, bool checkAccess,
                       void** body, ACCESS_MASK* grantedOut)
    {
        std::lock_guard lock(mutex_);
        Entry* entry = Find(handle);
        if (entry == nullptr)
            return STATUS_INVALID_HANDLE;
        if (type != nullptr && TypeOf(entry->body) != type)
            return STATUS_OBJECT_TYPE_MISMATCH;
        // Fails if any desired bit was not granted: desired 3 with granted 1 leaves bit 2 over.
        if (checkAccess && (desired & ~entry->granted) != 0)
            return STATUS_ACCESS_DENIED;
        // Taken under the lock, because a concurrent Close could otherwise drop the last reference
        // between the lookup and this line.
        ReferenceObject(entry->body);
        *body = entry->body;
        if (grantedOut != nullptr)
            *grantedOut = entry->granted;
        return STATUS_SUCCESS;
    }

    NTSTATUS Close(HANDLE handle)
    {
        void* body;
        {
            // The lock covers only the removal of the entry. The close procedure and the body's
            // destruction run outside it, so they can use the table again without deadlocking on
            // this non-recursive mutex.
            std::lock_guard lock(mutex_);
            Entry* entry = Find(handle);
            if (entry == nullptr)
                return STATUS_INVALID_HANDLE;
            body = entry->body;
            *entry = Entry{};
            free_.push_back(IndexOf(handle));
        }
        ObjectHeader* header = HeaderOf(body);
        // The close procedure receives the number of handles left, 0 for the last one, and runs
        // before the reference is dropped, while the body still exists.
        int64_t remaining = header->handleCount.fetch_sub(1) - 1;
        if (header->type->closeProcedure != nullptr)
            header->type->closeProcedure(body, remaining);
        DereferenceObject(body);
        return STATUS_SUCCESS;
    }

private:
    struct Entry
    {
        void* body = nullptr;
        ACCESS_MASK granted = 0;
    };

    // Index 0 becomes handle 4 and index 1 becomes 8, so a null handle never names an entry.
    static HANDLE ToHandle(size_t index) { return reinterpret_cast<HANDLE>((index + 1) * 4); }
    static size_t IndexOf(HANDLE handle) { return reinterpret_cast<uintptr_t>(handle) / 4 - 1; }

    // Call with the mutex held; the pointer goes stale when the vector grows.
    Entry* Find(HANDLE handle)
    {
        auto value = reinterpret_cast<uintptr_t>(handle);
        // Without the multiple-of-four test, 6 would resolve to slot 0 just as 4 does.
        if (value == 0 || value % 4 != 0 || IndexOf(handle) >= entries_.size())
            return nullptr;
        Entry& entry = entries_[IndexOf(handle)];
        return entry.body != nullptr ? &entry : nullptr;
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::deque<size_t> free_;
};

} // namespace

HANDLE InsertHandle(void* body, ACCESS_MASK grantedAccess)
{
    return HandleTable::Get().Insert(body, grantedAccess);
}

NTSTATUS ReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess, const ObjectType* type,
                                 bool checkAccess, void** body, ACCESS_MASK* grantedAccess)
{
    return HandleTable::Get().Reference(handle, desiredAccess, type, checkAccess, body, grantedAccess);
}

NTSTATUS CloseHandle(HANDLE handle)
{
    return HandleTable::Get().Close(handle);
}

} // namespace tessel::core
