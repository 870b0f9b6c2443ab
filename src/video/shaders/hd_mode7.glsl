// One pixel of a mode 7 field, as the PPU would draw it if it could sample between its own pixels.
// The plane is sampled finely; sprites, windows and the overlay keep their native pixels.

uniform usampler2D native_plane;
uniform usampler2D object_plane;  // The sprite's z-entry, its colour, window bits, native only.
uniform usampler2D palette_plane;
uniform usampler2DArray picture;  // VRAM, as 256 x 128 words.
uniform usampler2DArray tilemaps;
uniform usampler2D overlay_plane;
uniform isampler2D coordinate_plane;
uniform int brightness_truncate = 0;
out vec4 result;

const int kNativeLine = 1, kAffineLine = 3, kMode7Line = 4;
// Window bits.
const int kBg1Main = 1, kBg1Sub = 2, kObjMain = 4, kObjSub = 8, kInColourWindow = 16;
const int kBg2Main = 32, kBg2Sub = 64;
const int kAnyPlane = kBg1Main | kBg1Sub | kBg2Main | kBg2Sub;
// A z-entry is depth << 12 | layer << 8 | colour index; the larger is in front.
const int kBackdrop = 0x0500, kBg1 = 0x5000, kBg2Low = 0x1100, kBg2High = 0x9100;
const int kLayerBg1 = 0, kLayerObj = 4, kLayerObjNoMath = 6;
// M7SEL, the line's options, CGWSEL and CGADSUB.
const int kNoRepeat = 0x80, kFillWithTile0 = 0x40;
const int kDirectColour = 1, kExtBg = 2;
const int kAddSubScreen = 2;
const int kSubtract = 0x80, kHalve = 0x40;

bool Has(int bits, int mask) { return (bits & mask) != 0; }

ivec2 FloorDivide(ivec2 a, int b) {
  ivec2 negative = a >> 31;
  return ((a ^ negative) / b) ^ negative;
}

ivec3 Bytes(uint pixel) { return ivec3(uvec3(pixel) >> uvec3(16, 8, 0) & 255u); }
ivec3 Channels(int bgr) { return ivec3(bgr) >> ivec3(0, 5, 10) & 31; }

// --- Where in the plane. `native` is the pixel, `sub` the place within it, `x` its screen column.

ivec2 FixedTexel(ivec2 native, ivec2 sub, int x) {
  ivec4 transform = LineData(native.y, 1);
  ivec2 start = transform.xy + x * transform.zw;
  ivec2 within = (start & 255) * scale + sub.x * transform.zw + sub.y * LineData(native.y, 2).xy;
  return (start >> 8) + FloorDivide(within, 256 * scale);
}

#ifdef HD_AFFINE
ivec2 AffineTexel(ivec2 native, ivec2 sub, int x) {
  int row = int(gl_FragCoord.y);
  bool interpolated = Has(LineData(native.y, 4).w, 1);
  ivec2 texel = ivec2(0);
  ivec2 uncertain = ivec2(1);
  if (interpolated) {
    ivec4 left = texelFetch(coordinate_plane, ivec2(native.x, row), 0);
    ivec4 right = texelFetch(coordinate_plane, ivec2(native.x + 1, row), 0);
    ivec2 fraction = left.zw & 0xFFFF;
    ivec2 moving = 1 - (left.zw & kStandsStill) / kStandsStill;
    ivec2 delta = (right.xy - left.xy) * 0x10000 + (right.zw & 0xFFFF) - fraction;
    ivec2 numerator = fraction * scale + sub.x * delta;
    int one = 0x10000 * scale;
    ivec2 whole = FloorDivide(numerator, one);
    ivec2 rest = numerator - whole * one;
    texel = left.xy + whole * moving;
    // Sixteen bits cannot tell on which side of an edge so near a position lies.
    uncertain = moving * ivec2(lessThanEqual(min(rest, one - rest), ivec2(2 * scale)));
  }
#ifdef HD_FP64
  if (uncertain != ivec2(0)) {
    ivec2 exact = ivec2(floor(ExactPosition(row, double(x) + double(sub.x) / double(scale))));
    texel += (exact - texel) * uncertain;
  }
#else
  if (!interpolated) {
    vec4 transform = uintBitsToFloat(texelFetch(affine_plane, ivec2(0, row), 0));
    float column = float(x) + float(sub.x) / float(scale);
    texel = ivec2(floor((transform.xy + column * transform.zw) / 256.0));
  }
#endif
  return texel;
}
#endif

ivec2 PlaneTexel(ivec2 native, ivec2 sub, int x) {
#ifdef HD_AFFINE
  int kind = LineData(native.y, 0).x;
  if (kind == kAffineLine || kind == kMode7Line) return AffineTexel(native, sub, x);
#endif
  return FixedTexel(native, sub, x);
}

// --- What is there

