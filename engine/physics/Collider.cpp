/*
 * Mirrors each enabled collider as a Bullet collision object and turns overlaps into enter and
 * exit calls. Enabling a collider builds its shape and puts it into the one shared world. Each
 * step refreshes placement and flags, runs Bullet's detection, collects the touching pairs,
 * compares them with the previous step's and delivers the differences. The filter, the near
 * callback and the manifold loop all find a ColliderBody through the Bullet object's user pointer.
 * Pairs hold ids, not pointers, because a listener may destroy colliders while events go out.
 */
#include "engine/physics/Collider.h"

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace Engine {

namespace detail {

enum class ShapeKind { Box, Sphere, Capsule };

// The Bullet side of one collider. `object` holds raw pointers to `shape` and back to this struct,
// so the struct must stay at one address and leave the world before it is freed.
struct ColliderBody {
    Collider* owner = nullptr;
    ObjectId id = NO_OBJECT;
    btCollisionObject object;
    std::unique_ptr<btCollisionShape> shape;
    // What the shape was built from, so it is rebuilt only when a field or
    // the object's scale changed.
    ShapeKind kind = ShapeKind::Box;
    Vector3 built{-1.0f};
    int builtDirection = -1;
    bool inWorld = false;
    // Refreshed at the start of each step, read by the pair filter.
    bool trigger = false;
    bool moving = false;
    // The scene object's id, where `id` is the collider's own: colliders of one object share it,
    // which is how the filter keeps them apart.
    ObjectId objectId = NO_OBJECT;
};

} // namespace detail

namespace {

using detail::ColliderBody;
using detail::ShapeKind;

ColliderBody* BodyOf(const btCollisionObject* o) { return static_cast<ColliderBody*>(o->getUserPointer()); }

// The trigger and the moving side need not be the same one: a still trigger and a moving solid
// report, two still triggers or two moving solids do not.
bool CanReport(const ColliderBody* a, const ColliderBody* b)
{
    return a && b && (a->trigger || b->trigger) && (a->moving || b->moving);
}

// Two colliders of one object never pair. The broad phase asks this only
// when a pair first appears, so flags that change (trigger, moving) are
// checked each step by the near callback instead.
struct TriggerFilter : btOverlapFilterCallback {
    // With this callback installed Bullet skips its own group and mask test, so the object ids
    // alone decide.
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override
    {
        const auto* a = BodyOf(static_cast<btCollisionObject*>(p0->m_clientObject));
        const auto* b = BodyOf(static_cast<btCollisionObject*>(p1->m_clientObject));
        return a && b && a->objectId != b->objectId;
    }
};

// Pairs that cannot report skip the narrow phase.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
    const auto* a = BodyOf(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject));
    const auto* b = BodyOf(static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject));
    if (CanReport(a, b))
        btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// Members are constructed in this order: the dispatcher takes the address of config, and world
// those of the dispatcher and the broad phase.
struct PhysicsWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    TriggerFilter filter;
    std::vector<ColliderBody*> bodies;
    // Collider ids, the smaller first.
    std::set<std::pair<ObjectId, ObjectId>> pairs;

    PhysicsWorld()
    {
        world.getPairCache()->setOverlapFilterCallback(&filter);
        dispatcher.setNearCallback(&NearCallback);
    }
};

// Never freed: colliders may still leave the world while the program ends.
PhysicsWorld& World()
{
    static auto* w = new PhysicsWorld;
    return *w;
}

// Runs from OnDisable and again from the destructor; the second call finds inWorld off. `pairs` is
// left alone, so the next Step misses the pair there and sends the exit.
void Leave(ColliderBody& body)
{
    if (!body.inWorld)
        return;
    auto& w = World();
    w.world.removeCollisionObject(&body.object);
    std::erase(w.bodies, &body);
    body.inWorld = false;
}

