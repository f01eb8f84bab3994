// How a password open may use a password: shared by the readers of
// encrypted workbooks (OOXML packages and XLS streams) and the front door
// that fills it in.
#pragma once

#include <optional>
#include <string>

namespace tabvell::crypto {

struct PasswordOpenOptions {
  // The password to try; an empty text is a password too.
  std::optional<std::string> password;
  // Without a password: try the default password (kDefaultPassword) that
  // files protected only against writing are encrypted with.
  bool use_default_password = false;
  // Skip the HMAC integrity check of Agile-encrypted packages.
  bool skip_integrity_check = false;
};

}  // namespace tabvell::crypto
