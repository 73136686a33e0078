# The libraries of the Windows build. With WX_WINDOWS_DEPS (the folder that
# scripts/windows-deps fills) SQLite and utf8proc are compiled from source here and the
# header-only libraries come from its include folder; without it (MSVC with vcpkg) they
# are found as installed packages.
set(WX_WINDOWS_DEPS "" CACHE PATH "folder filled by scripts/windows-deps")

if(WX_WINDOWS_DEPS)
  if(NOT EXISTS ${WX_WINDOWS_DEPS}/sqlite/sqlite3.c)
    message(FATAL_ERROR "${WX_WINDOWS_DEPS} has no SQLite sources: run scripts/windows-deps first")
  endif()
  add_library(wx_sqlite3 STATIC ${WX_WINDOWS_DEPS}/sqlite/sqlite3.c)
  target_include_directories(wx_sqlite3 SYSTEM PUBLIC ${WX_WINDOWS_DEPS}/sqlite)
  target_compile_definitions(wx_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
  add_library(SQLite::SQLite3 ALIAS wx_sqlite3)

  add_library(wx_utf8proc STATIC ${WX_WINDOWS_DEPS}/utf8proc/utf8proc.c)
  target_include_directories(wx_utf8proc SYSTEM PUBLIC ${WX_WINDOWS_DEPS}/utf8proc)
  target_compile_definitions(wx_utf8proc PUBLIC UTF8PROC_STATIC)
  add_library(wx::utf8proc ALIAS wx_utf8proc)

  add_library(wx_headers INTERFACE)
  target_include_directories(wx_headers SYSTEM INTERFACE ${WX_WINDOWS_DEPS}/include)
  add_library(nlohmann_json::nlohmann_json ALIAS wx_headers)
  add_library(wx_fmt INTERFACE)
  target_link_libraries(wx_fmt INTERFACE wx_headers)
  target_compile_definitions(wx_fmt INTERFACE FMT_HEADER_ONLY)
  add_library(fmt::fmt ALIAS wx_fmt)
else()
  find_package(SQLite3 REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(fmt REQUIRED)
  find_path(WX_UTF8PROC_INCLUDE utf8proc.h REQUIRED)
  find_library(WX_UTF8PROC_LIBRARY NAMES utf8proc utf8proc_static REQUIRED)
  add_library(wx::utf8proc UNKNOWN IMPORTED)
  set_target_properties(wx::utf8proc PROPERTIES IMPORTED_LOCATION ${WX_UTF8PROC_LIBRARY}
                                                INTERFACE_INCLUDE_DIRECTORIES ${WX_UTF8PROC_INCLUDE})
  if(WX_UTF8PROC_LIBRARY MATCHES "static")
    set_property(TARGET wx::utf8proc PROPERTY INTERFACE_COMPILE_DEFINITIONS UTF8PROC_STATIC)
  endif()
endif()
