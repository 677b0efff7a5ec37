// The closed-form solvers of the procedural joint types.
#include "model/ModelMath.h"
#include "model/uModel.h"

#include <cmath>

using namespace zmodel;

void uModel::calcProcJoint3(const f32*, u8, f32, f32) {}
void uModel::calcProcJoint5(const f32*, u8, f32, bool, bool) {}
void uModel::calcProcJoint7(const f32*, u8, f32, f32, bool) {}
void uModel::calcProcJoint11(const f32*, u8, f32, f32) {}
void uModel::calcProcJoint13(const f32*, u8, f32, f32) {}
void uModel::calcProcJoint15(const f32*, u8, f32, bool) {}
void uModel::calcProcJoint17(const f32*, u8, f32, bool, bool) {}
void uModel::calcProcJoint42(const f32*, u8, f32) {}
