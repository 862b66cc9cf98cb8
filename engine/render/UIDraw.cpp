/*
 * Collects the triangles of UI drawables into one canvas-space vertex array, cut into runs of one
 * state and clip each. Transform, clip and state must be set before the vertices they apply to,
 * since AddTriangles transforms at once and AddQuad and AddRect both end there. Clip helpers and
 * two process-wide change counters sit beside it.
 */
#include "engine/render/UIDraw.h"

#include <algorithm>
#include <cmath>

namespace Engine {

std::uint64_t UIDrawable::NewDrawVersion()
{
    static std::uint64_t last = 0;
    return ++last;
}

namespace {
std::uint64_t g_MemberChanges = 0;
}

Rect UIBounds(const Matrix4x4& m, const Rect& local)
{
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // All four corners are needed because a rotation can make any of them the extreme: a 2 by 1
    // rectangle at the origin turned 90 degrees spans x -1 to 0 and y 0 to 2.
    for (Vector2 corner : {local.Position(), Vector2(local.xMax(), local.yMin()), Vector2(local.xMin(), local.yMax()),
                           Vector2(local.xMax(), local.yMax())}) {
        const Vector4 p = m * Vector4(corner, 0.0f, 1.0f);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return Rect::MinMax(x0, y0, x1, y1);
}

std::optional<Rect> IntersectClip(const std::optional<Rect>& clip, const Rect& b)
{
    if (!clip)
        return b;
    const float x0 = std::max(clip->xMin(), b.xMin()), y0 = std::max(clip->yMin(), b.yMin());
    const float x1 = std::min(clip->xMax(), b.xMax()), y1 = std::min(clip->yMax(), b.yMax());
    // Disjoint rectangles give zero size, not negative: x 0 to 10 against 20 to 30 has x0 20 and
    // x1 10, so the right edge is raised to 20.
    return Rect::MinMax(x0, y0, std::max(x0, x1), std::max(y0, y1));
}

void UIDrawMembers::Changed() { ++g_MemberChanges; }
std::uint64_t UIDrawMembers::Count() { return g_MemberChanges; }

void UIDrawList::SetState(UIDrawState state)
{
    if (!(state == m_State)) {
        m_State = std::move(state);
        m_NewRun = true;
    }
}

void UIDrawList::Clear()
{
    m_Vertices.clear();
    m_Runs.clear();
    m_State = {};
    m_Clip.reset();
    m_Transform = Matrix4x4(1.0f);
    m_NewRun = true;
}

// SetClip sets no flag, so a changed clip is noticed here by comparison with the last run.
UIDrawList::Run& UIDrawList::CurrentRun()
{
    // Consecutive drawables with the same state and clip share one run;
    // their vertices are already in canvas space.
    if (m_NewRun || m_Runs.empty() || m_Runs.back().clip != m_Clip) {
        Run run;
        run.state = m_State;
        run.clip = m_Clip;
        run.first = std::uint32_t(m_Vertices.size());
        run.bounds = Rect{0, 0, -1, -1};
        m_Runs.push_back(std::move(run));
        m_NewRun = false;
    }
    return m_Runs.back();
}

void UIDrawList::AddTriangles(std::span<const UIVertex> vertices)
{
    // Returning before CurrentRun keeps too few vertices from opening an empty run.
    if (vertices.size() < 3)
        return;
    Run& run = CurrentRun();
    // Leftover vertices are dropped: 7 become 6.
    const std::size_t whole = vertices.size() - vertices.size() % 3;
    // An extended run grows its bounds; a new one ignores its placeholder bounds and starts from
    // infinities.
    float x0 = run.count ? run.bounds.xMin() : INFINITY, y0 = run.count ? run.bounds.yMin() : INFINITY;
    float x1 = run.count ? run.bounds.xMax() : -INFINITY, y1 = run.count ? run.bounds.yMax() : -INFINITY;
    for (std::size_t i = 0; i < whole; ++i) {
        UIVertex v = vertices[i];
        const Vector4 p = m_Transform * Vector4(v.position, 1.0f);
        v.position = Vector3(p);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
        m_Vertices.push_back(v);
    }
    run.count += std::uint32_t(whole);
    run.bounds = Rect::MinMax(x0, y0, x1, y1);
}

void UIDrawList::AddQuad(const UIVertex& bl, const UIVertex& tl, const UIVertex& tr, const UIVertex& br)
{
    const UIVertex six[6] = {bl, tl, tr, tr, br, bl};
    AddTriangles(six);
}

void UIDrawList::AddRect(const Rect& r, const Rect& uv, Color32 color)
{
    AddQuad({{r.xMin(), r.yMin(), 0}, {uv.xMin(), uv.yMin()}, color},
            {{r.xMin(), r.yMax(), 0}, {uv.xMin(), uv.yMax()}, color},
            {{r.xMax(), r.yMax(), 0}, {uv.xMax(), uv.yMax()}, color},
            {{r.xMax(), r.yMin(), 0}, {uv.xMax(), uv.yMin()}, color});
}

} // namespace Engine
