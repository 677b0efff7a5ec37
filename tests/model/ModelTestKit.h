#pragma once
// Model resources built from writer specs, for the model unit tests.

#include "framework/ZtStream.h"
#include "model/rModel.h"
#include "tests/model/ModWriter.h"

#include <gtest/gtest.h>

namespace modtest {

// A loaded model with one reference (the caller releases it), or null.
inline rModel* makeModel(const Model& desc, const char* path = "model\\test") {
    ModWriter w;
    w.write(desc);
    auto* r = static_cast<rModel*>(rModel::DTI.newInstance());
    r->setPath(path);
    ZtMemoryStream stream(w.bytes.data(), u32(w.bytes.size()), ZtMemoryStream::MODE_READ);
    if (!r->load(&stream) || !r->finishLoad()) {
        r->release();
        return nullptr;
    }
    return r;
}

// Holds a model for a test's lifetime.
struct ModelRef {
    explicit ModelRef(const Model& desc, const char* path = "model\\test") : model(makeModel(desc, path)) {}
    ~ModelRef() {
        if (model != nullptr) model->release();
    }
    ModelRef(const ModelRef&) = delete;
    ModelRef& operator=(const ModelRef&) = delete;
    rModel* get() const { return model; }
    rModel* model;
};

} // namespace modtest
