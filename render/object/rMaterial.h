#pragma once
// Material file resource ("mrl").
//
// One file holds the materials of one model or effect: a texture table
// (texture resources by class and path, or ramps computed at load), and the
// material records, each with its parameter table and an optional animation
// set. Loading reads the file as one image and loads the textures; building
// makes one material per record. Models and effects fetch materials by
// index, name or name hash; a lookup that finds nothing (or a record that
// did not build) gives the shader system's null material, never null.
//
// Layout (little-endian, offsets from the start of the file, 0 = none):
// header "MRL\0", version 0x21, material count, texture count, a word not
// read, texture-table offset, material-table offset; 76-byte texture
// entries; 60-byte material records (see the .cpp). Every offset, count,
// path and key array is checked against the image: a file that does not
// fit fails `load` or `build` the way a wrong file does (false, no message)
// and nothing is read past the image. The 32-bit words the format fills in
// at load stay in the image; the objects they stand for are kept in side
// arrays.

#include "runtime/cResource.h"

namespace nDraw {
class Material;
class Texture;
} // namespace nDraw

class rMaterial : public cResource {
    ZT_OBJECT(rMaterial)

public:
    static constexpr u32 MAGIC = 0x004C524D;
    static constexpr u32 VERSION = 0x21;
    static constexpr u32 HEADER_SIZE = 28;
    static constexpr u32 TEXTURE_SIZE = 76;
    static constexpr u32 RECORD_SIZE = 60;
    static constexpr u32 PARAM_SIZE = 12;
    static constexpr u32 RAMP_FLOATS = 512;

    rMaterial();
    ~rMaterial() override;

    const char* getExtension() override { return "mrl"; }
    // Reads the image, checks the header and the tables, loads the texture
    // resources and computes the ramps.
    bool load(ZtStream* stream) override;
    // The resource manager's step after load: build().
    bool finishLoad() override { return build(); }
    // Makes the materials, record by record; false at the first record that
    // fails (those built before stay).
    bool build();
    void unload();
    void clear() override { unload(); }

    // The material of a record; the null material past the list or for a
    // record that did not build.
    virtual nDraw::Material* getMaterial(u32 index);
    virtual nDraw::Material* findMaterial(const char* name);
    virtual nDraw::Material* findMaterialByHash(u32 hash);
    virtual u32 getMaterialNum();
    virtual u32 getTextureNum();

    // The texture resource of the table whose device texture `texture` is.
    cResource* findTextureResource(const nDraw::Texture* texture) const;
    // The loaded resource and generated texture of texture entry `index`.
    cResource* getTextureResource(u32 index) const;
    nDraw::Texture* getGeneratedTexture(u32 index) const;

    // The ramp of a 76-byte texture entry into `out` (512 floats, zeros
    // where the ramp puts nothing). False when the entry's width is below 2
    // or its width x height above 512 texels.
    static bool computeRamp(const u8* entry, f32 out[RAMP_FLOATS]);
    // The device texture a texture resource holds (its "mpTexture"
    // property), or null.
    static nDraw::Texture* deviceTextureOf(cResource* resource);

    u8* mpFile = nullptr;
    nDraw::Material** mpMaterialList = nullptr;

private:
    bool buildRecord(u32 index);
    u32 word(u32 offset) const;
    nDraw::Texture* entryTexture(u32 number) const;

    u32 mFileSize = 0;
    u32 mMaterialNum = 0;
    u32 mTextureNum = 0;
    u32 mTextureTable = 0;
    u32 mMaterialTable = 0;
    // Per texture entry: the resource, its device texture, the ramp texture.
    cResource** mpTextureResource = nullptr;
    nDraw::Texture** mpDeviceTexture = nullptr;
    nDraw::Texture** mpGenerated = nullptr;
};
