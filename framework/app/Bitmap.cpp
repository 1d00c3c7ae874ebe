/*
 * Loads, caches, copies, tints and locks GDI+ bitmaps. An LBitmap either owns a GdiplusImage or is
 * a view, a rectangle on a source bitmap that holds the pixels; pixel access goes through Root()
 * and adds the view's offset. Load keeps one bitmap per upper-cased key in BitmapCache until
 * ReleaseInternalReferences takes it out. Colorizing writes into the pixels in place, so
 * CreateColorizedPartBitmap works on a copy. GDI+ failures are mostly recorded on the root image,
 * where views of the same source share them, and LBitmapData holds a lock for as long as it lives.
 */
#include "app/Bitmap.h"

#include "app/File.h"
#include "app/SkinDescriptors.h"
#include "foundation/Exception.h"

#include <windows.h>

#include <gdiplus.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>

namespace Vosk
{

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

// A GDI+ bitmap with the status of its last failed call, and the memory block of the resource it was decoded
// from, which has to outlive it.
class GdiplusImage
{
public:
    GdiplusImage(GpBitmap* bitmap, HGLOBAL block) : bitmap(bitmap), block(block) {}
    GdiplusImage(const GdiplusImage&) = delete;
    GdiplusImage& operator=(const GdiplusImage&) = delete;
    ~GdiplusImage()
    {
        // The bitmap goes first because GDI+ may still read from the stream over the block until
        // the image is disposed of.
        if (bitmap != nullptr)
        {
            GdipDisposeImage(bitmap);
        }
        if (block != nullptr)
        {
            GlobalFree(block);
        }
    }

    // Keeps a failure as the image's last status; answers the status.
    Status Record(Status status) const
    {
        // A later success does not clear an earlier failure, so lastStatus tells that something
        // failed, not how the latest call went.
        if (status != Ok)
        {
            lastStatus = status;
        }
        return status;
    }

    GpBitmap* bitmap;
    HGLOBAL block;
    // Mutable so that const readers such as GetPixel can record a failure.
    mutable Status lastStatus = Ok;
};

namespace
{

constexpr std::string_view Source = "Utilities\\Graphics\\Bitmap";

// The image of a "GDIPLUS" resource, decoded from a stream over a copy of its bytes; null when any step
// fails.
std::unique_ptr<GdiplusImage> LoadResourceImage(const StringT<wchar_t, char>& resourceName)
{
    // Each step runs only if the one before succeeded, so a single test of bytes covers a missing,
    // empty or unloadable resource. The null module means the executable of the process.
    const HRSRC resource = FindResourceW(nullptr, resourceName.GetChars(), L"GDIPLUS");
    const DWORD size = resource != nullptr ? SizeofResource(nullptr, resource) : 0;
    const HGLOBAL loaded = size != 0 ? LoadResource(nullptr, resource) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr)
    {
        return nullptr;
    }
    // CreateStreamOnHGlobal needs a movable global block, which resource memory is not, hence the
    // copy.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    void* target = block != nullptr ? GlobalLock(block) : nullptr;
    if (target == nullptr)
    {
        if (block != nullptr)
        {
            GlobalFree(block);
        }
        return nullptr;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    GpBitmap* bitmap = nullptr;
    // FALSE leaves the block ours when the stream is released. GdiplusImage frees it later, or the
    // failure path below does.
    if (CreateStreamOnHGlobal(block, FALSE, &stream) >= 0 && stream != nullptr)
    {
        if (GdipCreateBitmapFromStream(stream, &bitmap) != Ok)
        {
            // Makes a failed decode look like a failed stream, so that one check below frees the
            // block for both.
            bitmap = nullptr;
        }
        stream->Release();
    }
    if (bitmap == nullptr)
    {
        GlobalFree(block);
        return nullptr;
    }
    return std::make_unique<GdiplusImage>(bitmap, block);
}

// There is no memory block to keep here; GDI+ holds the file itself open until the image is
// disposed of.
std::unique_ptr<GdiplusImage> LoadFileImage(const StringT<wchar_t, char>& path)
{
    GpBitmap* bitmap = nullptr;
    if (GdipCreateBitmapFromFile(path.GetChars(), &bitmap) != Ok || bitmap == nullptr)
    {
        return nullptr;
    }
    return std::make_unique<GdiplusImage>(bitmap, nullptr);
}

GpRect ToGpRect(const LongRect& rect)
{
    return GpRect{rect.x, rect.y, rect.width, rect.height};
}

// Scales the channel by keep, adds add (in 0..1 terms) and rounds to nearest. With value 200, keep
// 0.5 and add 0.25 that is 100 + 63.75 + 0.5 = 164.25, so 164.
std::uint8_t ColorizeChannel(std::uint8_t value, float keep, float add)
{
    // Clamped before the conversion: a factor above 1 or a channel outside 0..1 must not wrap the byte.
    const float result = (static_cast<float>(value) / 255.0f * keep + add) * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(result, 0.0f, 255.0f));
}

} // namespace

