/*
 * Keeps the login as two lines of text, in the order in which load_token reads them back.
 */
#include "achievements/token_file.h"

#include "platform/atomic_file.h"
#include "util/ini.h"

std::optional<RaLogin> load_token(const std::string& path) {
  // The player may have written the file with the rights of any other file.
  (void)platform::RestrictToOwner(path);
  const std::string text = ReadWholeFile(path).value_or("");
  TextCursor cursor = text;
  const auto next_line = [&](size_t longest) {
    // A missing line becomes an empty string, which the check below rejects.
    const std::string_view line = NextLine(cursor).value_or("").substr(0, longest);
    return std::string(line.substr(0, line.find('\r')));
  };
  // Braces evaluate from left to right, so the user gets the first line.
  const RaLogin login = {next_line(127), next_line(255)};
  if (login.user.empty() || login.token.empty()) return std::nullopt;
  return login;
}

bool save_token(const std::string& path, const RaLogin& login) {
  return recomp_atomic_file_store(path, AsBytes(login.user + "\n" + login.token + "\n"),
                                  platform::Access::kOwnerOnly);
}
