// retroachievements.token: the user's name on one line and the login token on the next.
#pragma once

#include <optional>
#include <string>

struct RaLogin {
  std::string user;
  std::string token;
};

// Nothing unless both lines are there. The file is made readable by the current user alone.
std::optional<RaLogin> load_token(const std::string& path);

// Replaces the file crash-safe, readable by the current user alone.
[[nodiscard]] bool save_token(const std::string& path, const RaLogin& login);
