// CreateStreamOnHGlobal: an IStream over a global memory block. The stream's size starts as the block's size;
// writing past the end grows the block.
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tessel::um
{
namespace
{

// Tracks the stream's position and size itself and touches the memory through the block's handle.
// Each operation locks the block just for its copy and unlocks it afterwards, because Resize needs
// the block unlocked to reallocate it.
class HGlobalStream final : public IStream
{
public:
    // The size is read once, here; a later reallocation of the block by its owner is not noticed.
    HGlobalStream(HGLOBAL block, bool deleteOnRelease)
        : block_(block), deleteOnRelease_(deleteOnRelease), size_(GlobalSize(block))
    {
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (ppvObject == nullptr)
        {
            return E_POINTER;
        }
        // The three interfaces form a single inheritance chain, so one IStream pointer answers for
        // each of them.
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream)
        {
            *ppvObject = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because the object's members are gone after `delete
        // this`.
        const ULONG left = --references_;
        if (left == 0)
        {
            // Without the flag the caller still owns the block and can read what was written after
            // the stream is gone.
            if (deleteOnRelease_)
            {
                GlobalFree(block_);
            }
            delete this;
        }
        return left;
    }

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pv == nullptr)
        {
            return STG_E_INVALIDPOINTER;
        }
        // The comparison guards an unsigned subtraction: at position 10 of a 4-byte stream it
        // gives 0 instead of wrapping to a huge count.
        const ULONGLONG available = position_ < size_ ? size_ - position_ : 0;
        // A short read still succeeds: 8 bytes asked at the start of a 4-byte stream give a count
        // of 4 and S_OK.
        const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(cb, available));
        if (count != 0)
        {
            const BYTE* data = static_cast<const BYTE*>(GlobalLock(block_));
            if (data == nullptr)
            {
                return E_HANDLE;
            }
            std::memcpy(pv, data + position_, count);
            GlobalUnlock(block_);
        }
        position_ += count;
        if (pcbRead != nullptr)
        {
            *pcbRead = count;
        }
        return S_OK;
    }

    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (pv == nullptr)
        {
            return STG_E_INVALIDPOINTER;
        }
        // Growth comes before the lock, as a locked block cannot be reallocated. With size 4 and
        // position 4, writing 2 bytes resizes to 6; a write that ends within the size leaves the
        // block's size alone.
        if (position_ + cb > size_)
        {
            const HRESULT grown = Resize(position_ + cb);
            if (FAILED(grown))
            {
                return grown;
            }
        }
        if (cb != 0)
        {
            BYTE* data = static_cast<BYTE*>(GlobalLock(block_));
            if (data == nullptr)
            {
                return E_HANDLE;
            }
            std::memcpy(data + position_, pv, cb);
            GlobalUnlock(block_);
        }
        // Reached only once the copy is done, so a failed resize or lock leaves the position where
        // it was.
        position_ += cb;
        if (pcbWritten != nullptr)
        {
            *pcbWritten = cb;
        }
        return S_OK;
    }

    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override
    {
        LONGLONG base = 0;
        switch (dwOrigin)
        {
        case STREAM_SEEK_SET:
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<LONGLONG>(position_);
            break;
        case STREAM_SEEK_END:
            base = static_cast<LONGLONG>(size_);
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        // With size 6, a move of -3 from the end gives 3. A target past the end is accepted and a
        // later Write grows the block to reach it; a negative one is refused before the position
        // changes.
        const LONGLONG target = base + dlibMove.QuadPart;
        if (target < 0)
        {
            return STG_E_INVALIDFUNCTION;
        }
        position_ = static_cast<ULONGLONG>(target);
        if (plibNewPosition != nullptr)
        {
            plibNewPosition->QuadPart = position_;
        }
        return S_OK;
    }

    // The position stays put, so after shrinking it can lie past the end, where Read returns 0
    // bytes.
    STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override { return Resize(libNewSize.QuadPart); }

    STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                        ULARGE_INTEGER* pcbWritten) override
    {
        if (pstm == nullptr)
        {
            return STG_E_INVALIDPOINTER;
        }
        const ULONGLONG available = position_ < size_ ? size_ - position_ : 0;
        // The third bound keeps the count within the ULONG that the target's Write takes.
        const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>({cb.QuadPart, available, 0xFFFFFFFFu}));
        const BYTE* data = static_cast<const BYTE*>(GlobalLock(block_));
        if (data == nullptr)
        {
            return E_HANDLE;
        }
        ULONG written = 0;
        // The target reads straight from the block, so the lock is held until its Write returns.
        const HRESULT hr = pstm->Write(data + position_, count, &written);
        GlobalUnlock(block_);
        position_ += count;
        if (pcbRead != nullptr)
        {
            pcbRead->QuadPart = count;
        }
        if (pcbWritten != nullptr)
        {
            pcbWritten->QuadPart = written;
        }
        return hr;
    }

    // Writes go directly into the block, which leaves nothing to commit.
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }

    STDMETHODIMP Stat(STATSTG* pstatstg, DWORD) override
    {
        if (pstatstg == nullptr)
        {
            return STG_E_INVALIDPOINTER;
        }
        *pstatstg = STATSTG{};
        pstatstg->type = 2; // STGTY_STREAM
        // The remaining fields stay zero, the name pointer among them, so the caller has no string
        // to free.
        pstatstg->cbSize.QuadPart = size_;
        return S_OK;
    }

    STDMETHODIMP Clone(IStream** ppstm) override
    {
        if (ppstm != nullptr)
        {
            *ppstm = nullptr;
        }
        return E_NOTIMPL;
    }

private:
    // Serves both growing and shrinking. The recorded size changes only after the reallocation
    // succeeds, so a failure leaves the stream as it was. Call it with the block unlocked.
    HRESULT Resize(ULONGLONG bytes)
    {
        if (GlobalReAlloc(block_, static_cast<SIZE_T>(bytes), GMEM_MOVEABLE) == nullptr)
        {
            return E_OUTOFMEMORY;
        }
        size_ = bytes;
        return S_OK;
    }

    // Starts at one: the creator holds the first reference and gives it up with Release.
    std::atomic<ULONG> references_{1};
    HGLOBAL block_;
    bool deleteOnRelease_;
    ULONGLONG size_;
    ULONGLONG position_ = 0;
};

} // namespace
} // namespace tessel::um

extern "C" HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm)
{
    if (ppstm == nullptr)
    {
        return E_INVALIDARG;
    }
    *ppstm = nullptr;
    if (hGlobal == nullptr)
    {
        // An empty movable block is enough to start with, since the first Write grows it.
        hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (hGlobal == nullptr)
        {
            return E_OUTOFMEMORY;
        }
    }
    else
    {
        // GlobalSize returns 0 both for an empty block and for a bad handle. Clearing the last
        // error first makes ERROR_INVALID_HANDLE a sure sign of the latter.
        SetLastError(NO_ERROR);
        if (GlobalSize(hGlobal) == 0 && GetLastError() == ERROR_INVALID_HANDLE)
        {
            return E_INVALIDARG;
        }
    }
    *ppstm = new tessel::um::HGlobalStream(hGlobal, fDeleteOnRelease != FALSE);
    return S_OK;
}
