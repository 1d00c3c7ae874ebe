/*
 * Keeps a block of OpenGL display lists and turns polygons into OpenGL primitives. The usual order
 * is NewList, then drawing, then EndList, and later Call to replay the result; names for the whole
 * block are reserved by the first NewList. Tessellate sends its output through glBegin,
 * glVertex3dv and glEnd, so between NewList and EndList it is recorded and otherwise it is drawn
 * at once. All polygons share one tessellator and one vertex buffer under a lock.
 */
#include "render/GLDisplayList.h"

#include "render/GLTexture.h"

#include <GL/glu.h>

#include <mutex>
#include <vector>

namespace Vosk
{

LGLDisplayList::~LGLDisplayList()
{
    if (m_base != NoBase && glIsList(m_base))
    {
        glDeleteLists(m_base, m_count);
        DrainGLErrors();
    }
    m_base = NoBase;
}

VOSKRESULT LGLDisplayList::NewList(std::int32_t index)
{
    if (m_base == NoBase)
    {
        m_base = glGenLists(m_count);
        // glGenLists reports failure as 0. Turning that back into NoBase lets the next NewList try
        // again.
        if (m_base == 0)
        {
            m_base = NoBase;
        }
    }
    if (m_base == NoBase || !glIsList(m_base))
    {
        return VOSK_E_FAIL;
    }
    glNewList(m_base + static_cast<GLuint>(index), GL_COMPILE);
    DrainGLErrors();
    return 0;
}

VOSKRESULT LGLDisplayList::EndList()
{
    if (m_base == NoBase || !glIsList(m_base))
    {
        return VOSK_E_FAIL;
    }
    glEndList();
    DrainGLErrors();
    return 0;
}

VOSKRESULT LGLDisplayList::Call(std::int32_t first, std::int32_t count) const
{
    if (m_base == NoBase)
    {
        return VOSK_E_FAIL;
    }
    // With a block of 4, first 2 and count 3 are refused because 5 exceeds 4, while a count of 0
    // is accepted and runs nothing.
    if (first < 0 || count < 0 || m_count < first + count)
    {
        return VOSK_E_INVALIDARG;
    }
    for (std::int32_t i = 0; i < count; ++i)
    {
        const GLuint list = m_base + static_cast<GLuint>(first + i);
        // Checked list by list, so when one is unknown the lists before it have already been
        // executed.
        if (!glIsList(list))
        {
            return VOSK_E_FAIL;
        }
        glCallList(list);
        DrainGLErrors();
    }
    return 0;
}

namespace
{

// The callback type gluTessCallback takes: a CALLBACK function whose arguments depend on the callback.
using TessCallback = void(CALLBACK*)();

// The tessellator and its vertex buffer serve every polygon of the process; they are used on the UI thread,
// and the lock only keeps two renderers on two threads (as tests run them) from sharing them mid-polygon.
struct Tessellator
{
    std::mutex mutex;
    GLUtesselator* tessellator = nullptr;
    std::vector<GLdouble> vertices;
};

Tessellator& TheTessellator()
{
    static Tessellator* const shared = new Tessellator; // lives as long as the process
    return *shared;
}

} // namespace

CGLPolygon::CGLPolygon()
{
    Tessellator& shared = TheTessellator();
    std::lock_guard lock(shared.mutex);
    // An earlier polygon has already set everything up, and the properties and callbacks stay with
    // the tessellator.
    if (shared.tessellator != nullptr)
    {
        return;
    }
    shared.tessellator = gluNewTess();
    if (shared.tessellator == nullptr)
    {
        return;
    }
    // The points all lie in the plane z = 0; giving the normal spares GLU from working it out from
    // them.
    gluTessNormal(shared.tessellator, 0, 0, 1);
    gluTessProperty(shared.tessellator, GLU_TESS_TOLERANCE, 1.0);
    // GLU hands this callback the data pointer passed to gluTessVertex, which here is the vertex's
    // three doubles, just what glVertex3dv reads.
    gluTessCallback(shared.tessellator, GLU_TESS_VERTEX, reinterpret_cast<TessCallback>(&glVertex3dv));
    gluTessCallback(shared.tessellator, GLU_TESS_BEGIN, reinterpret_cast<TessCallback>(&glBegin));
    gluTessCallback(shared.tessellator, GLU_TESS_END, reinterpret_cast<TessCallback>(&glEnd));
}

void CGLPolygon::Tessellate(const PolylineT<float>& polyline)
{
    Tessellator& shared = TheTessellator();
    std::lock_guard lock(shared.mutex);
    if (shared.tessellator == nullptr)
    {
        return;
    }
    const std::int32_t count = polyline.GetPointCount();
    const std::size_t needed = 3 * static_cast<std::size_t>(count);
    // Grown before any vertex address is taken. GLU holds these addresses until gluTessEndPolygon,
    // so the vector must not reallocate inside the loop.
    if (shared.vertices.size() < needed)
    {
        shared.vertices.resize(needed, 0.0);
    }
    gluTessProperty(shared.tessellator, GLU_TESS_BOUNDARY_ONLY, 0);
    gluTessBeginPolygon(shared.tessellator, shared.vertices.data());
    gluTessBeginContour(shared.tessellator);
    for (std::int32_t i = 0; i < count; ++i)
    {
        GLdouble* vertex = &shared.vertices[3 * static_cast<std::size_t>(i)];
        vertex[0] = polyline.points.GetAt(2 * i);
        vertex[1] = polyline.points.GetAt(2 * i + 1);
        vertex[2] = 0.0;
        gluTessVertex(shared.tessellator, vertex, vertex);
    }
    gluTessEndContour(shared.tessellator);
    gluTessEndPolygon(shared.tessellator);
}

} // namespace Vosk