// A name starting with "::" is looked up as a resource, any other as a file path. Failure does not
// throw: it leaves m_image null, which Load turns into a null result.
LBitmap::LBitmap(const StringT<wchar_t, char>& name, const StringT<wchar_t, char>& cacheKey)
    : m_name(name), m_cacheKey(cacheKey)
{
    m_image = name.Left(2).Equals(L"::") ? LoadResourceImage(ResourceName(name.Mid(2))) : LoadFileImage(name);
    if (!m_image)
    {
        return;
    }
    UINT width = 0;
    UINT height = 0;
    if (GdipGetImageWidth(m_image->bitmap, &width) != Ok ||
        GdipGetImageHeight(m_image->bitmap, &height) != Ok)
    {
        // An image whose size cannot be read counts as not loaded.
        m_image.reset();
        return;
    }
    m_rect = LongRect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

// Serves both views and bitmaps with pixels of their own. A view has a source and no image, and
// its rect is in the source's coordinates; otherwise the rect starts at 0, 0. Neither has a name,
// so ReleaseInternalReferences leaves the cache alone for them.
LBitmap::LBitmap(std::unique_ptr<GdiplusImage> image, const LongRect& rect, const ConstRCPtr<LBitmap>& source)
    : m_rect(rect), m_source(source), m_image(std::move(image))
{
}

LBitmap::~LBitmap() = default;

StringT<wchar_t, char> LBitmap::ResourceName(const StringT<wchar_t, char>& imageName)
{
    StringT<wchar_t, char> name = imageName.ToUpper();
    name.ReplaceChars(L". ", L'_');
    return name;
}

ConstRCPtr<LBitmap> LBitmap::Load(const StringT<wchar_t, char>& name)
{
    // Upper-casing lets spellings that differ in case share one bitmap, and files are first
    // brought to their long path so that short and long forms meet in one entry.
    const StringT<wchar_t, char> key =
        name.Left(2).Equals(L"::") ? name.ToUpper() : File::GetLongPathName(name).ToUpper();
    const auto cached = BitmapCache.find(key);
    if (cached != BitmapCache.end())
    {
        return cached->second;
    }
    const ConstRCPtr<LBitmap> bitmap(new LBitmap(name, key));
    if (!bitmap->m_image)
    {
        // Failures are not cached, so the next Load of the name tries again.
        return ConstRCPtr<LBitmap>();
    }
    BitmapCache.emplace(key, bitmap);
    // Counts the reference held by the cache entry as internal; ReleaseInternalReferences takes it
    // back.
    const_cast<LBitmap*>(bitmap.Get())->AdjustInternalReferences(1);
    return bitmap;
}

// Takes the bitmap out of the cache and succeeds only if the caller's reference is then the last
// one. The caller must hold a reference, because the erase drops the cache's and the counts are
// read afterwards. A second call finds the name empty and only checks the counts again.
VOSKRESULT LBitmap::ReleaseInternalReferences()
{
    const auto cached = BitmapCache.find(m_cacheKey);
    // Comparing the pointer keeps a bitmap from erasing an entry that belongs to another one under
    // the same key.
    if (!m_name.IsEmpty() && cached != BitmapCache.end() && cached->second.Get() == this)
    {
        m_name.Empty();
        AdjustInternalReferences(-1);
        BitmapCache.erase(cached);
    }
    return GetInternalRefCount() == 0 && GetRefCount() == 1 ? VOSK_S_OK : VOSK_E_FAIL;
}

ConstRCPtr<LBitmap> LBitmap::CreateSubBitmap(std::int32_t x, std::int32_t y, std::int32_t width,
                                             std::int32_t height) const
{
    // A width or height of zero or less selects the whole bitmap, and x and y are then ignored.
    if (width <= 0 || height <= 0)
    {
        x = 0;
        y = 0;
        width = m_rect.width;
        height = m_rect.height;
    }
    // A view of a view refers straight to the underlying source, so views never chain. Taking (5,
    // 5) from a view at (10, 20) gives a view at (15, 25) of that source. The rectangle is not
    // clipped to the bitmap.
    const ConstRCPtr<LBitmap> source = m_source ? m_source : ConstRCPtr<LBitmap>(const_cast<LBitmap*>(this));
    return ConstRCPtr<LBitmap>(
        new LBitmap(nullptr, LongRect{m_rect.x + x, m_rect.y + y, width, height}, source));
}

// Clones just this bitmap's rectangle, in the root's own pixel format, into a bitmap that shares
// nothing with the source. If cloning fails the result is still a bitmap object, but one without
// an image; the status is recorded on the root.
ConstRCPtr<LBitmap> LBitmap::CopyImage() const
{
    const GdiplusImage* root = Root().m_image.get();
    std::unique_ptr<GdiplusImage> copy;
    if (root != nullptr)
    {
        PixelFormat format = PixelFormat32bppARGB;
        GpBitmap* cloned = nullptr;
        if (root->Record(GdipGetImagePixelFormat(root->bitmap, &format)) == Ok &&
            root->Record(GdipCloneBitmapAreaI(m_rect.x, m_rect.y, m_rect.width, m_rect.height, format,
                                              root->bitmap, &cloned)) == Ok &&
            cloned != nullptr)
        {
            copy = std::make_unique<GdiplusImage>(cloned, nullptr);
        }
    }
    return ConstRCPtr<LBitmap>(
        new LBitmap(std::move(copy), LongRect{0, 0, m_rect.width, m_rect.height}, ConstRCPtr<LBitmap>()));
}

// The pointer is borrowed and lives only as long as the root image. For a view it is the whole
// source, so the caller has to apply the view's rectangle.
GpBitmap* LBitmap::GetNativeBitmap() const
{
    const GdiplusImage* root = Root().m_image.get();
    return root != nullptr ? root->bitmap : nullptr;
}

ConstRCPtr<LBitmapData> LBitmap::GetBitmapData() const
{
    // A view answers with a lock on its entire source, so coordinates in that data count from the
    // source's corner, not the view's.
    if (m_source)
    {
        return m_source->GetBitmapData();
    }
    return LBitmapData::Create(ConstRCPtr<LBitmap>(const_cast<LBitmap*>(this)), ImageLockModeRead);
}

// x and y are relative to this bitmap's rectangle. GDI+ packs the pixel as 0xAARRGGBB, so
// 0x80FF0000 becomes red 1.0 and alpha 128 / 255, about 0.5. On failure a default Color is
// returned and the status recorded.
Color LBitmap::GetPixel(std::int32_t x, std::int32_t y) const
{
    const GdiplusImage* root = Root().m_image.get();
    ARGB argb = 0;
    if (root == nullptr ||
        root->Record(GdipBitmapGetPixel(root->bitmap, x + m_rect.x, y + m_rect.y, &argb)) != Ok)
    {
        return Color();
    }
    return Color(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                 static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f,
                 static_cast<float>((argb >> 24) & 0xFF) / 255.0f);
}

// 0 equals Ok and is also the answer when there is no image at all.
std::int32_t LBitmap::GetLastStatus() const
{
    const GdiplusImage* root = Root().m_image.get();
    return root != nullptr ? static_cast<std::int32_t>(root->lastStatus) : 0;
}

// Blends the colour over the pixels in place: new = old * (1 - c) + colour * c. Since the pixels
// belong to the root, tinting a view changes its source and every other view of that area.
void LBitmap::ApplyColorizer(const ConstRCPtr<LBitmap>& bitmap, const ConstRCPtr<LColorizer>& colorizer,
                             float alphaFactor)
{
    if (!bitmap || !colorizer)
    {
        ThrowError<std::runtime_error>(RaiseSite{"Vosk::LBitmap::ApplyColorizer", Source, 368});
    }
    if (colorizer->ColorType != ColorTypeSolid && !(colorizer->Color == colorizer->GradientEndColor))
    {
        CreateColorizedBitmap(colorizer, alphaFactor, LongPoint{bitmap->m_rect.width, bitmap->m_rect.height});
    }
    // The weight c joins the colour's alpha with the factor. Alpha 0.5 and factor 0.5 give c =
    // 0.25, and with red 1.0 a red byte of 100 becomes 75 + 63.75 + 0.5 = 139.25, so 139.
    const float c = colorizer->Color.alpha * alphaFactor;
    const float red = colorizer->Color.red * c;
    const float green = colorizer->Color.green * c;
    const float blue = colorizer->Color.blue * c;
    const GdiplusImage* root = bitmap->Root().m_image.get();
    const GpRect rect = ToGpRect(bitmap->m_rect);
    BitmapData data{};
    // Requesting 32-bit ARGB makes GDI+ convert from and back to the stored format, so the loop
    // can rely on four bytes per pixel.
    if (root == nullptr ||
        root->Record(GdipBitmapLockBits(root->bitmap, &rect, ImageLockModeRead | ImageLockModeWrite,
                                        PixelFormat32bppARGB, &data)) != Ok)
    {
        ThrowError<std::runtime_error>(RaiseSite{"Vosk::LBitmap::ApplyColorizer", Source, 392});
    }
    auto* row = static_cast<std::uint8_t*>(data.Scan0);
    // Rows are stepped by Stride, which may differ from 4 * Width.
    for (UINT y = 0; y < data.Height; ++y, row += data.Stride)
    {
        for (UINT x = 0; x < data.Width; ++x)
        {
            std::uint8_t* pixel = row + 4 * x; // blue, green, red, alpha
            // The fourth byte, alpha, is left as it is, so the shape of the image survives the
            // tint.
            pixel[0] = ColorizeChannel(pixel[0], 1.0f - c, blue);
            pixel[1] = ColorizeChannel(pixel[1], 1.0f - c, green);
            pixel[2] = ColorizeChannel(pixel[2], 1.0f - c, red);
        }
    }
    // Unlocking is what writes the converted pixels back to the bitmap.
    root->Record(GdipBitmapUnlockBits(root->bitmap, &data));
}

ConstRCPtr<LBitmap> LBitmap::CreateColorizedBitmap(const ConstRCPtr<LColorizer>& colorizer, float alphaFactor,
                                                   const LongPoint& size)
{
    if (size.x <= 0 || size.y <= 0)
    {
        ThrowError<std::runtime_error>(RaiseSite{"Vosk::LBitmap::CreateColorizedBitmap", Source, 292});
    }
    // Only a solid colour, or a gradient with two equal ends, gets past this test; two different
    // ends lead to std::domain_error.
    if (colorizer->ColorType != ColorTypeSolid && !(colorizer->Color == colorizer->GradientEndColor))
    {
        CreateGradientFilledBitmap(size, colorizer->Color, colorizer->GradientEndColor,
                                   colorizer->ColorType == ColorTypeRadialGradient);
    }
    Color color = colorizer->Color;
    // The factor goes into alpha alone, so the fill gets more transparent and keeps its hue.
    color.alpha *= alphaFactor;
    return CreateFilledBitmap(size, color);
}

ConstRCPtr<LBitmap> LBitmap::CreateFilledBitmap(const LongPoint& size, const Color& color)
{
    if (size.x <= 0 || size.y <= 0)
    {
        ThrowError<std::runtime_error>(RaiseSite{"Vosk::LBitmap::CreateFilledBitmap", Source, 321});
    }
    GpBitmap* bitmap = nullptr;
    // With stride 0 and no buffer GDI+ allocates the pixel memory itself and frees it with the
    // bitmap.
    if (GdipCreateBitmapFromScan0(size.x, size.y, 0, PixelFormat32bppARGB, nullptr, &bitmap) != Ok ||
        bitmap == nullptr)
    {
        ThrowBadAllocation();
    }
    // Takes ownership at once, so the bitmap is freed if a later step throws.
    auto image = std::make_unique<GdiplusImage>(bitmap, nullptr);
    const GpRect rect{0, 0, size.x, size.y};
    BitmapData data{};
    // A failed lock does not throw: the bitmap is returned without the fill, and GetLastStatus
    // tells of it.
    if (image->Record(GdipBitmapLockBits(bitmap, &rect, ImageLockModeWrite, PixelFormat32bppARGB, &data)) ==
        Ok)
    {
        const std::uint32_t argb = color.ToARGB();
        auto* row = static_cast<std::uint8_t*>(data.Scan0);
        for (UINT y = 0; y < data.Height; ++y, row += data.Stride)
        {
            std::fill_n(reinterpret_cast<std::uint32_t*>(row), data.Width, argb);
        }
        image->Record(GdipBitmapUnlockBits(bitmap, &data));
    }
    return ConstRCPtr<LBitmap>(
        new LBitmap(std::move(image), LongRect{0, 0, size.x, size.y}, ConstRCPtr<LBitmap>()));
}

ConstRCPtr<LBitmap> LBitmap::CreateGradientFilledBitmap(const LongPoint&, const Color&, const Color&, bool)
{
    ThrowError<std::domain_error>(RaiseSite{"Vosk::LBitmap::CreateGradientFilledBitmap", Source, 356});
}

// Tints a copy of the image or the mask, whichever is given, and then ignores size; with neither
// it makes a plain filled bitmap of that size. Giving both throws. The copy keeps the cached
// original untouched, and a copy that failed makes ApplyColorizer throw.
ConstRCPtr<LBitmap> LBitmap::CreateColorizedPartBitmap(const ConstRCPtr<LColorizer>& colorizer,
                                                       float alphaFactor, const LongPoint& size,
                                                       const ConstRCPtr<LBitmap>& image,
                                                       const ConstRCPtr<LBitmap>& mask)
{
    if (image && mask)
    {
        ThrowError<std::domain_error>(RaiseSite{"Vosk::LBitmap::ApplyColorizer", Source, 438});
    }
    if (image || mask)
    {
        const ConstRCPtr<LBitmap> copy = (image ? image : mask)->CopyImage();
        ApplyColorizer(copy, colorizer, alphaFactor);
        return copy;
    }
    return CreateColorizedBitmap(colorizer, alphaFactor, size);
}

ConstRCPtr<LBitmapData> LBitmapData::Create(const ConstRCPtr<LBitmap>& bitmap, std::uint32_t lockMode,
                                            const IPixelBuffer<std::int32_t>* pixelBuffer)
{
    return ConstRCPtr<LBitmapData>(new LBitmapData(bitmap, lockMode, pixelBuffer));
}

// Locks the bitmap's rectangle on its root as 32-bit ARGB. If there is no image or the lock fails,
// the object is still built but without pixels, and PixelAt then answers null. A pixel buffer from
// the caller is refused with an exception.
LBitmapData::LBitmapData(const ConstRCPtr<LBitmap>& bitmap, std::uint32_t lockMode,
                         const IPixelBuffer<std::int32_t>* pixelBuffer)
    : m_bitmap(bitmap)
{
    if (pixelBuffer != nullptr)
    {
        ThrowError<std::domain_error>(RaiseSite{"Vosk::LBitmapData::LBitmapData", Source, 483});
    }
    const GdiplusImage* root = m_bitmap ? m_bitmap->Root().m_image.get() : nullptr;
    if (root == nullptr)
    {
        return;
    }
    const GpRect rect = ToGpRect(m_bitmap->m_rect);
    BitmapData data{};
    if (root->Record(GdipBitmapLockBits(root->bitmap, &rect, lockMode, PixelFormat32bppARGB, &data)) != Ok)
    {
        return;
    }
    // All the fields are kept because the destructor has to rebuild the BitmapData that GDI+
    // filled in to unlock it.
    m_width = data.Width;
    m_height = data.Height;
    m_stride = data.Stride;
    m_pixelFormat = data.PixelFormat;
    m_scan0 = data.Scan0;
    m_reserved = data.Reserved;
}

LBitmapData::~LBitmapData()
{
    // No pixel address means that no lock was taken, so there is nothing to unlock.
    if (m_scan0 == nullptr)
    {
        return;
    }
    const GdiplusImage* root = m_bitmap->Root().m_image.get();
    BitmapData data{m_width, m_height, m_stride, m_pixelFormat, m_scan0, m_reserved};
    root->Record(GdipBitmapUnlockBits(root->bitmap, &data));
}

// Gives the address of a pixel, counted from the corner of the locked rectangle and valid while
// this object lives. With a stride of 400, pixel (3, 2) lies 2 * 400 + 4 * 3 = 812 bytes after
// m_scan0. The coordinates are not checked, so they must lie inside the locked area.
std::int32_t* LBitmapData::PixelAt(std::int32_t x, std::int32_t y) const
{
    if (m_scan0 == nullptr)
    {
        return nullptr;
    }
    // y is widened before the multiplication so that large offsets do not overflow 32 bits in a
    // 64-bit build.
    return reinterpret_cast<std::int32_t*>(static_cast<std::uint8_t*>(m_scan0) +
                                           static_cast<std::ptrdiff_t>(y) * m_stride + 4 * x);
}

} // namespace Vosk
