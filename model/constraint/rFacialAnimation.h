#pragma once
// Facial animation resource ("fca"): one curve track per animated facial
// value, each a list of curve keys and a default value. The facial unit
// advances a key cursor per track every frame and evaluates the tracks.
//
// Files are untrusted: the track and key counts are checked against the
// bytes the stream holds before anything is allocated. Two keys on the
// same frame give the first key's value, and a track without keys gives
// its default value.

#include "framework/ZtFCurve.h"
#include "runtime/cResource.h"

#include <vector>

class rFacialAnimation : public cResource {
    ZT_OBJECT(rFacialAnimation)

public:
    static constexpr u32 MAGIC = 0x00414346u;
    static constexpr u32 VERSION = 2010052300u;
    static constexpr u32 HEADER_SIZE = 60;
    static constexpr u32 KEY_SIZE = 36;
    static constexpr u32 ATTR = 18;

    using Key = ZtFCurve::KeyFields;

    struct Track {
        u32 mKeyNum = 0;
        f32 mDefaultValue = 0.f;
        std::vector<Key> mKeys;
    };

    rFacialAnimation();

    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override;
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;

    u8 getHeaderFlag() const;
    u32 getTrackNum() const { return u32(mTracks.size()); }
    const Track* getTrack(u32 track) const { return track < mTracks.size() ? &mTracks[track] : nullptr; }
    // Key `index` of the track; null past its keys.
    const Key* getKey(u32 track, s32 index) const;
    // From key `start` on: the index just before the first key whose frame
    // is past `time`, never below 0; the last index when none is.
    s32 findKey(u32 track, f32 time, s32 start) const;
    // The track's value at `time` on the segment from key `index`; past the
    // last segment the last key's value.
    f32 evaluate(u32 track, f32 time, s32 index) const;

    u32 mHeader[HEADER_SIZE / 4] = {};

private:
    void reset();
    std::vector<Track> mTracks;
};
