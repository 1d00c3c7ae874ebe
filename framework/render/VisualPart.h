// LVisualPart: one drawable piece of a control's appearance, an image (optionally recoloured by a colorizer,
// through a mask) or a flat colour from a solid colorizer. It knows its natural size and how it fills another
// (stretched, tiled or centred), draws itself through the renderer, and answers the colour it shows at a
// point: controls are hit-tested by colour. Parts are built from the skin's part descriptors on first use and
// cached in them.
#pragma once

#include "app/Bitmap.h"
#include "app/SkinDescriptors.h"
#include "foundation/Geometry.h"
#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/StringT.h"

#include <windows.h>

#include <cstdint>

namespace Vosk
{

class LRenderer;

// A float point to whole pixels, each coordinate rounded half away from zero and clamped to 32 bits.
LongPoint ToLongPoint(const FloatPoint& point);
// Rounding down to whole pixels, where a value a relative 2^-23 below an integer counts as that integer.
std::int32_t FloorFloatToPixel(float value);

class LVisualPart : public virtual LRefCountedObject
{
public:
    // Null without a bitmap; otherwise a part of the bitmap's size.
    static RCPtr<LVisualPart> Create(const StringT<wchar_t, char>& name, const ConstRCPtr<LBitmap>& bitmap,
                                     std::int32_t resizeType, const ConstRCPtr<LColorizer>& colorizer,
                                     float alphaFactor, const ConstRCPtr<LBitmap>& mask);
    // Null without a colorizer; otherwise a part of the size without a bitmap of its own.
    static RCPtr<LVisualPart> CreateColorPart(const StringT<wchar_t, char>& name,
                                              const ConstRCPtr<LColorizer>& colorizer, const LongPoint& size,
                                              std::int32_t resizeType, float alphaFactor,
                                              const ConstRCPtr<LBitmap>& mask);
    // The region's rectangle of the image at its path; null when the image cannot be loaded.
    static ConstRCPtr<LBitmap> LoadImageRegion(const ImageRegion& region);

    // Fills the size at the renderer's origin; answers 0.
    virtual HRESULT Draw(const RCPtr<LRenderer>& renderer, const FloatPoint& size) const;
    // The packed colour the part shows at the point when drawn at that size; no colour outside.
    std::uint32_t GetColorAtPoint(const FloatPoint& point, const FloatPoint& drawnSize) const;
    // The packed colour of the part's own pixel; no colour outside the part. A bitmap pixel's colour is its
    // own, a colour part's colour has its alpha times the alpha factor.
    std::uint32_t GetPixelColor(const LongPoint& point) const;

    const StringT<wchar_t, char>& GetName() const { return m_name; }
    const ConstRCPtr<LBitmap>& GetBitmap() const { return m_bitmap; }
    const LongPoint& GetSize() const { return m_size; }
    std::int32_t GetResizeType() const { return m_resizeType; }
    const ConstRCPtr<LColorizer>& GetColorizer() const { return m_colorizer; }
    float GetAlphaFactor() const { return m_alphaFactor; }
    const ConstRCPtr<LBitmap>& GetMask() const { return m_mask; }
    const ConstRCPtr<LVisualPartDescriptor>& GetDescriptor() const { return m_descriptor; }

    // The descriptor's cache holds an internal reference: when it is the last besides the releasing
    // holder's, the cache and the back-link are cut together and the part goes.
    VOSKRESULT ReleaseInternalReferences() override;

protected:
    // With a colorizer and a bitmap, a mask or a gradient, the bitmap is replaced by its recoloured image.
    LVisualPart(const StringT<wchar_t, char>& name, const ConstRCPtr<LBitmap>& bitmap,
                std::int32_t resizeType, const ConstRCPtr<LColorizer>& colorizer, const LongPoint& size,
                float alphaFactor, const ConstRCPtr<LBitmap>& mask);
    ~LVisualPart() override = default;

private:
    friend class LVisualPartDescriptor;

    // The colorizer's colour with its alpha times the alpha factor.
    Color PartColor() const;

    StringT<wchar_t, char> m_name;
    ConstRCPtr<LBitmap> m_bitmap;
    LongPoint m_size;
    std::int32_t m_resizeType;
    ConstRCPtr<LColorizer> m_colorizer;
    float m_alphaFactor;
    ConstRCPtr<LBitmap> m_mask;
    // Set and cut together with the descriptor's cache, which holds the part only by const pointer.
    mutable ConstRCPtr<LVisualPartDescriptor> m_descriptor;
};

} // namespace Vosk
