# What the Windows build adds: the system libraries the win32 backends call, the
# program's manifest (per-monitor DPI awareness, so that UI Automation rectangles and
# SendInput coordinates are the same physical pixels), and the package folder.
enable_language(RC)
target_compile_definitions(wxcore PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                         _WIN32_WINNT=0x0A00 WINVER=0x0A00)
# Only DLLs on the system's KnownDLLs list are imported: main.exe's folder is the
# user's to write, and the loader looks there first for any other DLL
# (https://learn.microsoft.com/windows/win32/dlls/dynamic-link-library-search-order).
# VERSION.dll and CRYPT32.dll are loaded from System32 at run time (system_dlls.h).
target_link_libraries(wxcore PUBLIC ole32 oleaut32 uuid user32 gdi32 shell32 comdlg32 advapi32)

set(WX_MANIFEST_RC ${CMAKE_SOURCE_DIR}/src/platform/win32/main.rc)
# The resource compiler's dependency scan does not see the manifest it includes.
set_source_files_properties(${WX_MANIFEST_RC} PROPERTIES OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win32/main.manifest)
# UI Automation's failure codes, from the SDK's C header (see uia_codes.c).
target_sources(wxcore PRIVATE ${CMAKE_SOURCE_DIR}/src/platform/win32/uia_codes.c)

# A program of ours for Windows: with the manifest.
function(wx_windows_executable target)
  target_sources(${target} PRIVATE ${WX_MANIFEST_RC})
  if(MSVC)
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
wx_windows_executable(main)
# main.exe's icon (drawn by cmake/make_icon.py) and version resource.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(WX_ICON_FILE ${CMAKE_BINARY_DIR}/generated/wxassist.ico)
add_custom_command(OUTPUT ${WX_ICON_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/make_icon.py ${WX_ICON_FILE}
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/make_icon.py
  COMMENT "Drawing the program's icon" VERBATIM)
add_custom_target(wx_icon DEPENDS ${WX_ICON_FILE})
configure_file(${CMAKE_SOURCE_DIR}/src/platform/win32/version.rc.in ${CMAKE_BINARY_DIR}/generated/version.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/version.rc PROPERTIES OBJECT_DEPENDS ${WX_ICON_FILE})
target_sources(main PRIVATE ${CMAKE_BINARY_DIR}/generated/version.rc)
add_dependencies(main wx_icon)
# main.exe is a GUI-subsystem program: started from Explorer it opens no console. Run
# from cmd or PowerShell it prints into theirs (platform/win32/console.cpp); its entry
# point stays main().
if(MSVC)
  target_link_options(main PRIVATE /SUBSYSTEM:WINDOWS /ENTRY:mainCRTStartup)
else()
  target_link_options(main PRIVATE -mwindows)
endif()

# The package folder is laid out by the install rules in the top CMakeLists.txt; the
# icon goes with it, for the installer (scripts/package-windows). main.exe finds the
# WebView2 runtime itself (platform/win32/webview2_loader.h); the SDK's WebView2Loader.dll
# beside it is used when it is there.
install(FILES ${WX_ICON_FILE} DESTINATION .)

# UI Automation's client interfaces. MSVC has them in the Windows SDK. mingw-w64 ships
# them only in recent versions: where its uiautomationclient.h lacks IUIAutomation they
# are generated at build time with widl from the interface definitions of an installed
# package (Wine's libwine-dev), never kept in the repository.
if(NOT MSVC)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("#include <windows.h>
#include <uiautomationclient.h>
int main() { IUIAutomation* a = nullptr; (void)a; return 0; }" WX_HAVE_IUIAUTOMATION)
  if(NOT WX_HAVE_IUIAUTOMATION)
    find_program(WX_WIDL NAMES x86_64-w64-mingw32-widl widl REQUIRED)
    find_path(WX_UIA_IDL_DIR uiautomationclient.idl
              PATHS /usr/include/wine/wine/windows /usr/include/wine/windows NO_CMAKE_FIND_ROOT_PATH
              REQUIRED DOC "folder with uiautomationclient.idl (Debian: libwine-dev)")
    set(generated ${CMAKE_BINARY_DIR}/generated/uia)
    set(widl_flags -m64 -I${CMAKE_SYSROOT}/usr/x86_64-w64-mingw32/include -I${WX_UIA_IDL_DIR})
    add_custom_command(
      OUTPUT ${generated}/uiautomationcore.h ${generated}/uiautomationclient.h
             ${generated}/uiautomationclient_i.c
      COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
      COMMAND ${WX_WIDL} ${widl_flags} -h -o ${generated}/uiautomationcore.h ${WX_UIA_IDL_DIR}/uiautomationcore.idl
      COMMAND ${WX_WIDL} ${widl_flags} -h -o ${generated}/uiautomationclient.h ${WX_UIA_IDL_DIR}/uiautomationclient.idl
      COMMAND ${WX_WIDL} ${widl_flags} -u -o ${generated}/uiautomationclient_i.c ${WX_UIA_IDL_DIR}/uiautomationclient.idl
      DEPENDS ${WX_UIA_IDL_DIR}/uiautomationclient.idl ${WX_UIA_IDL_DIR}/uiautomationcore.idl
      COMMENT "Generating the UI Automation client declarations with widl"
      VERBATIM)
    add_library(wx_uia_ids STATIC ${generated}/uiautomationclient_i.c ${generated}/uiautomationclient.h
                                  ${generated}/uiautomationcore.h)
    target_include_directories(wx_uia_ids BEFORE PUBLIC ${generated})
    target_link_libraries(wxcore PUBLIC wx_uia_ids)
  endif()
endif()
