#include "platform/win32/elevation.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/win32/handles.h"

namespace platform::win32 {

namespace fs = std::filesystem;

namespace {

bool running_elevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    UniqueHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The rights that change what a file or folder holds, or who may
// (https://learn.microsoft.com/windows/win32/fileio/file-access-rights-constants,
// https://learn.microsoft.com/windows/win32/secauthz/standard-access-rights): for a
// folder FILE_WRITE_DATA is the right to add a file and FILE_APPEND_DATA to add a
// folder. Generic rights appear in entries meant for inheritance.
constexpr ACCESS_MASK rights_to_replace_children = FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
constexpr ACCESS_MASK rights_to_change = rights_to_replace_children | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                         FILE_WRITE_EA | DELETE | GENERIC_WRITE;

// LocalSystem, the Administrators group and the TrustedInstaller service, which own and
// alone may change Program Files (https://learn.microsoft.com/windows/win32/secauthz/well-known-sids;
// TrustedInstaller: NT SERVICE\TrustedInstaller, the SID of its service name).
bool privileged(PSID sid) {
    if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
    PSID trusted_installer = nullptr;
    if (!ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &trusted_installer))
        return false;
    const bool same = EqualSid(sid, trusted_installer) != FALSE;
    LocalFree(trusted_installer);
    return same;
}

bool others_may_change(const fs::path& path, Reach reach) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    const bool others = lets_others_change(descriptor, reach);
    LocalFree(descriptor);
    return others;
}

}  // namespace

bool elevated_apart_from_the_user() { return running_elevated() && !under_wine(); }

bool lets_others_change(const void* security, Reach reach) {
    auto descriptor = const_cast<PSECURITY_DESCRIPTOR>(security);
    const ACCESS_MASK rights = reach == Reach::Itself ? rights_to_change : rights_to_replace_children;
    PSID owner = nullptr;
    BOOL defaulted = FALSE, present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner || !privileged(owner)) return true;
    // https://learn.microsoft.com/windows/win32/secauthz/null-dacls-and-empty-dacls
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) return true;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return true;
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // for what is made inside, not for this
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return true;
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        if ((allowed->Mask & rights) != 0 && !privileged(reinterpret_cast<PSID>(&allowed->SidStart))) return true;
    }
    return false;
}

bool only_administrators_can_change(const fs::path& path) {
    std::error_code failed;
    const fs::path full = fs::absolute(path, failed);
    if (failed || others_may_change(full, Reach::Itself)) return false;
    for (fs::path above = full.parent_path(); !above.empty(); above = above.parent_path()) {
        if (others_may_change(above, Reach::Above)) return false;
        if (above == above.root_path()) break;
    }
    return true;
}

}  // namespace platform::win32
