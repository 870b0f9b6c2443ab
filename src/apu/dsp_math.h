// What the S-DSP's two models share: register names, tables, and the arithmetic of BRR decoding,
// interpolation and noise. Internal to the sound unit.
#pragma once

#include <array>
#include <cstdint>

#include "apu/audio_ram.h"
#include "apu/dsp_state.h"

// The low nibble of a voice's registers; the high nibble is the voice.
enum DspVoiceRegister : uint8_t {
  kVolL = 0x0,
  kVolR = 0x1,
  kPitchL = 0x2,
  kPitchH = 0x3,
  kSrcn = 0x4,
  kAdsr1 = 0x5,
  kAdsr2 = 0x6,
  kGain = 0x7,
  kEnvx = 0x8,
  kOutx = 0x9,
  kFir = 0xF,  // Not the voice's: the filter's tap of that number.
};

enum DspGlobalRegister : uint8_t {
  kMvolL = 0x0C,
  kMvolR = 0x1C,
  kEvolL = 0x2C,
  kEvolR = 0x3C,
  kKon = 0x4C,
  kKoff = 0x5C,
  kFlg = 0x6C,
  kEndx = 0x7C,
  kEfb = 0x0D,
  kPmon = 0x2D,
  kNon = 0x3D,
  kEon = 0x4D,
  kDir = 0x5D,
  kEsa = 0x6D,
  kEdl = 0x7D,
};

constexpr int VoiceRegister(int voice, DspVoiceRegister name) { return voice << 4 | name; }

inline constexpr uint8_t kFlgSoftReset = 0x80;
inline constexpr uint8_t kFlgMute = 0x40;
inline constexpr uint8_t kFlgEchoOff = 0x20;
inline constexpr uint8_t kAdsrEnabled = 0x80;
inline constexpr uint8_t kGainNotDirect = 0x80;
inline constexpr uint8_t kRateMask = 0x1F;
inline constexpr uint8_t kBrrEnd = 0x01;
inline constexpr uint8_t kBrrLoop = 0x02;

inline constexpr int kMaxEnvelope = 0x7FF;
inline constexpr int kMaxPitch = 0x3FFF;
inline constexpr int kBentGainKnee = 0x600;

constexpr int Clamp16(int value) {
  if (static_cast<int16_t>(value) == value) [[likely]]
    return value;
  return value < 0 ? INT16_MIN : INT16_MAX;
}

constexpr int16_t SignExtend15(int value) { return static_cast<int16_t>(value * 2) >> 1; }

// ---- Rates ----

// The global counter runs down through this many values, a multiple of every rate.
inline constexpr int kGlobalCounterRange = 30720;

constexpr int NextGlobalCounter(int counter) {
  return counter > 0 ? counter - 1 : kGlobalCounterRange - 1;
}

// Samples between two steps of an envelope or of the noise, by rate; 0 is never.
inline constexpr std::array<uint16_t, 32> rateValues = {
    0,  2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64, 48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1,
};

// The chip derives its rates from three dividers, each at its own phase to the global counter.
constexpr int RatePhase(int rate) {
  constexpr int kDividerPhase[3] = {0, 1040, 536};
  return rate == 0 || rate > 29 ? 0 : kDividerPhase[(rate - 1) % 3];
}

constexpr bool rate_due(int rate, int global_counter) {
  return rate != 0 && (global_counter + RatePhase(rate)) % rateValues[rate] == 0;
}

constexpr int AttackRate(uint8_t adsr1) { return (adsr1 & 0xF) * 2 + 1; }
constexpr int DecayRate(uint8_t adsr1) { return (adsr1 >> 4 & 7) * 2 + 16; }
constexpr GainKind GainKindOf(uint8_t gain) { return static_cast<GainKind>(gain >> 5 & 3); }

// ---- Envelope steps, not yet clamped ----

constexpr int ReleaseStep(int envelope) { return envelope > 8 ? envelope - 8 : 0; }
constexpr int AttackStep(int envelope, bool fastest) { return envelope + (fastest ? 1024 : 32); }
constexpr int ExponentialStep(int envelope) { return envelope - (((envelope - 1) >> 8) + 1); }

constexpr int GainStep(int envelope, GainKind kind, bool past_knee) {
  switch (kind) {
    case GainKind::kLinearDown: return envelope - 32;
    case GainKind::kExponentialDown: return ExponentialStep(envelope);
    case GainKind::kLinearUp: return envelope + 32;
    default: return envelope + (past_knee ? 8 : 32);
  }
}

// ---- Noise ----

inline constexpr int kNoiseSeed = 0x4000;

// The next value of the 15-bit noise register.
constexpr int NextNoise(int noise) {
  return ((noise ^ noise >> 1) & 1) << 14 | (noise >> 1 & 0x3FFF);
}

// ---- BRR ----

// A sample directory entry holds the address of the first block, then that of the loop.
inline uint16_t DirectoryBlock(const AudioRam& ram, uint16_t entry, bool loop) {
  return AudioRamWord(ram, entry + (loop ? 2 : 0));
}

constexpr int BrrFilter(uint8_t header) { return header >> 2 & 3; }

// What each nibble is worth under each shift. The last three shifts keep only the sign.
inline constexpr auto kBrrResiduals = [] {
  std::array<std::array<int16_t, 16>, 16> table{};
  for (int shift = 0; shift < 16; ++shift) {
    for (int nibble = -8; nibble < 8; ++nibble) {
      table[shift][nibble & 0xF] = shift <= 12 ? nibble << shift >> 1 : nibble < 0 ? -2048 : 0;
    }
  }
  return table;
}();

