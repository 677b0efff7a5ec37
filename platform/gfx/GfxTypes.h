#pragma once
// Types and numbers of the graphics device layer.
//
// The numbers are interface facts: formats, states, usages, flags and result
// codes keep the values of the device interface the engine was written
// against, because they appear in data files and in the engine's own tables.
// The names are ours.

#include <cstddef>
#include <cstdint>

#include "platform/PlatWindow.h"

namespace plat::gfx {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using s32 = std::int32_t;
using s64 = std::int64_t;
using f32 = float;
using f64 = double;

// --- results -------------------------------------------------------------------

// A call's result: negative values are failures, 0 and positive values success.
using Result = s32;

constexpr Result RES_OK = 0;
constexpr Result RES_FALSE = 1;                              // success, "not yet" / "no"
constexpr Result OK_NOAUTOGEN = Result(0x0876086Fu);         // success, mipmaps are not generated
constexpr Result ERR_WRONGTEXTUREFORMAT = Result(0x88760818u);
constexpr Result ERR_UNSUPPORTEDCOLOROPERATION = Result(0x88760819u);
constexpr Result ERR_UNSUPPORTEDCOLORARG = Result(0x8876081Au);
constexpr Result ERR_UNSUPPORTEDALPHAOPERATION = Result(0x8876081Bu);
constexpr Result ERR_UNSUPPORTEDALPHAARG = Result(0x8876081Cu);
constexpr Result ERR_TOOMANYOPERATIONS = Result(0x8876081Du);
constexpr Result ERR_CONFLICTINGTEXTUREFILTER = Result(0x8876081Eu);
constexpr Result ERR_UNSUPPORTEDFACTORVALUE = Result(0x8876081Fu);
constexpr Result ERR_CONFLICTINGRENDERSTATE = Result(0x88760821u);
constexpr Result ERR_UNSUPPORTEDTEXTUREFILTER = Result(0x88760822u);
constexpr Result ERR_CONFLICTINGTEXTUREPALETTE = Result(0x88760826u);
constexpr Result ERR_DRIVERINTERNALERROR = Result(0x88760827u);
constexpr Result ERR_NOTFOUND = Result(0x88760866u);
constexpr Result ERR_MOREDATA = Result(0x88760867u);
constexpr Result ERR_DEVICELOST = Result(0x88760868u);
constexpr Result ERR_DEVICENOTRESET = Result(0x88760869u);
constexpr Result ERR_NOTAVAILABLE = Result(0x8876086Au);
constexpr Result ERR_OUTOFVIDEOMEMORY = Result(0x8876017Cu);
constexpr Result ERR_INVALIDDEVICE = Result(0x8876086Bu);
constexpr Result ERR_INVALIDCALL = Result(0x8876086Cu);
constexpr Result ERR_DRIVERINVALIDCALL = Result(0x8876086Du);
constexpr Result ERR_WASSTILLDRAWING = Result(0x8876021Cu);
constexpr Result ERR_OUTOFMEMORY = Result(0x8007000Eu);
constexpr Result ERR_INVALIDARG = Result(0x80070057u);
constexpr Result ERR_NOTIMPL = Result(0x80004001u);
constexpr Result ERR_NOINTERFACE = Result(0x80004002u);
constexpr Result ERR_FAIL = Result(0x80004005u);

inline bool succeeded(Result r) { return r >= 0; }
inline bool failed(Result r) { return r < 0; }

// The interface version the engine asks for at creation.
constexpr u32 kSdkVersion = 32;
constexpr u32 kDefaultAdapter = 0;

// --- formats -------------------------------------------------------------------

constexpr u32 makeFourCC(char a, char b, char c, char d) {
    return u32(u8(a)) | (u32(u8(b)) << 8) | (u32(u8(c)) << 16) | (u32(u8(d)) << 24);
}

enum Format : u32 {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24,
    FMT_A1R5G5B5 = 25,
    FMT_A4R4G4B4 = 26,
    FMT_R3G3B2 = 27,
    FMT_A8 = 28,
    FMT_A8R3G3B2 = 29,
    FMT_X4R4G4B4 = 30,
    FMT_A2B10G10R10 = 31,
    FMT_A8B8G8R8 = 32,
    FMT_X8B8G8R8 = 33,
    FMT_G16R16 = 34,
    FMT_A2R10G10B10 = 35,
    FMT_A16B16G16R16 = 36,
    FMT_A8P8 = 40,
    FMT_P8 = 41,
    FMT_L8 = 50,
    FMT_A8L8 = 51,
    FMT_A4L4 = 52,
    FMT_V8U8 = 60,
    FMT_L6V5U5 = 61,
    FMT_X8L8V8U8 = 62,
    FMT_Q8W8V8U8 = 63,
    FMT_V16U16 = 64,
    FMT_A2W10V10U10 = 67,
    FMT_D16_LOCKABLE = 70,
    FMT_D32 = 71,
    FMT_D15S1 = 73,
    FMT_D24S8 = 75,
    FMT_D24X8 = 77,
    FMT_D24X4S4 = 79,
    FMT_D16 = 80,
    FMT_L16 = 81,
    FMT_D32F_LOCKABLE = 82,
    FMT_D24FS8 = 83,
    FMT_VERTEXDATA = 100,
    FMT_INDEX16 = 101,
    FMT_INDEX32 = 102,
    FMT_Q16W16V16U16 = 110,
    FMT_R16F = 111,
    FMT_G16R16F = 112,
    FMT_A16B16G16R16F = 113,
    FMT_R32F = 114,
    FMT_G32R32F = 115,
    FMT_A32B32G32R32F = 116,
    FMT_CXV8U8 = 117,
    FMT_DXT1 = makeFourCC('D', 'X', 'T', '1'),
    FMT_DXT2 = makeFourCC('D', 'X', 'T', '2'),
    FMT_DXT3 = makeFourCC('D', 'X', 'T', '3'),
    FMT_DXT4 = makeFourCC('D', 'X', 'T', '4'),
    FMT_DXT5 = makeFourCC('D', 'X', 'T', '5'),
    FMT_UYVY = makeFourCC('U', 'Y', 'V', 'Y'),
    FMT_YUY2 = makeFourCC('Y', 'U', 'Y', '2'),
    FMT_R2VB = makeFourCC('R', '2', 'V', 'B'), // render into a vertex buffer (vendor surface format)
};

// --- resources -----------------------------------------------------------------

enum Pool : u32 {
    POOL_DEFAULT = 0,
    POOL_MANAGED = 1,
    POOL_SYSTEMMEM = 2,
    POOL_SCRATCH = 3,
};
constexpr u32 kPoolCount = 4;

enum Usage : u32 {
    USAGE_RENDERTARGET = 0x00000001,
    USAGE_DEPTHSTENCIL = 0x00000002,
    USAGE_WRITEONLY = 0x00000008,
    USAGE_SOFTWAREPROCESSING = 0x00000010,
    USAGE_DONOTCLIP = 0x00000020,
    USAGE_POINTS = 0x00000040,
    USAGE_RTPATCHES = 0x00000080,
    USAGE_NPATCHES = 0x00000100,
    USAGE_DYNAMIC = 0x00000200,
    USAGE_AUTOGENMIPMAP = 0x00000400,
    USAGE_DMAP = 0x00004000,
    // Format-check queries.
    USAGE_QUERY_LEGACYBUMPMAP = 0x00008000,
    USAGE_QUERY_SRGBREAD = 0x00010000,
    USAGE_QUERY_FILTER = 0x00020000,
    USAGE_QUERY_SRGBWRITE = 0x00040000,
    USAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x00080000,
    USAGE_QUERY_VERTEXTEXTURE = 0x00100000,
    USAGE_QUERY_WRAPANDMIP = 0x00200000,
};

enum ResourceType : u32 {
    RTYPE_SURFACE = 1,
    RTYPE_VOLUME = 2,
    RTYPE_TEXTURE = 3,
    RTYPE_VOLUMETEXTURE = 4,
    RTYPE_CUBETEXTURE = 5,
    RTYPE_VERTEXBUFFER = 6,
    RTYPE_INDEXBUFFER = 7,
};

enum CubeFace : u32 {
    CUBEFACE_POSITIVE_X = 0,
    CUBEFACE_NEGATIVE_X = 1,
    CUBEFACE_POSITIVE_Y = 2,
    CUBEFACE_NEGATIVE_Y = 3,
    CUBEFACE_POSITIVE_Z = 4,
    CUBEFACE_NEGATIVE_Z = 5,
};

enum LockFlag : u32 {
    LOCK_READONLY = 0x00000010,
    LOCK_NOSYSLOCK = 0x00000800,
    LOCK_NOOVERWRITE = 0x00001000,
    LOCK_DISCARD = 0x00002000,
    LOCK_DONOTWAIT = 0x00004000,
    LOCK_NO_DIRTY_UPDATE = 0x00008000,
};

enum MultisampleType : u32 {
    MULTISAMPLE_NONE = 0,
    MULTISAMPLE_NONMASKABLE = 1,
    MULTISAMPLE_2_SAMPLES = 2,
    MULTISAMPLE_4_SAMPLES = 4,
    MULTISAMPLE_8_SAMPLES = 8,
    MULTISAMPLE_16_SAMPLES = 16,
};

enum TextureFilter : u32 {
    TEXF_NONE = 0,
    TEXF_POINT = 1,
    TEXF_LINEAR = 2,
    TEXF_ANISOTROPIC = 3,
};

// --- presentation and creation ---------------------------------------------------

enum DeviceType : u32 {
    DEVTYPE_HAL = 1,
    DEVTYPE_REF = 2,
    DEVTYPE_SW = 3,
    DEVTYPE_NULLREF = 4,
};

enum CreateFlag : u32 {
    CREATE_FPU_PRESERVE = 0x00000002,
    CREATE_MULTITHREADED = 0x00000004,
    CREATE_PUREDEVICE = 0x00000010,
    CREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020,
    CREATE_HARDWARE_VERTEXPROCESSING = 0x00000040,
    CREATE_MIXED_VERTEXPROCESSING = 0x00000080,
};

enum SwapEffect : u32 {
    SWAPEFFECT_DISCARD = 1,
    SWAPEFFECT_FLIP = 2,
    SWAPEFFECT_COPY = 3,
};

enum PresentInterval : u32 {
    PRESENT_INTERVAL_DEFAULT = 0,
    PRESENT_INTERVAL_ONE = 1,
    PRESENT_INTERVAL_TWO = 2,
    PRESENT_INTERVAL_THREE = 4,
    PRESENT_INTERVAL_FOUR = 8,
    PRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
};

enum PresentFlag : u32 {
    PRESENTFLAG_LOCKABLE_BACKBUFFER = 0x00000001,
};

enum BackBufferType : u32 {
    BACKBUFFER_TYPE_MONO = 0,
    BACKBUFFER_TYPE_LEFT = 1,
    BACKBUFFER_TYPE_RIGHT = 2,
};

// --- drawing -------------------------------------------------------------------

enum PrimitiveType : u32 {
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};

enum ClearFlag : u32 {
    CLEAR_TARGET = 0x00000001,
    CLEAR_ZBUFFER = 0x00000002,
    CLEAR_STENCIL = 0x00000004,
};

// Stream frequency settings (the low bits hold the count or divider).
enum StreamSource : u32 {
    STREAMSOURCE_INDEXEDDATA = 1u << 30,
    STREAMSOURCE_INSTANCEDATA = 2u << 30,
};

// Texture and sampler stages: pixel stages 0-15, the displacement-map stage
// and four vertex stages after it.
constexpr u32 kPixelSamplerCount = 16;
constexpr u32 DMAPSAMPLER = 256;
constexpr u32 VERTEXTEXTURESAMPLER0 = 257;
constexpr u32 kVertexSamplerCount = 4;
constexpr u32 kStreamCount = 16;
constexpr u32 kMaxRenderTargets = 4;

// Shader constant files per stage.
constexpr u32 kVertexFloatConstants = 256;
constexpr u32 kPixelFloatConstants = 224;
constexpr u32 kIntConstants = 16;
constexpr u32 kBoolConstants = 16;

enum RenderState : u32 {
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_LASTPIXEL = 16,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_DITHERENABLE = 26,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    RS_FOGSTART = 36,
    RS_FOGEND = 37,
    RS_FOGDENSITY = 38,
    RS_RANGEFOGENABLE = 48,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_TEXTUREFACTOR = 60,
    RS_WRAP0 = 128,
    RS_WRAP1 = 129,
    RS_WRAP2 = 130,
    RS_WRAP3 = 131,
    RS_WRAP4 = 132,
    RS_WRAP5 = 133,
    RS_WRAP6 = 134,
    RS_WRAP7 = 135,
    RS_CLIPPING = 136,
    RS_LIGHTING = 137,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_COLORVERTEX = 141,
    RS_LOCALVIEWER = 142,
    RS_NORMALIZENORMALS = 143,
    RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146,
    RS_AMBIENTMATERIALSOURCE = 147,
    RS_EMISSIVEMATERIALSOURCE = 148,
    RS_VERTEXBLEND = 151,
    RS_CLIPPLANEENABLE = 152,
    RS_POINTSIZE = 154,
    RS_POINTSIZE_MIN = 155,
    RS_POINTSPRITEENABLE = 156,
    RS_POINTSCALEENABLE = 157,
    RS_POINTSCALE_A = 158,
    RS_POINTSCALE_B = 159,
    RS_POINTSCALE_C = 160,
    RS_MULTISAMPLEANTIALIAS = 161,
    RS_MULTISAMPLEMASK = 162,
    RS_PATCHEDGESTYLE = 163,
    RS_DEBUGMONITORTOKEN = 165,
    RS_POINTSIZE_MAX = 166,
    RS_INDEXEDVERTEXBLENDENABLE = 167,
    RS_COLORWRITEENABLE = 168,
    RS_TWEENFACTOR = 170,
    RS_BLENDOP = 171,
    RS_POSITIONDEGREE = 172,
    RS_NORMALDEGREE = 173,
    RS_SCISSORTESTENABLE = 174,
    RS_SLOPESCALEDEPTHBIAS = 175,
    RS_ANTIALIASEDLINEENABLE = 176,
    RS_MINTESSELLATIONLEVEL = 178,
    RS_MAXTESSELLATIONLEVEL = 179,
    RS_ADAPTIVETESS_X = 180,
    RS_ADAPTIVETESS_Y = 181,
    RS_ADAPTIVETESS_Z = 182,
    RS_ADAPTIVETESS_W = 183,
    RS_ENABLEADAPTIVETESSELLATION = 184,
    RS_TWOSIDEDSTENCILMODE = 185,
    RS_CCW_STENCILFAIL = 186,
    RS_CCW_STENCILZFAIL = 187,
    RS_CCW_STENCILPASS = 188,
    RS_CCW_STENCILFUNC = 189,
    RS_COLORWRITEENABLE1 = 190,
    RS_COLORWRITEENABLE2 = 191,
    RS_COLORWRITEENABLE3 = 192,
    RS_BLENDFACTOR = 193,
    RS_SRGBWRITEENABLE = 194,
    RS_DEPTHBIAS = 195,
    RS_WRAP8 = 198,
    RS_WRAP9 = 199,
    RS_WRAP10 = 200,
    RS_WRAP11 = 201,
    RS_WRAP12 = 202,
    RS_WRAP13 = 203,
    RS_WRAP14 = 204,
    RS_WRAP15 = 205,
    RS_SEPARATEALPHABLENDENABLE = 206,
    RS_SRCBLENDALPHA = 207,
    RS_DESTBLENDALPHA = 208,
    RS_BLENDOPALPHA = 209,
};
// Render states are numbered below this bound.
constexpr u32 kRenderStateBound = 210;

// Values the render-state defaults use.
enum CullMode : u32 { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum FillMode : u32 { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum CompareFunc : u32 {
    CMP_NEVER = 1,
    CMP_LESS = 2,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_GREATER = 5,
    CMP_NOTEQUAL = 6,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8,
};
enum Blend : u32 { BLEND_ZERO = 1, BLEND_ONE = 2 };
enum BlendOp : u32 { BLENDOP_ADD = 1 };
enum StencilOp : u32 { STENCILOP_KEEP = 1 };
enum ZBufferType : u32 { ZB_FALSE = 0, ZB_TRUE = 1 };

enum SamplerState : u32 {
    SAMP_ADDRESSU = 1,
    SAMP_ADDRESSV = 2,
    SAMP_ADDRESSW = 3,
    SAMP_BORDERCOLOR = 4,
    SAMP_MAGFILTER = 5,
    SAMP_MINFILTER = 6,
    SAMP_MIPFILTER = 7,
    SAMP_MIPMAPLODBIAS = 8,
    SAMP_MAXMIPLEVEL = 9,
    SAMP_MAXANISOTROPY = 10,
    SAMP_SRGBTEXTURE = 11,
    SAMP_ELEMENTINDEX = 12,
    SAMP_DMAPOFFSET = 13,
};
constexpr u32 kSamplerStateBound = 14;
enum TextureAddress : u32 { TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3, TADDRESS_BORDER = 4 };

// --- vertex declarations -----------------------------------------------------------

enum DeclType : u8 {
    DECLTYPE_FLOAT1 = 0,
    DECLTYPE_FLOAT2 = 1,
    DECLTYPE_FLOAT3 = 2,
    DECLTYPE_FLOAT4 = 3,
    DECLTYPE_COLOR32 = 4, // four bytes, 0xAARRGGBB
    DECLTYPE_UBYTE4 = 5,
    DECLTYPE_SHORT2 = 6,
    DECLTYPE_SHORT4 = 7,
    DECLTYPE_UBYTE4N = 8,
    DECLTYPE_SHORT2N = 9,
    DECLTYPE_SHORT4N = 10,
    DECLTYPE_USHORT2N = 11,
    DECLTYPE_USHORT4N = 12,
    DECLTYPE_UDEC3 = 13,
    DECLTYPE_DEC3N = 14,
    DECLTYPE_FLOAT16_2 = 15,
    DECLTYPE_FLOAT16_4 = 16,
    DECLTYPE_UNUSED = 17,
};

enum DeclMethod : u8 {
    DECLMETHOD_DEFAULT = 0,
    DECLMETHOD_PARTIALU = 1,
    DECLMETHOD_PARTIALV = 2,
    DECLMETHOD_CROSSUV = 3,
    DECLMETHOD_UV = 4,
    DECLMETHOD_LOOKUP = 5,
    DECLMETHOD_LOOKUPPRESAMPLED = 6,
};

enum DeclUsage : u8 {
    DECLUSAGE_POSITION = 0,
    DECLUSAGE_BLENDWEIGHT = 1,
    DECLUSAGE_BLENDINDICES = 2,
    DECLUSAGE_NORMAL = 3,
    DECLUSAGE_PSIZE = 4,
    DECLUSAGE_TEXCOORD = 5,
    DECLUSAGE_TANGENT = 6,
    DECLUSAGE_BINORMAL = 7,
    DECLUSAGE_TESSFACTOR = 8,
    DECLUSAGE_POSITIONT = 9,
    DECLUSAGE_COLOR = 10,
    DECLUSAGE_FOG = 11,
    DECLUSAGE_DEPTH = 12,
    DECLUSAGE_SAMPLE = 13,
};

// One element of a vertex declaration; a list ends with kDeclEnd.
struct VertexElement {
    u16 stream;
    u16 offset;
    u8 type;
    u8 method;
    u8 usage;
    u8 usageIndex;
    bool operator==(const VertexElement&) const = default;
};
constexpr VertexElement kDeclEnd = {0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0};
// Longest element list the layer reads looking for the end element.
constexpr u32 kMaxDeclElements = 64;

// --- queries -------------------------------------------------------------------

enum QueryType : u32 {
    QUERYTYPE_VCACHE = 4,
    QUERYTYPE_RESOURCEMANAGER = 5,
    QUERYTYPE_VERTEXSTATS = 6,
    QUERYTYPE_EVENT = 8,
    QUERYTYPE_OCCLUSION = 9,
    QUERYTYPE_TIMESTAMP = 10,
    QUERYTYPE_TIMESTAMPDISJOINT = 11,
    QUERYTYPE_TIMESTAMPFREQ = 12,
};

enum IssueFlag : u32 {
    ISSUE_END = 1u << 0,
    ISSUE_BEGIN = 1u << 1,
};

enum GetDataFlag : u32 {
    GETDATA_FLUSH = 1u << 0,
};

// --- capabilities ------------------------------------------------------------------

constexpr u32 vertexShaderVersion(u32 major, u32 minor) { return 0xFFFE0000u | (major << 8) | minor; }
constexpr u32 pixelShaderVersion(u32 major, u32 minor) { return 0xFFFF0000u | (major << 8) | minor; }

enum DevCaps : u32 {
    DEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000,
    DEVCAPS_PUREDEVICE = 0x00100000,
};

enum TextureCaps : u32 {
    PTEXTURECAPS_PERSPECTIVE = 0x00000001,
    PTEXTURECAPS_POW2 = 0x00000002,
    PTEXTURECAPS_ALPHA = 0x00000004,
    PTEXTURECAPS_NONPOW2CONDITIONAL = 0x00000100,
    PTEXTURECAPS_MIPMAP = 0x00004000,
    PTEXTURECAPS_CUBEMAP = 0x00000800,
    PTEXTURECAPS_VOLUMEMAP = 0x00002000,
};

struct Caps {
    DeviceType deviceType = DEVTYPE_HAL;
    u32 adapterOrdinal = 0;
    u32 devCaps = 0;
    u32 textureCaps = 0;
    u32 maxTextureWidth = 0;
    u32 maxTextureHeight = 0;
    u32 maxVolumeExtent = 0;
    u32 maxSimultaneousTextures = 0;
    u32 maxStreams = 0;
    u32 maxStreamStride = 0;
    u32 vertexShaderVersion = 0;
    u32 maxVertexShaderConst = 0;
    u32 pixelShaderVersion = 0;
    u32 numSimultaneousRTs = 0;
    u32 presentationIntervals = 0;
};

struct AdapterIdentifier {
    char driver[512] = {};
    char description[512] = {};
    char deviceName[32] = {};
    u64 driverVersion = 0;
    u32 vendorId = 0;
    u32 deviceId = 0;
    u32 subSysId = 0;
    u32 revision = 0;
    u32 whqlLevel = 0;
};

struct DisplayMode {
    u32 width = 0;
    u32 height = 0;
    u32 refreshRate = 0;
    Format format = FMT_UNKNOWN;
};

struct PresentParameters {
    u32 backBufferWidth = 0;
    u32 backBufferHeight = 0;
    Format backBufferFormat = FMT_UNKNOWN;
    u32 backBufferCount = 0;
    MultisampleType multiSampleType = MULTISAMPLE_NONE;
    u32 multiSampleQuality = 0;
    SwapEffect swapEffect = SWAPEFFECT_DISCARD;
    WindowHandle deviceWindow = kNoWindow;
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    Format autoDepthStencilFormat = FMT_UNKNOWN;
    u32 flags = 0;
    u32 fullScreenRefreshRate = 0;
    u32 presentationInterval = PRESENT_INTERVAL_DEFAULT;
};

// --- geometry of calls ------------------------------------------------------------------

// Rectangles are plat::Rect (left, top, right, bottom; right and bottom exclusive).

struct Box {
    u32 left = 0, top = 0, right = 0, bottom = 0, front = 0, back = 0;
};

struct Viewport {
    u32 x = 0;
    u32 y = 0;
    u32 width = 0;
    u32 height = 0;
    f32 minZ = 0.0f;
    f32 maxZ = 1.0f;
    bool operator==(const Viewport&) const = default;
};

struct LockedRect {
    s32 pitch = 0;
    void* bits = nullptr;
};

struct LockedBox {
    s32 rowPitch = 0;
    s32 slicePitch = 0;
    void* bits = nullptr;
};

struct SurfaceDesc {
    Format format = FMT_UNKNOWN;
    ResourceType type = RTYPE_SURFACE;
    u32 usage = 0;
    Pool pool = POOL_DEFAULT;
    MultisampleType multiSampleType = MULTISAMPLE_NONE;
    u32 multiSampleQuality = 0;
    u32 width = 0;
    u32 height = 0;
};

struct VolumeDesc {
    Format format = FMT_UNKNOWN;
    ResourceType type = RTYPE_VOLUME;
    u32 usage = 0;
    Pool pool = POOL_DEFAULT;
    u32 width = 0;
    u32 height = 0;
    u32 depth = 0;
};

struct BufferDesc {
    Format format = FMT_UNKNOWN; // FMT_VERTEXDATA or an index format
    ResourceType type = RTYPE_VERTEXBUFFER;
    u32 usage = 0;
    Pool pool = POOL_DEFAULT;
    u32 size = 0;
};

// Gamma ramp: 256 16-bit entries per channel.
struct GammaRamp {
    u16 red[256];
    u16 green[256];
    u16 blue[256];
};

} // namespace plat::gfx
