# Precompiled headers for the builds whose compile time counts most in CI (the sanitizer
# and Windows presets turn WX_PRECOMPILE_HEADERS on): the standard library, JSON and
# {fmt} headers nearly every source includes, and GoogleTest's in the tests, are parsed
# once per target instead of once per source. The default build leaves it off, so that
# it still finds a source that lacks an include of its own.
option(WX_PRECOMPILE_HEADERS "Precompile the common headers of each target" OFF)

set(WX_COMMON_HEADERS
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdlib> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept>
  <string> <string_view> <thread> <vector>
  <nlohmann/json.hpp> <fmt/format.h>)

# wx_precompile_headers(target [TESTS]): the common headers for the target's C++
# sources; TESTS adds GoogleTest's and GoogleMock's.
function(wx_precompile_headers target)
  if(NOT WX_PRECOMPILE_HEADERS)
    return()
  endif()
  set(headers ${WX_COMMON_HEADERS})
  if("TESTS" IN_LIST ARGN)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  set(for_cxx "")
  foreach(header ${headers})
    # A header's closing ">" would close the expression: $<ANGLE-R> writes it.
    string(REPLACE ">" "$<ANGLE-R>" header "${header}")
    list(APPEND for_cxx "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${for_cxx})
endfunction()
