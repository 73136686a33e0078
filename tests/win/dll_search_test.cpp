// Where main.exe takes its DLLs from. Its folder is the user's to write (the per-user
// install), so an import that is not on the system's KnownDLLs list, or a system DLL
// loaded by name from the usual search, would run whatever another program of the
// user's dropped beside it.
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/elevation.h"
#include "platform/win32/text.h"

namespace {

namespace fs = std::filesystem;
using platform::win32::widen;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The import table of a PE file, read from the file as the loader reads it: each DLL's
// name, lower case, with the names of the functions imported from it
// (https://learn.microsoft.com/windows/win32/debug/pe-format#import-directory-table).
std::vector<std::pair<std::string, std::vector<std::string>>> imports_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = [&](size_t offset, size_t size) {
        if (offset + size > image.size()) throw std::runtime_error("truncated PE file");
        return image.data() + offset;
    };
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, at(0, sizeof dos), sizeof dos);
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, at(static_cast<size_t>(dos.e_lfanew), sizeof nt), sizeof nt);
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    const size_t first_section = static_cast<size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                 nt.FileHeader.SizeOfOptionalHeader;
    std::memcpy(sections.data(), at(first_section, sections.size() * sizeof(IMAGE_SECTION_HEADER)),
                sections.size() * sizeof(IMAGE_SECTION_HEADER));
    const auto file_offset = [&](DWORD rva) -> size_t {
        for (const auto& s : sections)
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
                return rva - s.VirtualAddress + s.PointerToRawData;
        throw std::runtime_error("an address outside every section");
    };
    const auto text_at = [&](DWORD rva) { return std::string(at(file_offset(rva), 1)); };
    std::vector<std::pair<std::string, std::vector<std::string>>> found;
    const auto& directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (size_t offset = file_offset(directory.VirtualAddress);; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR entry;
        std::memcpy(&entry, at(offset, sizeof entry), sizeof entry);
        if (entry.Name == 0) break;
        std::vector<std::string> functions;
        DWORD thunks = entry.OriginalFirstThunk ? entry.OriginalFirstThunk : entry.FirstThunk;
        for (size_t t = file_offset(thunks);; t += sizeof(ULONGLONG)) {
            ULONGLONG thunk;
            std::memcpy(&thunk, at(t, sizeof thunk), sizeof thunk);
            if (thunk == 0) break;
            if (!(thunk & IMAGE_ORDINAL_FLAG64)) functions.push_back(text_at(static_cast<DWORD>(thunk) + 2));
        }
        found.emplace_back(lower(text_at(entry.Name)), functions);
    }
    return found;
}

// Windows 10's KnownDLLs that main.exe may import: the system maps its own copies of
// these, never a file of the same name elsewhere (the registry key KnownDLLs under
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager; "Known DLLs" in
// https://learn.microsoft.com/windows/win32/dlls/dynamic-link-library-search-order).
const std::set<std::string> known_dlls = {"advapi32.dll", "comdlg32.dll", "gdi32.dll",    "kernel32.dll",
                                          "msvcrt.dll",   "ole32.dll",    "oleaut32.dll", "shell32.dll",
                                          "shlwapi.dll",  "user32.dll",   "combase.dll",  "rpcrt4.dll"};

TEST(DllSearch, MainExeImportsOnlyKnownDllsAndNothingNewerThanWhatItStartsOn) {
    const auto imports = imports_of(widen(WX_MAIN_EXE));
    ASSERT_FALSE(imports.empty());
    // Looked up at run time instead, so that an older Windows starts main.exe and it can
    // say what it needs (Windows 10 1607's DPI functions; SetDefaultDllDirectories,
    // which Windows 7 has only with KB2533623).
    const std::set<std::string> newer = {"GetDpiForWindow",
                                         "GetDpiForSystem",
                                         "AdjustWindowRectExForDpi",
                                         "GetThreadDpiAwarenessContext",
                                         "GetAwarenessFromDpiAwarenessContext",
                                         "SetThreadDpiAwarenessContext",
                                         "SetProcessDpiAwarenessContext",
                                         "GetSystemMetricsForDpi",
                                         "SystemParametersInfoForDpi",
                                         "EnableNonClientDpiScaling",
                                         "SetDefaultDllDirectories"};
    for (const auto& [dll, functions] : imports) {
        EXPECT_TRUE(known_dlls.count(dll)) << dll << " is no KnownDLL";
        for (const auto& function : functions) EXPECT_FALSE(newer.count(function)) << dll << "!" << function;
    }
}

// The manifest main.exe carries (RT_MANIFEST 1): Common Controls 6 for the system's
// look of its message boxes, and per-monitor DPI awareness.
TEST(Manifest, MainExeAsksForCommonControls6AndPerMonitorAwareness) {
    HMODULE image = LoadLibraryExW(widen(WX_MAIN_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr);
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(image, found))), SizeofResource(image, found));
    FreeLibrary(image);
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos) << manifest;
}