// The shape's dimensions in world units for the collider's fields and scale.
Vector3 Dimensions(const Collider& c, ShapeKind& kind, int& direction)
{
    // A mirrored object has negative factors, but a shape's size must not be negative.
    const Vector3 s = glm::abs(c.GetTransform().LossyScale());
    direction = 1;
    if (auto* box = dynamic_cast<const BoxCollider*>(&c)) {
        kind = ShapeKind::Box;
        return glm::abs(box->size) * s;
    }
    if (auto* sphere = dynamic_cast<const SphereCollider*>(&c)) {
        kind = ShapeKind::Sphere;
        return Vector3(std::abs(sphere->radius) * std::max({s.x, s.y, s.z}));
    }
    // Whatever is neither box nor sphere is taken for a capsule, so a new collider type needs its
    // own branch above this cast.
    const auto& capsule = static_cast<const CapsuleCollider&>(c);
    kind = ShapeKind::Capsule;
    direction = std::clamp(capsule.direction, 0, 2);
    // The two axes across the capsule: direction 1 gives a = 2 and b = 0.
    const int a = (direction + 1) % 3, b = (direction + 2) % 3;
    const float radius = std::abs(capsule.radius) * std::max(s[a], s[b]);
    const float height = std::abs(capsule.height) * s[direction];
    // Bullet takes the length between the cap centres: radius 0.5 and height 2 give 2 - 1 = 1. A
    // height below two radii gives 0, a ball.
    return {radius, std::max(0.0f, height - 2.0f * radius), 0.0f};
}

// Brings the Bullet object up to its collider's present state: the shape when it changed,
// placement and flags on each call.
void Refresh(ColliderBody& body)
{
    Collider& c = *body.owner;
    ShapeKind kind;
    int direction;
    const Vector3 dims = Dimensions(c, kind, direction);
    if (!body.shape || dims != body.built || kind != body.kind || direction != body.builtDirection) {
        switch (kind) {
        case ShapeKind::Box:
            // Bullet's box takes half extents, so a size of 2 becomes 1.
            body.shape = std::make_unique<btBoxShape>(btVector3(dims.x, dims.y, dims.z) * 0.5f);
            break;
        case ShapeKind::Sphere:
            body.shape = std::make_unique<btSphereShape>(dims.x);
            break;
        case ShapeKind::Capsule:
            if (direction == 0)
                body.shape = std::make_unique<btCapsuleShapeX>(dims.x, dims.y);
            else if (direction == 2)
                body.shape = std::make_unique<btCapsuleShapeZ>(dims.x, dims.y);
            else
                body.shape = std::make_unique<btCapsuleShape>(dims.x, dims.y);
            break;
        }
        // A new shape takes a new broad-phase proxy: the cached pairs and
        // their algorithms belong to the old one.
        if (body.inWorld)
            World().world.removeCollisionObject(&body.object);
        body.object.setCollisionShape(body.shape.get());
        if (body.inWorld)
            World().world.addCollisionObject(&body.object);
        body.kind = kind;
        body.built = dims;
        body.builtDirection = direction;
    }
    // Only position and rotation go to Bullet; the scale is already in the shape's dimensions, and
    // TransformPoint applies it to the centre.
    const Transform& t = c.GetTransform();
    const Vector3 p = t.TransformPoint(c.center);
    const Quaternion q = t.Rotation();
    body.object.setWorldTransform(btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z)));
    body.trigger = c.isTrigger;
    body.moving = c.HasBody();
    body.objectId = c.GetSceneObject().InstanceId();
}

// Tells the listeners on the object of `to` about `other`. If either collider is gone, nobody
// hears anything.
void Deliver(ObjectId to, ObjectId other, bool enter)
{
    Collider* self = Handle<Collider>(to).Get();
    Collider* that = Handle<Collider>(other).Get();
    if (!self || !that)
        return;
    SceneObject& go = self->GetSceneObject();
    // Gathered before the first call, since a listener may add or remove components and shift the
    // indices.
    std::vector<Handle<Component>> listeners;
    for (std::size_t i = 0; i < go.ComponentCount(); ++i)
        if (Component* c = go.GetComponentAt(i); c && dynamic_cast<TriggerListener*>(c))
            listeners.emplace_back(c);
    for (const auto& h : listeners) {
        Component* c = h.Get();
        // An earlier listener may have destroyed the other collider or this component, so both are
        // looked up before each call.
        that = Handle<Collider>(other).Get();
        if (!c || !that || !c->Enabled())
            continue;
        auto* l = dynamic_cast<TriggerListener*>(c);
        // A listener that throws is logged and the rest still hear the event.
        try {
            if (enter)
                l->OnTriggerEnter(that);
            else
                l->OnTriggerExit(that);
        } catch (const std::exception& e) {
            Log::Errorf("Exception in {} of {} on '{}': {}", enter ? "OnTriggerEnter" : "OnTriggerExit",
                        c->Type().Name(), c->Name(), e.what());
        }
    }
}

} // namespace

Collider::Collider() = default;

