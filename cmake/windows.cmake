# What the Windows build adds: the system libraries the win32 backends call, the
# program's manifest (per-monitor DPI awareness, so that UI Automation rectangles and
# SendInput coordinates are the same physical pixels), and the package folder.
enable_language(RC)
target_compile_definitions(wxcore PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                         _WIN32_WINNT=0x0A00 WINVER=0x0A00)
target_link_libraries(wxcore PUBLIC ole32 oleaut32 uuid user32 gdi32 shell32 advapi32 crypt32 shlwapi)

set(WX_MANIFEST_RC ${CMAKE_SOURCE_DIR}/src/platform/win32/main.rc)

# A program of ours for Windows: with the manifest.
function(wx_windows_executable target)
  target_sources(${target} PRIVATE ${WX_MANIFEST_RC})
  if(MSVC)
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
wx_windows_executable(main)

# The package folder: `cmake --install <build> --prefix <folder>` lays out the program
# root as it is shipped. WebView2Loader.dll comes from the WebView2 SDK and is placed
# beside main.exe by whoever packages (see resources/README.md).
install(TARGETS main RUNTIME DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/config.ini DESTINATION .)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/ui/ DESTINATION ui PATTERN "index.html" EXCLUDE
                                                          PATTERN "*.partial" EXCLUDE)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION resources)