// A program with its command line in a working folder, its output in a file; waits for
// its end (-1 and ended after a minute).
struct Outcome {
    int exit_code = -1;
    std::string output;
};
Outcome run(const fs::path& program, const std::wstring& arguments, const fs::path& folder) {
    const fs::path output = folder / L"output.txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
    PROCESS_INFORMATION info{};
    Outcome result;
    const BOOL started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup, &info);
    CloseHandle(out);
    if (started) {
        CloseHandle(info.hThread);
        DWORD code = static_cast<DWORD>(-1);
        if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(info.hProcess, &code);
        else
            TerminateProcess(info.hProcess, 99);
        CloseHandle(info.hProcess);
        result.exit_code = static_cast<int>(code);
    }
    std::ifstream in(output, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    result.output = text.str();
    return result;
}

// A copy of the program with version.dll and crypt32.dll dropped beside it, run so that
// it opens the stored sign-in token (CryptUnprotectData, crypt32.dll). Windows would load
// a crypt32.dll found in the application's folder ahead of System32's for any search by
// name; Wine loads its own unless told to prefer a native one, as the test tells it for
// crypt32.dll (not for version.dll: Wine's own user32 imports it, which Windows' does
// not, so Wine would take the dropped one before main.exe runs at all).
TEST(DllSearch, ASystemDllDroppedBesideMainExeIsNotLoaded) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const fs::path base = fs::path(temp) / (L"planted " + std::to_wstring(GetCurrentProcessId()));
    const fs::path root = base / L"program", work = base / L"work";
    fs::remove_all(base);
    fs::create_directories(root);
    fs::create_directories(work);
    const fs::path built = fs::path(widen(WX_MAIN_EXE)).parent_path();
    fs::copy_file(built / L"main.exe", root / L"main.exe");
    fs::copy_file(built / L"config.ini", root / L"config.ini");
    fs::copy(built / L"ui", root / L"ui", fs::copy_options::recursive);
    for (const wchar_t* dll : {L"version.dll", L"crypt32.dll"}) fs::copy_file(fs::path(widen(WX_PLANTED_DIR)) / dll, root / dll);

    // Wine's own switch for one program's DLLs, native ones first
    // (HKCU\Software\Wine\AppDefaults\main.exe\DllOverrides, https://wiki.winehq.org/Wine_User%27s_Guide#DLL_Overrides).
    const wchar_t* overrides = L"Software\\Wine\\AppDefaults\\main.exe\\DllOverrides";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, overrides, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring native_first = L"native,builtin";
    RegSetValueExW(key, L"crypt32", 0, REG_SZ, reinterpret_cast<const BYTE*>(native_first.c_str()),
                   static_cast<DWORD>((native_first.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    const Outcome outcome = run(root / L"main.exe",
                                L"--headless --simulate --fast --call update_dict \"[\\\"wechat_token\\\", \\\"dpapi:AAAA\\\"]\" "
                                L"--call get_dict",
                                work);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\main.exe");

    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    // It went as far as opening the token, which is not one of this user's.
    EXPECT_NE(outcome.output.find("=> get_dict {"), std::string::npos) << outcome.output;
    for (const wchar_t* dll : {L"version.dll", L"crypt32.dll"})
        EXPECT_FALSE(fs::exists(root / (std::wstring(dll) + L".loaded"))) << platform::win32::narrow(dll);
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

// The permissions that leave a path to the system and the administrators alone, as
// under Program Files, and those that do not, as security descriptors in SDDL
// (https://learn.microsoft.com/windows/win32/secauthz/security-descriptor-string-format;
// SY LocalSystem, BA Administrators, BU Users, AU Authenticated Users, CO Creator Owner).
TEST(Elevation, OnlyTheSystemAndTheAdministratorsMayChangeWhatIsLikeProgramFiles) {
    using platform::win32::Reach;
    const std::wstring trusted_installer = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    const struct {
        const char* name;
        std::wstring sddl;
        bool itself_by_others, above_by_others;
    } cases[] = {
        {"Program Files", L"O:" + trusted_installer + L"G:SYD:PAI(A;;FA;;;" + trusted_installer +
                              L")(A;;0x1301bf;;;SY)(A;;0x1301bf;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GA;;;CO)",
         false, false},
        {"owned by the administrators, users read", L"O:BAG:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)", false,
         false},
        {"owned by a user", L"O:S-1-5-21-1-2-3-1001G:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true, true},
        {"users may add files", L"O:BAG:SYD:(A;;FA;;;BA)(A;;0x1200ab;;;BU)", true, false},
        {"users may delete what it holds", L"O:BAG:SYD:(A;;FA;;;BA)(A;;0x1200e9;;;AU)", true, true},
        {"users may change its permissions", L"O:BAG:SYD:(A;;FA;;;BA)(A;;WD;;;BU)", true, true},
        {"a user's full control only for what is made inside", L"O:BAG:SYD:(A;;FA;;;BA)(A;OICIIO;FA;;;BU)", false,
         false},
        {"denied, not allowed", L"O:BAG:SYD:(D;;FA;;;BU)(A;;FA;;;BA)", false, false},
        {"no DACL: everyone everything", L"O:BAG:SY", true, true},
        {"C:\\ (users add folders, this folder only)", L"O:SYG:SYD:(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x4;;;AU)", true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                         nullptr));
        EXPECT_EQ(platform::win32::lets_others_change(descriptor, Reach::Itself), c.itself_by_others);
        EXPECT_EQ(platform::win32::lets_others_change(descriptor, Reach::Above), c.above_by_others);
        LocalFree(descriptor);
    }
}

}  // namespace
