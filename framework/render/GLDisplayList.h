// LGLDisplayList: a block of consecutive OpenGL display lists into which the renderer compiles polylines,
// polygons and coloured rectangle lists, named on first use. CGLPolygon fills a polygon through the GLU
// tessellator, straight into OpenGL or into the list being compiled.
#pragma once

#include "foundation/RCPtr.h"
#include "foundation/RefCountedObject.h"
#include "foundation/VoskResult.h"
#include "render/Shapes.h"

#include <windows.h>

#include <GL/gl.h>

#include <cstdint>

namespace Vosk
{

class LGLDisplayList : public virtual LRefCountedObject
{
public:
    static RCPtr<LGLDisplayList> Create(std::int32_t count)
    {
        return RCPtr<LGLDisplayList>(new LGLDisplayList(count));
    }

    // Starts compiling list base + index (GL_COMPILE): E_FAIL when no names can be had.
    VOSKRESULT NewList(std::int32_t index);
    VOSKRESULT EndList();
    // Executes lists first to first + count - 1: E_FAIL for a list OpenGL does not know, E_INVALIDARG beyond
    // the block.
    VOSKRESULT Call(std::int32_t first, std::int32_t count) const;

    GLuint GetBase() const { return m_base; }

protected:
    explicit LGLDisplayList(std::int32_t count) : m_count(count) {}
    ~LGLDisplayList() override;

private:
    static constexpr GLuint NoBase = static_cast<GLuint>(-1);

    GLuint m_base = NoBase;
    std::int32_t m_count;
};

class CGLPolygon
{
public:
    // Creates the process-wide tessellator on first use.
    CGLPolygon();
    virtual ~CGLPolygon() = default;

    // The points as one contour, filled by the odd winding rule. Without a combine callback, a self-crossing
    // outline that needs new vertices may be left partly unfilled.
    void Tessellate(const PolylineT<float>& polyline);
};

} // namespace Vosk
