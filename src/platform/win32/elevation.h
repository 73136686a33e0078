// Whether this program runs elevated, and whether a path is one that only the system and
// administrators can change. A program run as administrator must not take code or
// settings from where the user's other programs, which run unelevated, can write: they
// would then run with administrator rights.
#pragma once

#include <filesystem>

namespace platform::win32 {

// The process token is elevated (TokenElevation,
// https://learn.microsoft.com/windows/win32/api/winnt/ns-winnt-token_elevation) and the
// system keeps elevated programs apart from the user's others. Wine does not: every
// process of a prefix runs as the one Unix user, with the elevated token, and files keep
// no permissions of their own (Wine makes up each file's security descriptor: the user
// owns everything), so under Wine there is nothing to guard and this is false. Wine is
// known by the wine_get_version export of its ntdll.
bool elevated_apart_from_the_user();

// Whether a security descriptor lets anyone but LocalSystem, the Administrators and
// TrustedInstaller change the object itself (Reach::Itself: write it, add to it if a
// folder, delete it, change its permissions or owner) or, for a folder above it,
// replace what the folder holds (Reach::Above: delete a child, change permissions or
// owner). The owner may always change the permissions; a missing DACL grants everyone
// everything; entries only for inheritance do not apply; an allowing entry of a kind not
// read here counts as a grant.
enum class Reach { Itself, Above };
bool lets_others_change(const void* descriptor, Reach reach);  // a SECURITY_DESCRIPTOR

// Whether only the system and the administrators can change what is at `path` (as under
// Program Files): the path itself and, for replacing it, each folder above it. Missing
// security information counts as changeable.
bool only_administrators_can_change(const std::filesystem::path& path);

}  // namespace platform::win32