int VramWord(int layer, int address) {
  return int(texelFetch(picture, ivec3(address & 255, address >> 8, layer), 0).r);
}

int fetch_index(int line, ivec2 texel) {
  int layer = LineData(line, 0).y, m7sel = LineData(line, 0).z;
  ivec4 tilemap = LineData(line, 4);
  ivec2 wrapped = texel & 1023;
  int tile = 0;
  if (wrapped != texel && Has(m7sel, kNoRepeat)) {
    if (!Has(m7sel, kFillWithTile0)) return 0;
  } else if (tilemap.x != 0) {
    ivec2 cell = (texel + LineData(line, 5).xy) >> 3 & (tilemap.yz - 1);
    tile = int(texelFetch(tilemaps, ivec3(cell, tilemap.x - 1), 0).r);
  } else {
    tile = VramWord(layer, (wrapped.y >> 3) * 128 + (wrapped.x >> 3)) & 255;
  }
  return VramWord(layer, tile * 64 + (wrapped.y & 7) * 8 + (wrapped.x & 7)) >> 8;
}

// The z-entry in front on one screen, whose three window bits are given.
int FrontEntry(int line, int index, ivec4 object, int bg1_bit, int bg2_bit, int obj_bit) {
  int entry = index != 0 && Has(object.z, bg1_bit) ? kBg1 | index : kBackdrop;
  if (Has(LineData(line, 5).z, kExtBg) && Has(index, 127) && Has(object.z, bg2_bit))
    entry = max(entry, (Has(index, 128) ? kBg2High : kBg2Low) | (index & 127));
  return Has(object.z, obj_bit) ? max(entry, object.x) : entry;
}

int LayerOf(int entry) { return entry >> 8 & 15; }

int ColourOf(int line, int entry, ivec4 object) {
  int layer = LayerOf(entry), i = entry & 255;
  if (layer == kLayerBg1 && Has(LineData(line, 5).z, kDirectColour))
    return (i & 7) << 2 | (i & 56) << 4 | (i & 192) << 7;
  if (layer == kLayerObj || layer == kLayerObjNoMath) return object.y;
  return int(texelFetch(palette_plane, ivec2(i, line), 0).r);
}

// A two-bit field of CGWSEL: never, outside the colour window, inside it, always.
bool InRegion(int field, ivec4 object) { return Has(field, Has(object.z, kInColourWindow) ? 2 : 1); }

// Both screens and colour math, in 5-bit channels.
ivec3 Compose(int line, int index, ivec4 object) {
  ivec4 settings = LineData(line, 3);
  int other = settings.y, cgwsel = settings.z, cgadsub = settings.w;
  int front = FrontEntry(line, index, object, kBg1Main, kBg2Main, kObjMain);
  bool clipped = InRegion(cgwsel >> 6, object);
  ivec3 colour = clipped ? ivec3(0) : Channels(ColourOf(line, front, object));
  int layer = LayerOf(front);
  if (layer >= kLayerObjNoMath || !Has(cgadsub, 1 << layer) || InRegion(cgwsel >> 4, object))
    return colour;

  bool halve = Has(cgadsub, kHalve) && !clipped;
  if (Has(cgwsel, kAddSubScreen)) {
    int behind = FrontEntry(line, index, object, kBg1Sub, kBg2Sub, kObjSub);
    if (Has(behind, 255))
      other = ColourOf(line, behind, object);
    else
      halve = false;
  }
  colour = max(Has(cgadsub, kSubtract) ? colour - Channels(other) : colour + Channels(other), 0);
  return min(halve ? colour >> 1 : colour, 31);
}

ivec3 Brighten(ivec3 colour, int brightness) {
  ivec3 level = (2 * colour * brightness + (brightness_truncate != 0 ? 0 : 15)) / 30;
  return level << 3 | level >> 2;
}

ivec3 Shade(ivec2 native, ivec2 sub) {
  int line = native.y;
  ivec4 object = ivec4(texelFetch(object_plane, native, 0));
  if (scale == 1 || LineData(line, 0).x == kNativeLine || object.w != 0)
    return Bytes(texelFetch(native_plane, native, 0).r);

  ivec3 colour = ivec3(0);
  int x = LineData(line, 2).z + native.x;
  if (x >= LineData(line, 2).w && x < LineData(line, 3).x) {
    int index = Has(object.z, kAnyPlane) ? fetch_index(line, PlaneTexel(native, sub, x)) : 0;
    colour = Brighten(Compose(line, index, object), LineData(line, 0).w);
  }
  uint overlay = texelFetch(overlay_plane, native, 0).r;
  return min((colour * (255 - int(overlay >> 24)) + Bytes(overlay) * 255 + 127) / 255, 255);
}

void main() {
  ivec2 position = RasterPosition(ivec2(gl_FragCoord.xy));
  result = vec4(vec3(Shade(position / scale, position % scale)) / 255.0, 1.0);
}
