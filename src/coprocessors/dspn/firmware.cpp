// Finds and loads the image that a DSP-2, -3 or -4 runs: its program words, then its data words.
#include <vector>

#include "coprocessors/dspn/dspn.h"
#include "platform/files.h"
#include "util/switches.h"
#include "util/text.h"

namespace {

// 2048 program words of 3 bytes take 6144, and 1024 data words of 2 bytes take the other 2048.
constexpr size_t kImageSize = 8192, kDataOffset = 6144;

// Unreversed means the low byte comes first: 00 C0 97 reads as 0x97C000, or as 0x00C097 when
// reversed.
uint32_t ReadWord(const uint8_t* bytes, int size, bool reversed) {
  uint32_t word = 0;
  for (int i = 0; i < size; ++i) word = word << 8 | bytes[reversed ? i : size - 1 - i];
  return word;
}

// Images come in both byte orders. A program begins with one well-known jump, or with a load.
bool IsReversed(const uint8_t* image) {
  constexpr uint32_t kUsualFirstWord = 0x97C000;
  const uint32_t forward = ReadWord(image, 3, false), reversed = ReadWord(image, 3, true);
  // A top two bits' value of 3 marks a load, as in dsp1_step(). The load test counts only if it
  // holds in the reversed order alone; an image that fits neither way is read as forward.
  return reversed == kUsualFirstWord ||
         (forward != kUsualFirstWord && reversed >> 22 == 3 && forward >> 22 != 3);
}

// The folder part of a path, up to and including its last separator.
size_t dsp1_dir_length(std::string_view path) { return path.size() - FileNameOf(path).size(); }

}  // namespace

bool dsp1_load_firmware_file(DspN* dsp, const std::string& path) {
  const platform::File file = platform::OpenFile(path, "rb");
  if (!file) return false;
  // The extra byte exposes a file that is too long: it reads as 8193 bytes instead of passing for
  // a full image.
  std::array<uint8_t, kImageSize + 1> image;
  const size_t size = std::fread(image.data(), 1, image.size(), file.get());
  if (size != kImageSize) {
    std::fprintf(stderr, "[dsp%d] %s is %u bytes, expected 8192 - ignoring\n", dsp->variant,
                 path.c_str(), static_cast<unsigned>(size));
    return false;
  }
  const bool reversed = IsReversed(image.data());
  for (size_t i = 0; i < dsp->program_rom.size(); ++i)
    dsp->program_rom[i] = ReadWord(&image[3 * i], 3, reversed);
  for (size_t i = 0; i < dsp->data_rom.size(); ++i)
    dsp->data_rom[i] = static_cast<uint16_t>(ReadWord(&image[kDataOffset + 2 * i], 2, reversed));
  dsp->has_firmware = true;
  // Starts the new program from address 0 with clean registers.
  dsp1_reset(dsp);
  std::fprintf(stderr, "[dsp%d] loaded %s (%s firmware byte order)\n", dsp->variant, path.c_str(),
               reversed ? "reversed" : "forward");
  return true;
}

bool dsp1_load_variant_firmware(DspN* dsp, int variant, std::string_view image_path) {
  constexpr size_t kLongestFolder = 899;
  // Any number outside 2 to 4 is taken as a DSP-1.
  const int n = dsp->variant = variant >= 2 && variant <= 4 ? variant : 1;
  dsp->has_firmware = false;
  // Must come before the reset, which sets drc and RQM from it.
  dsp->command_level = n == 1;
  dsp1_reset(dsp);
  std::fprintf(stderr, "[dsp%d] implementation=%s\n", n, n == 1 ? "HLE (build-fixed)" : "LLE");
  if (dsp->command_level) {
    std::fputs("[dsp1] firmware inputs ignored by HLE build; unverified commands stop execution.\n",
               stderr);
    return false;
  }

  const std::string variable = Format("KORVANE_DSP%d_ROM", n), name = Format("dsp%d.rom", n);
  const char* chosen = SwitchText(variable.c_str());
  // If the chosen file fails to load, the search goes on with the usual places.
  if (chosen && dsp1_load_firmware_file(dsp, chosen)) return true;
  std::vector<std::string> paths = {name, Format("dsp%d.bin", n), "firmware/" + name};
  // An empty path, or a folder part above 899 characters, leaves out the places beside the
  // cartridge's image.
  if (const size_t folder = dsp1_dir_length(image_path);
      !image_path.empty() && folder <= kLongestFolder) {
    for (const std::string& beside : {name, Format("dsp%d.bin", n)})
      paths.push_back(ReplaceFilenameWithNewPath(image_path, beside));
  }
  // The first image that loads wins, so the working folder comes before the image's folder. A file
  // of the wrong size is passed over.
  for (const std::string& path : paths)
    if (dsp1_load_firmware_file(dsp, path)) return true;
  std::fprintf(stderr,
               "[dsp%d] requires an 8192-byte DSP-%d firmware image. Set %s or place %s nearby. "
               "DSP-%d will not execute without firmware.\n",
               n, n, variable.c_str(), name.c_str(), n);
  return false;
}
