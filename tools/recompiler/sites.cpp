/*
 * Reads the text that declares sites into hooks and operand addresses. ParseSites takes the
 * keyword of each line and hands the rest to ParseHook or ParseOperands, which consume it word by
 * word and append to the same Sites. The first fault ends the parse: its message gets the line
 * number and no partial result is returned.
 */
#include "recompiler/sites.h"

#include <algorithm>
#include <cctype>

#include "execution/program/hooks.h"
#include "util/ini.h"
#include "util/text.h"

namespace {

// The length and digit checks come first, so ParseInteger gets hex digits alone and its result is
// dereferenced without a test.
std::optional<uint32_t> ParseHex(std::string_view word, size_t digits) {
  if (word.size() != digits) return std::nullopt;
  if (!std::ranges::all_of(word, [](unsigned char c) { return std::isxdigit(c); }))
    return std::nullopt;
  return static_cast<uint32_t>(*ParseInteger(word, 16));
}

// BB:AAAA
std::optional<uint32_t> ParseAddress(std::string_view word) {
  if (word.size() != 7 || word[2] != ':') return std::nullopt;
  const auto bank = ParseHex(word.substr(0, 2), 2), address = ParseHex(word.substr(3), 4);
  if (!bank || !address) return std::nullopt;
  // "80:BA99" gives 0x80 << 16 | 0xBA99, which is 0x80BA99.
  return *bank << 16 | *address;
}

bool IsIdentifier(std::string_view word) {
  return !word.empty() && !std::isdigit(static_cast<unsigned char>(word[0])) &&
         std::ranges::all_of(word, [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// Each of these returns what is wrong with the line, or null.
const char* ParseHook(std::string_view rest, Sites& sites) {
  HookSite hook{.handler = std::string(NextPossiblyQuotedString(rest))};
  if (!IsIdentifier(hook.handler)) return "expected the name of a handler";
  std::string_view word;
  // Sites run up to "->" or the end of the line; without an arrow the loop over targets finds
  // nothing and the hook has none.
  while (!(word = NextPossiblyQuotedString(rest)).empty() && word != "->") {
    const std::optional<uint32_t> site = ParseAddress(word);
    if (!site) return "expected a site such as 80:BA99";
    if (sites.HookAt(*site)) return "another hook has this site";
    hook.sites.push_back(*site);
  }
  if (hook.sites.empty() || hook.sites.size() > ModHookEntry::kMaxSites)
    return "a hook has one to four sites";
  while (!(word = NextPossiblyQuotedString(rest)).empty()) {
    const std::optional<uint32_t> target = ParseHex(word, 4);
    if (!target) return "expected a target such as BA02";
    if (std::ranges::count(hook.targets, *target)) return "a target is given twice";
    hook.targets.push_back(static_cast<uint16_t>(*target));
  }
  sites.hooks.push_back(std::move(hook));
  return nullptr;
}

const char* ParseOperands(std::string_view rest, Sites& sites) {
  // The body runs before the test, so a bare "operand" fails on its empty first word.
  do {
    const std::optional<uint32_t> site = ParseAddress(NextPossiblyQuotedString(rest));
    if (!site) return "expected a site such as 00:B4F3";
    sites.operands.push_back(*site);
  } while (!Trim(rest).empty());
  return nullptr;
}

}  // namespace

std::optional<size_t> Sites::HookAt(uint32_t pc24) const {
  // The mask drops bit 23, in which mirrors differ: 0x00BA99 ^ 0x80BA99 is 0x800000, which masks
  // to 0.
  for (size_t i = 0; i < hooks.size(); ++i)
    for (const uint32_t site : hooks[i].sites)
      if (((site ^ pc24) & 0x7FFFFF) == 0) return i;
  return std::nullopt;
}

std::optional<Sites> ParseSites(std::string_view text, std::string& error) {
  Sites sites;
  TextCursor cursor = text;
  // Blank lines count too, as `continue` still steps the number.
  for (int number = 1; auto line = NextLineStripComments(cursor); ++number) {
    const std::string_view keyword = NextPossiblyQuotedString(*line);
    if (keyword.empty()) continue;
    const char* fault = keyword == "hook"      ? ParseHook(*line, sites)
                        : keyword == "operand" ? ParseOperands(*line, sites)
                                               : "expected \"hook\" or \"operand\"";
    if (fault) {
      error = Format("line %d: %s", number, fault);
      return std::nullopt;
    }
  }
  return sites;
}
