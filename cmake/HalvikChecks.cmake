# Build variants for CI's checks; the default build sets none of them.
#
# HALVIK_SANITIZE   "address;undefined" and the like: every target is built and linked
#                   with those sanitizers (CI's build-asan/).
# HALVIK_WERROR     warnings fail the build (CI's Clang build, build-clang/).
# HALVIK_FUZZ       adds the libFuzzer harnesses of fuzz/ (Clang only, build-fuzz/); the
#                   code they reach is built with coverage for the fuzzer.

set(HALVIK_SANITIZE "" CACHE STRING "Sanitizers to build with (list), empty for none")
option(HALVIK_WERROR "Treat warnings as errors" OFF)
option(HALVIK_FUZZ "Build the libFuzzer harnesses" OFF)

if(HALVIK_WERROR)
  add_compile_options(-Werror)
endif()

if(HALVIK_SANITIZE)
  list(JOIN HALVIK_SANITIZE "," sanitizers)
  # Recoverable, so the suppression file applies; UBSAN_OPTIONS halt_on_error=1 still
  # stops at the first finding it does not suppress.
  add_compile_options(-fsanitize=${sanitizers} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${sanitizers})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang links the sanitizer runtime into executables only: the device libraries take
    # its symbols from the program that loads them.
    set(HALVIK_DEVLIB_ALLOW_UNDEFINED ON)
  endif()
endif()

if(HALVIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HALVIK_FUZZ needs Clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
