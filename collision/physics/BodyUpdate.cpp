// First stage of a step: velocities, world inertia, world shapes and bounds
// of every active body.

#include "collision/physics/System.h"

#include <cstring>

namespace nPhysics {

void System::updateBodies() {
    const u32 n = mActiveCount;
    // One bounds record per body and per static world body, rounded up to
    // whole groups of four (phantoms will follow the bodies).
    const u32 records = (mMaxBodies + mMaterialCount + 3) & ~3u;
    mpBounds = static_cast<BoundsRecord*>(mStack.push(records * sizeof(BoundsRecord), 128));
    std::memset(mpBounds, 0, records * sizeof(BoundsRecord));
    u32 size;
    const u32 parts = divideWork(n, 32, &size);
    for (u32 p = 0; p < parts; ++p) {
        mTasks[p].first = p * size;
        mTasks[p].count = (p + 1) * size <= n ? size : n - p * size;
    }
    runParallel(&System::updateBodyRange, parts);
}

void System::updateBodyRange(System& w, u32 part) {
    const Task& task = w.mTasks[part];
    const u32* active = w.mBodyPool.getDense();
    for (u32 k = task.first; k < task.first + task.count; ++k) {
        const u32 i = active[k];
        RigidBodyState& s = w.mBodyState[i];
        RigidBodyDynamics& d = w.mBodyDynamics[i];
        RigidBodyFlags& f = w.mBodyFlags[i];
        ShapeSet& ws = w.mBodyWorldShapes[i];

        std::memset(static_cast<void*>(&ws), 0, sizeof(ShapeSet));
        w.mBodyPrevState[i * 2] = s.frame();
        f.current &= ~BODY_OUTSIDE;
        s.solver = {d.restitution + 1.f, d.staticFriction, d.kineticFriction, d.inverseMass};

        const ZtMatrix rot = quatRows(s.orientation);
        rotateRows3(s.invInertia, d.invInertia, rot);
        if (!(f.current & BODY_NOT_MOVED)) {
            if (!(f.current & BODY_NO_GRAVITY)) s.linearVelocity = add3(s.linearVelocity, w.mGravityStep);
            // Packed forces are F x step; one more step factor makes them a
            // change of the per-step velocity.
            const Vec4 force = w.mBodyForces[i].takeForces();
            s.linearVelocity = add3(s.linearVelocity, scale3(force, d.inverseMass * w.mStepLength));
            const Vec4 torque = w.mBodyForces[i].takeTorques();
            s.angularVelocity = add3(s.angularVelocity, scale3(mulRows3(s.invInertia, torque), w.mStepLength));
            w.mBodyPrevState[i * 2 + 1] = s.frame();
        }
        ZtMatrix pose = rot;
        pose.setRow(3, {s.position.x, s.position.y, s.position.z, 1.f});
        w.mBodyShapes[i].transform(&ws, pose);
        ws.flags = f.current;
        ws.displacement = (f.current & BODY_NOT_MOVED) ? Vec4{} : s.linearVelocity;

        Vec4 hi = ws.boundsMax, lo = ws.boundsMin;
        if (f.current & BODY_SWEPT) {
            const Vec4& dsp = ws.displacement;
            for (u32 a = 0; a < 3; ++a) {
                const f32 da = lane(dsp, a);
                lane(lo, a) -= da > 0.f ? da : 0.f;
                lane(hi, a) += da < 0.f ? -da : 0.f;
            }
        }
        BoundsRecord& b = w.mpBounds[k];
        for (u32 a = 0; a < 3; ++a) {
            b.max[a] = lane(hi, a) + w.mBoundsMargin;
            b.min[a] = lane(lo, a) - w.mBoundsMargin;
        }
        b.index = i;
        b.flags = f.current;
    }
}

} // namespace nPhysics
