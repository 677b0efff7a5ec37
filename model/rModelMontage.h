#pragma once
// Model montage resource ("mtg"): numbered appearance variants of a model.
// A montage sets the model's uniform scale and switches display parts on or
// off through part rules, each of which reads one selector byte of the
// montage.
//
// Layout (little-endian, offsets from the start of the file):
// - header (24 bytes): magic "MTG\0", u32 version 2, u32 rule count R,
//   u32 montage count M, u32 offset of the rule array, u32 offset of the
//   montage array;
// - part rule (8 bytes): u16 part number, u16 selector index (0 = rule
//   unused, 1-15 valid), u32 variant mask (bit v: shown for selector v);
// - montage (20 bytes): sixteen u8 selector values, f32 uniform scale.
//
// The image is kept as read: its offsets are 32 bits wide and are resolved
// through the accessors. The loader checks that both arrays lie inside the
// image, so applying a montage never reads outside it. Rules whose selector
// index lies above 15 or whose part number lies outside the 512-bit parts
// mask change nothing.

#include "runtime/cResource.h"

class ZtStream;
class uBaseModel;

class rModelMontage : public cResource {
    ZT_OBJECT(rModelMontage)

public:
    static constexpr u32 MAGIC = 0x47544D; // "MTG\0"
    static constexpr u32 VERSION = 2;
    static constexpr u32 HEADER_SIZE = 24;
    static constexpr u32 RULE_SIZE = 8;
    static constexpr u32 MONTAGE_SIZE = 20;
    static constexpr u32 SELECTOR_NUM = 16;

    rModelMontage();
    ~rModelMontage() override;

    const char* getExtension() override { return "mtg"; }
    // Reads a whole file (an image held before is freed first). False for a
    // stream shorter than the header or one that delivers less than its
    // size, a wrong magic or version, or an array that does not lie inside
    // the image; the resource then holds no image.
    bool load(ZtStream* stream) override;
    // Frees the image.
    virtual void unload();
    // Applies montage `number` to the model: its scale and its display
    // parts. Nothing for a number at or above the montage count or without
    // a model.
    virtual void applyMontage(uBaseModel* unit, u32 number) const;
    // Montage count M; 0 when nothing is loaded.
    virtual u32 getMontageNum() const;

    u32 getRuleNum() const;
    // The rule or montage record at index; null when out of range.
    const u8* getRule(u32 index) const;
    const u8* getMontage(u32 index) const;
    u32 getDataSize() const { return mDataSize; }

private:
    u8* mpData = nullptr;
    u32 mDataSize = 0;
};
