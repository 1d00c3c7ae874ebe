/*
 * Builds drawable parts from a bitmap, a colorizer or both, draws them through a renderer and
 * answers which packed colour shows at a point of the drawn area. Recolouring happens in the
 * constructor, so drawing and colour lookup both use the finished m_bitmap and turn to the
 * colorizer's flat colour only when it is null. A descriptor builds its part when none is cached;
 * from then on the two hold counted references to each other, and the ReleaseInternalReferences of
 * either side cuts both links.
 */
#include "render/VisualPart.h"

#include "render/Renderer.h"

#include <algorithm>
#include <cmath>

namespace Vosk
{

namespace
{

constexpr std::string_view Source = "ControlBase\\VisualPart";
constexpr float PartSizeLimit = 8388608.0f;
// An absolute tolerance: between 8 and 16 neighbouring floats lie about 9.5e-7 apart, so one step
// off still counts as the same size, while above 16 the steps are wider and only an exact match
// passes.
constexpr float SameSize = 1.1920929e-6f;
constexpr float PixelTolerance = 1.0f / 8388608.0f; // 2^-23

// Function and line are literals chosen at the call and end up in the error text, which the test
// compares word for word.
[[noreturn]] void Fail(const char* function, int line)
{
    ThrowError<std::runtime_error>(RaiseSite{function, Source, line});
}

std::int32_t RoundToPixel(float value)
{
    return ToLongCoordinate(static_cast<double>(value));
}

} // namespace

LongPoint ToLongPoint(const FloatPoint& point)
{
    return LongPoint{RoundToPixel(point.x), RoundToPixel(point.y)};
}

std::int32_t FloorFloatToPixel(float value)
{
    // The cast below truncates toward zero, so negative values are first moved down by almost 1:
    // -2.5 becomes about -3.5 and gives -3, while -2 becomes just above -3 and stays -2.
    const float adjusted = value >= 0 ? value + value * PixelTolerance : value - (1 + value * PixelTolerance);
    // 2147483520 is the largest float below 2^31; casting anything larger to 32 bits would be
    // undefined.
    return static_cast<std::int32_t>(std::clamp(adjusted, -2147483648.0f, 2147483520.0f));
}

LVisualPart::LVisualPart(const StringT<wchar_t, char>& name, const ConstRCPtr<LBitmap>& bitmap,
                         std::int32_t resizeType, const ConstRCPtr<LColorizer>& colorizer,
                         const LongPoint& size, float alphaFactor, const ConstRCPtr<LBitmap>& mask)
    : m_name(name), m_bitmap(bitmap), m_size(size), m_resizeType(resizeType), m_colorizer(colorizer),
      m_alphaFactor(alphaFactor), m_mask(mask)
{
    if (m_bitmap)
    {
        // The bitmap's own size overrides the size passed in; that one counts only for parts
        // without a bitmap.
        m_size = LongPoint{m_bitmap->GetWidth(), m_bitmap->GetHeight()};
    }
    // A solid colorizer with neither bitmap nor mask stays a flat colour that Draw fills. In the
    // other cases the alpha factor goes into the new image here, and neither Draw nor
    // GetPixelColor applies it to a bitmap again.
    if (m_colorizer && (m_bitmap || m_mask || m_colorizer->ColorType != ColorTypeSolid))
    {
        m_bitmap = LBitmap::CreateColorizedPartBitmap(m_colorizer, m_alphaFactor, m_size, m_bitmap, m_mask);
    }
}

RCPtr<LVisualPart> LVisualPart::Create(const StringT<wchar_t, char>& name, const ConstRCPtr<LBitmap>& bitmap,
                                       std::int32_t resizeType, const ConstRCPtr<LColorizer>& colorizer,
                                       float alphaFactor, const ConstRCPtr<LBitmap>& mask)
{
    if (!bitmap)
    {
        return RCPtr<LVisualPart>();
    }
    return RCPtr<LVisualPart>(new LVisualPart(name, bitmap, resizeType, colorizer,
                                              LongPoint{bitmap->GetWidth(), bitmap->GetHeight()}, alphaFactor,
                                              mask));
}

RCPtr<LVisualPart> LVisualPart::CreateColorPart(const StringT<wchar_t, char>& name,
                                                const ConstRCPtr<LColorizer>& colorizer,
                                                const LongPoint& size, std::int32_t resizeType,
                                                float alphaFactor, const ConstRCPtr<LBitmap>& mask)
{
    if (!colorizer)
    {
        return RCPtr<LVisualPart>();
    }
    return RCPtr<LVisualPart>(
        new LVisualPart(name, ConstRCPtr<LBitmap>(), resizeType, colorizer, size, alphaFactor, mask));
}

ConstRCPtr<LBitmap> LVisualPart::LoadImageRegion(const ImageRegion& region)
{
    const ConstRCPtr<LBitmap> image = LBitmap::Load(region.Path);
    return image ? image->CreateSubBitmap(region.X, region.Y, region.Width, region.Height) : image;
}

Color LVisualPart::PartColor() const
{
    // Works on a copy, so the colorizer keeps its own alpha. The pointer is not checked here: Draw
    // and GetPixelColor rule out null before they call.
    Color color = m_colorizer->Color;
    color.alpha *= m_alphaFactor;
    return color;
}

HRESULT LVisualPart::Draw(const RCPtr<LRenderer>& renderer, const FloatPoint& size) const
{
    const LongPoint pixels = ToLongPoint(size);
    if (m_bitmap)
    {
        renderer->DrawBitmap(m_bitmap, LongRect{0, 0, pixels.x, pixels.y}, m_resizeType);
        return 0;
    }
    // Neither factory makes a part that lacks both bitmap and colorizer, so this can only stop one
    // constructed in another way.
    if (!m_colorizer)
    {
        Fail("Vosk::LVisualPart::Draw", 218);
    }
    const Color color = PartColor();
    if (color.alpha <= 0)
    {
        return 0;
    }
    // A centred colour keeps its natural size and may start at a negative offset: 20 wide in 10
    // gives (10 - 20) / 2 = -5. The other types cover the whole drawn size.
    const LongRect rect =
        m_resizeType == ResizeTypeCenter
            ? LongRect{(pixels.x - m_size.x) / 2, (pixels.y - m_size.y) / 2, m_size.x, m_size.y}
            : LongRect{0, 0, pixels.x, pixels.y};
    renderer->FillRect(rect, color, true);
    return 0;
}

std::uint32_t LVisualPart::GetPixelColor(const LongPoint& point) const
{
    if (point.x < 0 || point.y < 0 || point.x >= m_size.x || point.y >= m_size.y)
    {
        return NoColor;
    }
    if (m_bitmap)
    {
        return m_bitmap->GetPixel(point.x, point.y).ToARGB();
    }
    if (!m_colorizer)
    {
        Fail("Vosk::LVisualPart::GetColorAtPoint", 91);
    }
    // The constructor asks for a bitmap for every colorizer that is not solid, so this and the
    // next refusal are reached only when m_bitmap is null even so.
    if (m_colorizer->ColorType == ColorTypeLinearGradient)
    {
        Fail("Vosk::LVisualPart::GetColorAtPoint", 76);
    }
    if (m_colorizer->ColorType != ColorTypeSolid)
    {
        Fail("Vosk::LVisualPart::GetColorAtPoint", 81);
    }
    return PartColor().ToARGB();
}

std::uint32_t LVisualPart::GetColorAtPoint(const FloatPoint& point, const FloatPoint& drawnSize) const
{
    const float width = std::clamp(static_cast<float>(m_size.x), -PartSizeLimit, PartSizeLimit);
    const float height = std::clamp(static_cast<float>(m_size.y), -PartSizeLimit, PartSizeLimit);
    // At its natural size the part is looked up pixel for pixel, before the resize type is
    // examined, so even an unknown type gets an answer here.
    if (std::fabs(drawnSize.x - width) <= SameSize && std::fabs(drawnSize.y - height) <= SameSize)
    {
        return GetPixelColor(ToLongPoint(point));
    }
    // Written as a negated "inside" test so that a NaN coordinate also counts as outside. Passing
    // it proves both drawn sizes greater than 0, which the divisions in the stretch case rely on.
    if (!(point.x >= 0 && point.y >= 0 && point.x < drawnSize.x && point.y < drawnSize.y))
    {
        return NoColor;
    }
    switch (m_resizeType)
    {
    case ResizeTypeTile:
    {
        const auto tileWidth = TruncateToLong(width + 0.5f);
        const auto tileHeight = TruncateToLong(height + 0.5f);
        // A part without pixels shows nothing, however it is tiled.
        if (tileWidth <= 0 || tileHeight <= 0)
        {
            return NoColor;
        }
        // The point is rounded before the remainder is taken, so the last half pixel of a tile
        // belongs to the next one: with width 10, 19.6 becomes 20 and then column 0.
        return GetPixelColor(LongPoint{TruncateToLong(point.x + 0.5f) % tileWidth,
                                       TruncateToLong(point.y + 0.5f) % tileHeight});
    }
    case ResizeTypeCenter:
        return GetPixelColor(ToLongPoint(
            FloatPoint{point.x - (drawnSize.x - width) * 0.5f, point.y - (drawnSize.y - height) * 0.5f}));
    case ResizeTypeStretch:
    {
        const float scaleX = width / drawnSize.x;
        const float scaleY = height / drawnSize.y;
        // Without shrinking on either axis one part pixel answers: 10 columns drawn 20 wide give
        // scaleX 0.5, and x = 10.9 lands on 5.45, column 5.
        if (drawnSize.x >= width && drawnSize.y >= height)
        {
            return GetPixelColor(
                LongPoint{TruncateToLong(scaleX * point.x), TruncateToLong(scaleY * point.y)});
        }
        // Shrunk: the block of part pixels that maps onto the point; the first one that shows wins.
        const float blockX = scaleX * point.x;
        const float blockY = scaleY * point.y;
        const std::int32_t left = FloorFloatToPixel(blockX);
        const std::int32_t top = FloorFloatToPixel(blockY);
        // The block spans at least one pixel on an axis that is not shrunk; a scale below 1 could
        // otherwise leave it empty. Ten columns drawn 5 wide give scaleX 2, so x = 2 covers
        // columns 4 and 5.
        const std::int32_t right = FloorFloatToPixel(blockX + std::max(scaleX, 1.0f));
        const std::int32_t bottom = FloorFloatToPixel(blockY + std::max(scaleY, 1.0f));
        std::uint32_t sample = NoColor;
        // Goes down each column before moving right, so the leftmost visible pixel wins, and the
        // topmost within its column.
        for (std::int32_t x = left; x < right; ++x)
        {
            for (std::int32_t y = top; y < bottom; ++y)
            {
                sample = GetPixelColor(LongPoint{x, y});
                if ((sample >> 24) != 0)
                {
                    return sample;
                }
            }
        }
        return sample;
    }
    default:
        Fail("Vosk::LVisualPart::GetColorAtPoint", 165);
    }
}

VOSKRESULT LVisualPart::ReleaseInternalReferences()
{
    // Cuts only a pair that still points at each other, so a repeated call changes no count twice.
    if (m_descriptor && m_descriptor->VisualPart.Get() == this)
    {
        // Both references are dropped when these go, after the counts no longer claim them as internal.
        const ConstRCPtr<LVisualPart> cached = m_descriptor->VisualPart;
        const ConstRCPtr<LVisualPartDescriptor> descriptor = m_descriptor;
        m_descriptor->VisualPart = ConstRCPtr<LVisualPart>();
        m_descriptor = ConstRCPtr<LVisualPartDescriptor>();
        AdjustInternalReferences(-1);
        const_cast<LVisualPartDescriptor*>(descriptor.Get())->AdjustInternalReferences(-1);
    }
    // By now the locals above have let go. Success means that the caller's reference is the only
    // one left; with other holders the answer is a failure.
    return GetInternalRefCount() == 0 && GetRefCount() == 1 ? VOSK_S_OK : VOSK_E_FAIL;
}

LVisualPartDescriptor::LVisualPartDescriptor(const WString& name) : Name(name) {}

LVisualPartDescriptor::~LVisualPartDescriptor() = default;

ConstRCPtr<LVisualPart> LVisualPartDescriptor::GetVisualPart() const
{
    if (VisualPart)
    {
        return VisualPart;
    }
    const ConstRCPtr<LBitmap> mask =
        Mask.Path.IsEmpty() ? ConstRCPtr<LBitmap>() : LVisualPart::LoadImageRegion(Mask);
    // A set image path decides the kind of part: if that image fails to load the result is null,
    // even when a colorizer could have given a colour part.
    const RCPtr<LVisualPart> part =
        !Image.Path.IsEmpty() ? LVisualPart::Create(Name, LVisualPart::LoadImageRegion(Image), ResizeType,
                                                    Colorizer, ColorizerAlphaMod, mask)
                              : LVisualPart::CreateColorPart(Name, Colorizer, LongPoint{Width, Height},
                                                             ResizeType, ColorizerAlphaMod, mask);
    // A failure is not cached, so the next call tries to load again.
    if (!part)
    {
        return part;
    }
    // The cache and the back-link hold each other; each counts as an internal reference of the object it
    // holds, so that whichever side loses its last outside holder cuts both.
    VisualPart = part;
    part->m_descriptor = ConstRCPtr<LVisualPartDescriptor>(const_cast<LVisualPartDescriptor*>(this));
    part->AdjustInternalReferences(1);
    const_cast<LVisualPartDescriptor*>(this)->AdjustInternalReferences(1);
    return part;
}

VOSKRESULT LVisualPartDescriptor::ReleaseInternalReferences()
{
    if (VisualPart && VisualPart->m_descriptor.Get() == this)
    {
        // Keeps the part alive after the cache is cleared, because its count and back-link are
        // still to be changed. The back-link goes last, once neither count claims it as internal.
        const ConstRCPtr<LVisualPart> part = VisualPart;
        VisualPart = ConstRCPtr<LVisualPart>();
        const_cast<LVisualPart*>(part.Get())->AdjustInternalReferences(-1);
        AdjustInternalReferences(-1);
        part->m_descriptor = ConstRCPtr<LVisualPartDescriptor>();
    }
    return GetInternalRefCount() == 0 && GetRefCount() == 1 ? VOSK_S_OK : VOSK_E_FAIL;
}

ConstRCPtr<LVisualPart> LDockedPart::GetVisualPart() const
{
    return Part ? Part->GetVisualPart() : ConstRCPtr<LVisualPart>();
}

} // namespace Vosk