// Sample `index` (0 or 1) of a data byte, scaled by the block's shift.
constexpr int BrrResidual(uint8_t header, uint8_t byte, int index) {
  return kBrrResiduals[header >> 4][index == 0 ? byte >> 4 : byte & 0xF];
}

// Adds the filter's prediction from the two samples before. All samples are 15 bits.
constexpr int BrrPredict(int filter, int residual, int old, int older) {
  int sample = residual;
  switch (filter) {
    case 1: sample += old + (-old >> 4); break;
    case 2: sample += 2 * old + (-3 * old >> 5) - older + (older >> 4); break;
    case 3: sample += 2 * old + (-13 * old >> 6) - older + (3 * older >> 4); break;
  }
  if (sample >= -0x4000 && sample < 0x4000) [[likely]]
    return sample;
  return SignExtend15(Clamp16(sample));
}

// ---- Interpolation ----

// clang-format off
inline constexpr std::array<int16_t, 512> gaussValues = {
       0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
       1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    2,    2,    2,    2,    2,
       2,    2,    3,    3,    3,    3,    3,    4,    4,    4,    4,    4,    5,    5,    5,    5,
       6,    6,    6,    6,    7,    7,    7,    8,    8,    8,    9,    9,    9,   10,   10,   10,
      11,   11,   11,   12,   12,   13,   13,   14,   14,   15,   15,   15,   16,   16,   17,   17,
      18,   19,   19,   20,   20,   21,   21,   22,   23,   23,   24,   24,   25,   26,   27,   27,
      28,   29,   29,   30,   31,   32,   32,   33,   34,   35,   36,   36,   37,   38,   39,   40,
      41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51,   52,   53,   54,   55,   56,
      58,   59,   60,   61,   62,   64,   65,   66,   67,   69,   70,   71,   73,   74,   76,   77,
      78,   80,   81,   83,   84,   86,   87,   89,   90,   92,   94,   95,   97,   99,  100,  102,
     104,  106,  107,  109,  111,  113,  115,  117,  118,  120,  122,  124,  126,  128,  130,  132,
     134,  137,  139,  141,  143,  145,  147,  150,  152,  154,  156,  159,  161,  163,  166,  168,
     171,  173,  175,  178,  180,  183,  186,  188,  191,  193,  196,  199,  201,  204,  207,  210,
     212,  215,  218,  221,  224,  227,  230,  233,  236,  239,  242,  245,  248,  251,  254,  257,
     260,  263,  267,  270,  273,  276,  280,  283,  286,  290,  293,  297,  300,  304,  307,  311,
     314,  318,  321,  325,  328,  332,  336,  339,  343,  347,  351,  354,  358,  362,  366,  370,
     374,  378,  381,  385,  389,  393,  397,  401,  405,  410,  414,  418,  422,  426,  430,  434,
     439,  443,  447,  451,  456,  460,  464,  469,  473,  477,  482,  486,  491,  495,  499,  504,
     508,  513,  517,  522,  527,  531,  536,  540,  545,  550,  554,  559,  563,  568,  573,  577,
     582,  587,  592,  596,  601,  606,  611,  615,  620,  625,  630,  635,  640,  644,  649,  654,
     659,  664,  669,  674,  678,  683,  688,  693,  698,  703,  708,  713,  718,  723,  728,  732,
     737,  742,  747,  752,  757,  762,  767,  772,  777,  782,  787,  792,  797,  802,  806,  811,
     816,  821,  826,  831,  836,  841,  846,  851,  855,  860,  865,  870,  875,  880,  884,  889,
     894,  899,  904,  908,  913,  918,  923,  927,  932,  937,  941,  946,  951,  955,  960,  965,
     969,  974,  978,  983,  988,  992,  997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};
// clang-format on

// The same weights, with the four that belong to one position side by side.
inline constexpr auto kGaussTaps = [] {
  std::array<std::array<int16_t, 4>, 256> taps{};
  for (int i = 0; i < 256; ++i) {
    taps[i] = {gaussValues[255 - i], gaussValues[511 - i], gaussValues[256 + i], gaussValues[i]};
  }
  return taps;
}();

// A 16-bit value from four 15-bit samples, oldest first, at bits 4-11 of `position`. The chip lets
// the first three products wrap and saturates only the last.
constexpr int Interpolate(const int16_t* samples, unsigned position) {
  const std::array<int16_t, 4>& weights = kGaussTaps[position >> 4 & 0xFF];
  const auto product = [&](int tap) { return samples[tap] * weights[tap] >> 10; };
  return Clamp16(static_cast<int16_t>(product(0) + product(1) + product(2)) + product(3));
}

// ---- Echo ----

inline constexpr int kEchoFrameBytes = 4;
inline constexpr int kEchoFramesPerDelay = 512;  // Per unit of EDL.

inline int16_t ReadEchoSample(const AudioRam& ram, uint16_t address) {
  return static_cast<int16_t>(AudioRamWord(ram, address)) >> 1;
}

// Like interpolation, the FIR filter wraps over seven taps and saturates on the eighth.
constexpr int FinishFir(int seven_taps, int last_tap) {
  return Clamp16(static_cast<int16_t>(seven_taps) + last_tap) & ~1;
}
