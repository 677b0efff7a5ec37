#pragma once
// The chain unit: a joint chain of a target model (hair, cloth strips,
// straps) moved by springs, gravity and damping after the model is posed.
//
// It embeds one chain job ("mChainJob", behaviour 1), the buffer-driven
// form of its step: a caller that fills the job's buffers with copies of
// the unit's data can run the step on a job thread. The unit's own
// per-frame step is not built here; it does not run the job.
//
// Its collision triangles are gathered through the model layer's ground
// query (the collision system registers it) with a box around its nodes.

#include "model/chain/ChainRecords.h"
#include "model/chain/cChainJob.h"
#include "model/uJointAnimator.h"
#include "model/uModelGroundRecord.h"

namespace nCollisionRecord {
class Param;
}

class uChain : public uJointAnimator {
    ZT_OBJECT(uChain)

public:
    uChain();
    ~uChain() override = default;

    void registerProperties(ZtPropertyList* list) override;

    // Gathers the collision triangles near the nodes: the axis-aligned box
    // around every position grown by its radius (`count` of each) under
    // the filter, into mCollisionCache; the number gathered.
    u32 gatherCollisionTriangles(const ZtVector4* positions, const f32* radii, u32 count,
                                 const nCollisionRecord::Param* filter);

    cChainJob mChainJob;
    nChain::Param mCP;
    uModelGroundRecord mCollisionCache;
};
