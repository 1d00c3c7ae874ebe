// Cached bitmaps, which the system library lacks: a copy of the bitmap in the premultiplied format the
// library draws from directly, blitted 1:1. As on Windows, only a translating world transform may apply to
// the blit.
#include <windows.h>

#include <gdiplus.h>

#include <array>

namespace Gdiplus
{

// Owns image, the premultiplied clone. There is no destructor, so GdipDeleteCachedBitmap has to
// dispose the image itself before it deletes the object.
class GpCachedBitmap
{
public:
    GpBitmap* image = nullptr;
    INT width = 0;
    INT height = 0;
};

namespace DllExports
{

namespace
{

// Reads the matrix as m11, m12, m21, m22, dx, dy and leaves the last two out of the test. The
// comparison is exact, so a scale by 2 fails it. A matrix that cannot be read counts as no
// translation, which the draw call reports as WrongState.
bool TransformIsTranslation(GpGraphics* graphics)
{
    GpMatrix* matrix = nullptr;
    if (GdipCreateMatrix(&matrix) != Ok)
    {
        return false;
    }
    std::array<REAL, 6> m{};
    const bool read =
        GdipGetWorldTransform(graphics, matrix) == Ok && GdipGetMatrixElements(matrix, m.data()) == Ok;
    GdipDeleteMatrix(matrix);
    return read && m[0] == 1.0f && m[1] == 0.0f && m[2] == 0.0f && m[3] == 1.0f;
}

} // namespace

// graphics is checked for null and not used further: the copy gets the same format whatever
// surface it will be drawn on. *cachedBitmap is null after a failure past the argument check.
GpStatus WINGDIPAPI GdipCreateCachedBitmap(GpBitmap* bitmap, GpGraphics* graphics,
                                           GpCachedBitmap** cachedBitmap)
{
    if (bitmap == nullptr || graphics == nullptr || cachedBitmap == nullptr)
    {
        return InvalidParameter;
    }
    *cachedBitmap = nullptr;
    UINT width = 0;
    UINT height = 0;
    GpStatus status = GdipGetImageWidth(bitmap, &width);
    if (status == Ok)
    {
        status = GdipGetImageHeight(bitmap, &height);
    }
    if (status != Ok)
    {
        return status;
    }
    GpBitmap* copy = nullptr;
    status = GdipCloneBitmapAreaI(0, 0, static_cast<INT>(width), static_cast<INT>(height),
                                  PixelFormat32bppPARGB, bitmap, &copy);
    if (status != Ok)
    {
        return status;
    }
    *cachedBitmap = new GpCachedBitmap{copy, static_cast<INT>(width), static_cast<INT>(height)};
    return Ok;
}

GpStatus WINGDIPAPI GdipDrawCachedBitmap(GpGraphics* graphics, GpCachedBitmap* cachedBitmap, INT x, INT y)
{
    if (graphics == nullptr || cachedBitmap == nullptr)
    {
        return InvalidParameter;
    }
    if (!TransformIsTranslation(graphics))
    {
        return WrongState;
    }
    const INT w = cachedBitmap->width;
    const INT h = cachedBitmap->height;
    // Source and destination are both w by h, given in pixels, so the image's own resolution
    // cannot scale the blit.
    return GdipDrawImageRectRectI(graphics, cachedBitmap->image, x, y, w, h, 0, 0, w, h, UnitPixel, nullptr,
                                  nullptr, nullptr);
}

GpStatus WINGDIPAPI GdipDeleteCachedBitmap(GpCachedBitmap* cachedBitmap)
{
    if (cachedBitmap == nullptr)
    {
        return InvalidParameter;
    }
    // The image goes first, because the pointer to it lives in the object deleted next.
    GdipDisposeImage(cachedBitmap->image);
    delete cachedBitmap;
    return Ok;
}

} // namespace DllExports

} // namespace Gdiplus
