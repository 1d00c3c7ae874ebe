// Locking pixels. The system library fills a lock record of its own that is larger than BitmapData, so each
// lock gets such a record here, found again at unlocking through BitmapData::Reserved, as Windows keeps its
// own state there. A BitmapData that no lock filled is refused rather than followed.
//
// The library writes a locked rectangle back at the bitmap's origin, wherever it was taken from. So the whole
// bitmap is locked, with its current pixels read in, and the caller is handed its rectangle within it: the
// write-back then puts every pixel where it was.
#include "SystemGdiplus.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace Gdiplus::DllExports
{

namespace system = tessel::gdiplus::system;

namespace
{

// Room for the library's record with a wide margin; it starts with BitmapData's fields.
struct alignas(16) LockRecord
{
    BitmapData visible;
    BYTE libraryPart[480];
};

class LiveLocks
{
public:
    void Add(LockRecord* record)
    {
        std::lock_guard lock(mutex_);
        records_.insert(record);
    }
    bool Remove(LockRecord* record)
    {
        std::lock_guard lock(mutex_);
        return records_.erase(record) != 0;
    }

private:
    std::mutex mutex_;
    std::unordered_set<LockRecord*> records_;
};

LiveLocks& Locks()
{
    static LiveLocks locks;
    return locks;
}

} // namespace

GpStatus WINGDIPAPI GdipBitmapLockBits(GpBitmap* bitmap, GDIPCONST GpRect* rect, UINT flags,
                                       PixelFormat format, BitmapData* lockedBitmapData)
{
    if (bitmap == nullptr || lockedBitmapData == nullptr)
    {
        return InvalidParameter;
    }
    UINT width = 0;
    UINT height = 0;
    if (GdipGetImageWidth(bitmap, &width) != Ok || GdipGetImageHeight(bitmap, &height) != Ok)
    {
        return InvalidParameter;
    }
    const GpRect whole{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    const GpRect asked = rect != nullptr ? *rect : whole;
    if (asked.X < 0 || asked.Y < 0 || asked.Width <= 0 || asked.Height <= 0 ||
        asked.X > whole.Width - asked.Width || asked.Y > whole.Height - asked.Height)
    {
        return InvalidParameter;
    }
    const bool partial =
        asked.X != 0 || asked.Y != 0 || asked.Width != whole.Width || asked.Height != whole.Height;
    const INT bytesPerPixel = ((format >> 8) & 0xFF) / 8;
    // A caller's own buffer holds only its rectangle, and pixels below a byte cannot be offset to it.
    if (partial && ((flags & ImageLockModeUserInputBuf) != 0 || bytesPerPixel == 0))
    {
        return NotImplemented;
    }

    auto* record = new LockRecord{};
    UINT libraryFlags = flags;
    if ((flags & ImageLockModeUserInputBuf) != 0)
    {
        record->visible.Stride = lockedBitmapData->Stride;
        record->visible.Scan0 = lockedBitmapData->Scan0;
    }
    else
    {
        libraryFlags |= ImageLockModeRead; // pixels outside the caller's rectangle go back unchanged
    }
    const GpStatus status = system::GdipBitmapLockBits(bitmap, &whole, libraryFlags, format, record);
    if (status != Ok)
    {
        delete record;
        return status;
    }
    *lockedBitmapData = record->visible;
    lockedBitmapData->Width = static_cast<UINT>(asked.Width);
    lockedBitmapData->Height = static_cast<UINT>(asked.Height);
    lockedBitmapData->Scan0 = static_cast<BYTE*>(record->visible.Scan0) +
                              static_cast<ptrdiff_t>(asked.Y) * record->visible.Stride +
                              asked.X * bytesPerPixel;
    lockedBitmapData->Reserved = reinterpret_cast<UINT_PTR>(record);
    Locks().Add(record);
    return Ok;
}

GpStatus WINGDIPAPI GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedBitmapData)
{
    if (bitmap == nullptr || lockedBitmapData == nullptr)
    {
        return InvalidParameter;
    }
    auto* record = reinterpret_cast<LockRecord*>(lockedBitmapData->Reserved);
    if (!Locks().Remove(record))
    {
        return WrongState;
    }
    const GpStatus status = system::GdipBitmapUnlockBits(bitmap, record);
    delete record;
    lockedBitmapData->Reserved = 0;
    return status;
}

} // namespace Gdiplus::DllExports
