// LBitmap: the framework's image. A GDI+ bitmap decoded once from an embedded "GDIPLUS" resource or a file
// and shared through the process-wide cache while anyone holds it, a rectangle of such a bitmap that shares
// its pixels (a sub-bitmap), or a bitmap of its own made by copying or colorizing. LBitmapData keeps a
// bitmap's pixels locked as 32-bit ARGB for direct access.
#pragma once

#include "foundation/Geometry.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"
#include "render/Color.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Gdiplus
{
class GpBitmap;
}

namespace Vosk
{

class LBitmapData;
class LColorizer;
class GdiplusImage;

// Pixels of one image, addressed by column and row; a row is GetStride bytes long.
template <class T> class IPixelBuffer
{
public:
    virtual std::uint32_t GetWidth() const = 0;
    virtual std::uint32_t GetHeight() const = 0;
    virtual std::int32_t GetStride() const = 0;
    virtual T* GetPixels(std::int32_t x, std::int32_t y) const = 0;
    virtual T* PixelAt(std::int32_t x, std::int32_t y) const = 0;

protected:
    ~IPixelBuffer() = default;
};

class LBitmap : public virtual LRefCountedObject
{
public:
    // The shared bitmap of the name: "::" and a resource name, or a file path. Null when it cannot be loaded.
    static ConstRCPtr<LBitmap> Load(const StringT<wchar_t, char>& name);

    // The resource name of an image name: upper-cased, with "." and " " turned into "_".
    static StringT<wchar_t, char> ResourceName(const StringT<wchar_t, char>& imageName);

    // The rectangle (x, y, width, height) of this bitmap, sharing its pixels; width or height 0 or less takes
    // the whole bitmap.
    ConstRCPtr<LBitmap> CreateSubBitmap(std::int32_t x, std::int32_t y, std::int32_t width,
                                        std::int32_t height) const;
    // A bitmap owning a copy of this bitmap's pixels; without an image when the copy failed.
    ConstRCPtr<LBitmap> CopyImage() const;
    // The image that holds the pixels (this bitmap's own, or its source's); null after a failed load.
    Gdiplus::GpBitmap* GetNativeBitmap() const;
    // The pixels of the whole image that holds them, locked for reading while the data lives.
    ConstRCPtr<LBitmapData> GetBitmapData() const;
    // The pixel at (x, y) of this bitmap's rectangle; all zero when it cannot be read.
    Color GetPixel(std::int32_t x, std::int32_t y) const;
    // The status of the image's last failed GDI+ call (0 when none failed or there is no image).
    std::int32_t GetLastStatus() const;

    const LongRect& GetRect() const { return m_rect; }
    std::int32_t GetWidth() const { return m_rect.width; }
    std::int32_t GetHeight() const { return m_rect.height; }
    const StringT<wchar_t, char>& GetName() const { return m_name; }
    // The renderers' cache key: the identity of the image that holds the pixels, all bits of its address, so
    // that every sub-bitmap of one image shares the cached form of the whole image.
    std::uintptr_t GetHandle() const { return reinterpret_cast<std::uintptr_t>(GetNativeBitmap()); }

    // Colorizes the bitmap's pixels in place: red, green and blue move towards the colorizer's colour by its
    // alpha times the factor; alpha stays.
    static void ApplyColorizer(const ConstRCPtr<LBitmap>& bitmap, const ConstRCPtr<LColorizer>& colorizer,
                               float alphaFactor);
    // A bitmap of the size filled by the colorizer, its alpha times the factor.
    static ConstRCPtr<LBitmap> CreateColorizedBitmap(const ConstRCPtr<LColorizer>& colorizer,
                                                     float alphaFactor, const LongPoint& size);
    static ConstRCPtr<LBitmap> CreateFilledBitmap(const LongPoint& size, const Color& color);
    // Gradient bitmaps are not provided: always throws a domain error.
    [[noreturn]] static ConstRCPtr<LBitmap> CreateGradientFilledBitmap(const LongPoint& size,
                                                                       const Color& color,
                                                                       const Color& endColor, bool radial);
    // The image of a visual part: a colorized copy of the image or of the mask (not both), or without either
    // a bitmap of the size filled by the colorizer.
    static ConstRCPtr<LBitmap> CreateColorizedPartBitmap(const ConstRCPtr<LColorizer>& colorizer,
                                                         float alphaFactor, const LongPoint& size,
                                                         const ConstRCPtr<LBitmap>& image,
                                                         const ConstRCPtr<LBitmap>& mask);

    // The cache's reference is an internal one: when it is the last besides the releasing holder's, the
    // bitmap leaves the cache.
    VOSKRESULT ReleaseInternalReferences() override;

protected:
    // Loads the image of the name; on failure the bitmap has no image and an empty rectangle.
    LBitmap(const StringT<wchar_t, char>& name, const StringT<wchar_t, char>& cacheKey);
    // Owns the image (which may be null) and shows the rectangle of it, or of the source's image.
    LBitmap(std::unique_ptr<GdiplusImage> image, const LongRect& rect, const ConstRCPtr<LBitmap>& source);
    ~LBitmap() override;

private:
    friend class LBitmapData;

    // The bitmap holding the image: this one or its source.
    const LBitmap& Root() const { return m_source ? *m_source : *this; }

    LongRect m_rect;
    ConstRCPtr<LBitmap> m_source;
    StringT<wchar_t, char> m_name;
    StringT<wchar_t, char> m_cacheKey;
    std::unique_ptr<GdiplusImage> m_image;
};

class LBitmapData : public IPixelBuffer<std::int32_t>, public virtual LRefCountedObject
{
public:
    // Locks the bitmap's rectangle of its image in 32-bit ARGB with the GDI+ lock mode; a failed lock leaves
    // the data empty. A pixel buffer of the caller's is not supported: a non-null one throws a domain error.
    static ConstRCPtr<LBitmapData> Create(const ConstRCPtr<LBitmap>& bitmap, std::uint32_t lockMode,
                                          const IPixelBuffer<std::int32_t>* pixelBuffer = nullptr);

    std::uint32_t GetWidth() const override { return m_width; }
    std::uint32_t GetHeight() const override { return m_height; }
    std::int32_t GetStride() const override { return m_stride; }
    std::int32_t* GetPixels(std::int32_t x, std::int32_t y) const override { return PixelAt(x, y); }
    // Pixels are 0xAARRGGBB words: blue, green, red, alpha in memory. Null when nothing is locked.
    std::int32_t* PixelAt(std::int32_t x, std::int32_t y) const override;

protected:
    LBitmapData(const ConstRCPtr<LBitmap>& bitmap, std::uint32_t lockMode,
                const IPixelBuffer<std::int32_t>* pixelBuffer);
    ~LBitmapData() override;

private:
    ConstRCPtr<LBitmap> m_bitmap;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::int32_t m_stride = 0;
    std::int32_t m_pixelFormat = 0;
    void* m_scan0 = nullptr;
    std::uintptr_t m_reserved = 0;
};

// The bitmaps loaded by name, by their upper-cased cache key (in UTF-16 code-unit order), while held.
// Defined with the start-up objects.
extern std::map<StringT<wchar_t, char>, ConstRCPtr<LBitmap>> BitmapCache;

} // namespace Vosk
