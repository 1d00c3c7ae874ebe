// Global memory blocks. A fixed block's handle is its address; a movable block's handle is a distinct value
// that GlobalLock turns into the address. Every block is known by its handle, so a stale or foreign handle
// fails with ERROR_INVALID_HANDLE instead of touching memory.
#include "LastError.h"

#include <tessel/um/Control.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace tessel::um
{
namespace
{

// What is known of one handle. The entry owns data until GlobalFree releases it. size is the size
// asked for, so an empty block records 0 although one byte was allocated.
struct Block
{
    void* data = nullptr;
    SIZE_T size = 0;
    bool movable = false;
    // Counted for movable blocks only; it stays 0 for fixed ones.
    UINT locks = 0;
};

class GlobalBlocks
{
public:
    // Guards both the map and nextHandle. It is not recursive, so code holding it must not call
    // the functions below, which take it themselves.
    std::mutex mutex;
    std::unordered_map<HGLOBAL, Block> blocks;
    // Handles for movable blocks: 0x10000, then 0x10008, and so on. Numbers are not handed out
    // again after a free, so a stale one does not reach a newer block.
    uintptr_t nextHandle = 0x10000;
};

GlobalBlocks& Blocks()
{
    static GlobalBlocks* blocks = new GlobalBlocks; // used by exit-time releases of other objects
    return *blocks;
}

// malloc(0) may answer null; a block of no bytes still has an address.
void* Allocate(SIZE_T bytes, bool zero)
{
    return zero ? std::calloc(bytes == 0 ? 1 : bytes, 1) : std::malloc(bytes == 0 ? 1 : bytes);
}

} // namespace

size_t LiveGlobalBlocks()
{
    auto& blocks = Blocks();
    std::lock_guard lock(blocks.mutex);
    return blocks.blocks.size();
}

} // namespace tessel::um

using namespace tessel::um;

extern "C"
{

    HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
    {
        // Any flag other than these two is refused before memory is allocated.
        if ((uFlags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT)) != 0)
        {
            return Fail(ERROR_INVALID_PARAMETER, HGLOBAL(nullptr));
        }
        void* data = Allocate(dwBytes, (uFlags & GMEM_ZEROINIT) != 0);
        if (data == nullptr)
        {
            return Fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL(nullptr));
        }
        const bool movable = (uFlags & GMEM_MOVEABLE) != 0;
        auto& blocks = Blocks();
        std::lock_guard lock(blocks.mutex);
        HGLOBAL handle = data;
        if (movable)
        {
            handle = reinterpret_cast<HGLOBAL>(blocks.nextHandle);
            blocks.nextHandle += 8;
        }
        blocks.blocks[handle] = Block{data, dwBytes, movable, 0};
        return handle;
    }

    // Resizes a movable, unlocked block under its old handle. When it fails, the block keeps its
    // address, size and contents.
    HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags)
    {
        auto& blocks = Blocks();
        std::lock_guard lock(blocks.mutex);
        const auto found = blocks.blocks.find(hMem);
        if (found == blocks.blocks.end())
        {
            return Fail(ERROR_INVALID_HANDLE, HGLOBAL(nullptr));
        }
        Block& block = found->second;
        // A fixed or locked block cannot move, and only growing in place would keep its address.
        if (!block.movable || block.locks != 0)
        {
            return Fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL(nullptr));
        }
        void* data = std::realloc(block.data, dwBytes == 0 ? 1 : dwBytes);
        if (data == nullptr)
        {
            return Fail(ERROR_NOT_ENOUGH_MEMORY, HGLOBAL(nullptr));
        }
        // Needs the old size, so block.size is updated only afterwards. Growing from 10 to 16
        // bytes clears bytes 10 to 15; without the flag they are left undefined.
        if ((uFlags & GMEM_ZEROINIT) != 0 && dwBytes > block.size)
        {
            std::memset(static_cast<BYTE*>(data) + block.size, 0, dwBytes - block.size);
        }
        block.data = data;
        block.size = dwBytes;
        return hMem;
    }

    // The address of a movable block holds as long as its count is above zero, because
    // GlobalReAlloc refuses locked blocks. Each lock needs its own GlobalUnlock.
    LPVOID WINAPI GlobalLock(HGLOBAL hMem)
    {
        auto& blocks = Blocks();
        std::lock_guard lock(blocks.mutex);
        const auto found = blocks.blocks.find(hMem);
        if (found == blocks.blocks.end())
        {
            return Fail(ERROR_INVALID_HANDLE, LPVOID(nullptr));
        }
        if (found->second.movable)
        {
            ++found->second.locks;
        }
        return found->second.data;
    }

    // TRUE means still locked. After two locks the first unlock gives TRUE, the second FALSE with
    // NO_ERROR, and a third FALSE with ERROR_NOT_LOCKED, so callers need the last error to read a
    // FALSE.
    BOOL WINAPI GlobalUnlock(HGLOBAL hMem)
    {
        auto& blocks = Blocks();
        std::lock_guard lock(blocks.mutex);
        const auto found = blocks.blocks.find(hMem);
        if (found == blocks.blocks.end())
        {
            return Fail(ERROR_INVALID_HANDLE, FALSE);
        }
        Block& block = found->second;
        if (block.locks == 0)
        {
            // A fixed block has no count to lower, so unlocking it is not an error.
            return Fail(block.movable ? ERROR_NOT_LOCKED : NO_ERROR, FALSE);
        }
        --block.locks;
        return block.locks != 0 ? TRUE : Fail(NO_ERROR, FALSE);
    }

    SIZE_T WINAPI GlobalSize(HGLOBAL hMem)
    {
        auto& blocks = Blocks();
        std::lock_guard lock(blocks.mutex);
        const auto found = blocks.blocks.find(hMem);
        // An empty block also answers 0; only the last error set for an unknown handle marks a
        // failure.
        return found == blocks.blocks.end() ? Fail(ERROR_INVALID_HANDLE, SIZE_T(0)) : found->second.size;
    }

    // Null means success; on failure the handle itself comes back. The lock count is not
    // consulted.
    HGLOBAL WINAPI GlobalFree(HGLOBAL hMem)
    {
        auto& blocks = Blocks();
        std::lock_guard lock(blocks.mutex);
        const auto found = blocks.blocks.find(hMem);
        if (found == blocks.blocks.end())
        {
            return Fail(ERROR_INVALID_HANDLE, hMem);
        }
        // Freed and erased under one lock. GlobalAlloc may be given this address again at once,
        // but it must wait for the mutex to record it, so the erase cannot remove the new block's
        // entry.
        std::free(found->second.data);
        blocks.blocks.erase(found);
        return nullptr;
    }

} // extern "C"
