// Secrets at rest (the account sign-in token): protected for the current user by the
// platform's own data protection where there is one (DPAPI on Windows). Elsewhere a
// value is kept as it is, like every other setting.
#pragma once

#include <string>
#include <string_view>

namespace platform::secret {

// Marks a value that protect() made, so that a value written in the clear (by an
// earlier version, or on a platform without protection) is still read as it is.
inline constexpr std::string_view protected_prefix = "dpapi:";

// The form to store. The empty text stays empty (nobody signed in).
// Throws std::runtime_error when the platform refuses.
std::string protect(std::string_view text);
// The text again. A value without the prefix is returned as it is. On Windows, throws
// std::runtime_error when a protected value cannot be opened (another user, damage);
// elsewhere such a value is returned as it is.
std::string unprotect(std::string_view stored);

// The text form of protected bytes (standard alphabet, with padding).
std::string encode_base64(std::string_view bytes);
// Throws std::runtime_error on a character outside the alphabet or a bad length.
std::string decode_base64(std::string_view text);

}  // namespace platform::secret
