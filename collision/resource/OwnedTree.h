#pragma once
// Shape check of documents read by the collision resource loaders.

class ZtObject;

namespace nCollisionResource {

// True when the objects a document reached from `root` form a tree: no
// object is held by two owning links and none holds the root. Links stored
// by reference own nothing and are not followed.
bool isOwnedTree(ZtObject* root);

} // namespace nCollisionResource