// Bullet and the body list hold raw pointers into m_Body, so it leaves both before it is freed.
Collider::~Collider()
{
    if (m_Body)
        Leave(*m_Body);
}

bool Collider::HasBody() const { return GetSceneObject().GetComponentInParent<KinematicBody>() != nullptr; }

void Collider::OnEnable()
{
    // Built at the first enabling and kept while disabled, so enabling again reuses an unchanged
    // shape.
    if (!m_Body) {
        m_Body = std::make_unique<detail::ColliderBody>();
        m_Body->owner = this;
        m_Body->id = InstanceId();
        m_Body->object.setUserPointer(m_Body.get());
    }
    // Must precede addCollisionObject: the broad phase needs the shape for its bounds, and the
    // filter may read objectId as soon as the object is added.
    Refresh(*m_Body);
    auto& w = World();
    w.world.addCollisionObject(&m_Body->object);
    w.bodies.push_back(m_Body.get());
    m_Body->inWorld = true;
}

void Collider::OnDisable()
{
    if (m_Body)
        Leave(*m_Body);
}

void BoxCollider::Declare(ComponentDeclaration<BoxCollider>& d)
{
    d.Field("isTrigger", &Collider::isTrigger).Field("center", &Collider::center).Field("size", &BoxCollider::size);
}

void SphereCollider::Declare(ComponentDeclaration<SphereCollider>& d)
{
    d.Field("isTrigger", &Collider::isTrigger)
        .Field("center", &Collider::center)
        .Field("radius", &SphereCollider::radius);
}

void CapsuleCollider::Declare(ComponentDeclaration<CapsuleCollider>& d)
{
    d.Field("isTrigger", &Collider::isTrigger)
        .Field("center", &Collider::center)
        .Field("radius", &CapsuleCollider::radius)
        .Field("height", &CapsuleCollider::height)
        .Field("direction", &CapsuleCollider::direction);
}

void Physics::Step()
{
    auto& w = World();
    // With no bodies but old pairs left it goes on, or the exits of the last disabled colliders
    // would be lost.
    if (w.bodies.empty() && w.pairs.empty())
        return;
    for (ColliderBody* b : w.bodies)
        Refresh(*b);
    w.world.performDiscreteCollisionDetection();

    std::set<std::pair<ObjectId, ObjectId>> now;
    const int manifolds = w.dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* m = w.dispatcher.getManifoldByIndexInternal(i);
        const auto* a = BodyOf(m->getBody0());
        const auto* b = BodyOf(m->getBody1());
        // A manifold can outlast the flags it was made under, so a pair that may no longer report
        // is dropped here.
        if (!CanReport(a, b))
            continue;
        bool touching = false;
        // Bullet also keeps contacts of shapes that are merely close: a distance of 0.01 is a gap,
        // 0 or -0.01 is an overlap.
        for (int k = 0; k < m->getNumContacts() && !touching; ++k)
            touching = m->getContactPoint(k).getDistance() <= 0.0f;
        // Smaller id first makes (7, 3) and (3, 7) the same entry.
        if (touching)
            now.emplace(std::min(a->id, b->id), std::max(a->id, b->id));
    }

    // Exits are queued before enters, each group in ascending id order.
    std::vector<std::pair<std::pair<ObjectId, ObjectId>, bool>> changes;
    for (const auto& p : w.pairs)
        if (!now.count(p))
            changes.push_back({p, false});
    for (const auto& p : now)
        if (!w.pairs.count(p))
            changes.push_back({p, true});
    // Stored before delivery, so a listener that calls OverlapCount() gets this step's number and
    // one that calls Reset() is not overruled.
    w.pairs = std::move(now);
    // Listeners may move, disable or destroy anything; each delivery looks
    // its colliders up again.
    for (const auto& [p, enter] : changes) {
        Deliver(p.first, p.second, enter);
        Deliver(p.second, p.first, enter);
    }
}

std::size_t Physics::OverlapCount() { return World().pairs.size(); }

// The bodies stay in the world: pairs still overlapping at the next Step are reported as entering
// again, and the forgotten ones get no exit.
void Physics::Reset() { World().pairs.clear(); }

} // namespace Engine

namespace Engine::detail {

// Called by the component registry before its first lookup by name.
void RegisterPhysicsComponents()
{
    ComponentRegistry::Register<BoxCollider>();
    ComponentRegistry::Register<SphereCollider>();
    ComponentRegistry::Register<CapsuleCollider>();
    ComponentRegistry::Register<KinematicBody>();
}

} // namespace Engine::detail
