# Shared helpers for the project's CMake files.

# halvik_add_gtest(NAME n SOURCES ... [LIBS ...] [LABELS unit|integration|gui|e2e] [WRAPPER cmd...]
#                  [ENV VAR=value ...] [TIMEOUT s])
# One executable, one CTest entry. GUI tests get the offscreen platform.
function(halvik_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;WRAPPER;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    HALVIK_DEVLIB_DIR="${HALVIK_DEVLIB_DIR}"
    HALVIK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    HALVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_WRAPPER} $<TARGET_FILE:${T_NAME}>)
  # Each test's shared objects (mutexes, events, mappings) carry its name and the build
  # tree's tag, so parallel tests, and two build trees testing at once, never meet; the
  # shm fixture clears this tree's objects before and after the run.
  halvik_session_tag(tag)
  # The user's own data folder (where the service tool logs when the shared folder cannot
  # be used) is the test's, never the real home.
  # Qt's runtime folder likewise: without one, Qt makes /tmp/runtime-<user> and leaves it.
  set(runtime ${CMAKE_BINARY_DIR}/test-runtime)
  file(MAKE_DIRECTORY ${runtime})
  file(CHMOD ${runtime} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(env HALVIK_IPC_SESSION=${tag}-${T_NAME} XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/${T_NAME}
      XDG_RUNTIME_DIR=${runtime} ${T_ENV})
  if("gui" IN_LIST T_LABELS OR "e2e" IN_LIST T_LABELS)
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Sanitized code runs several times slower; a test gets the time that buys.
  if(HALVIK_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}"
    FIXTURES_REQUIRED halvik_shm)
  halvik_add_shm_fixture()
endfunction()

# The prefix of this build tree's test sessions: "ctest" and a short hash of the tree.
function(halvik_session_tag out)
  string(MD5 hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${hash}" 0 8 hash)
  set(${out} "ctest${hash}" PARENT_SCOPE)
endfunction()

# Clears the shared objects that test sessions create, before the first and after the
# last test that uses them, whether the tests passed or not.
function(halvik_add_shm_fixture)
  get_property(done GLOBAL PROPERTY HALVIK_SHM_FIXTURE)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY HALVIK_SHM_FIXTURE TRUE)
  halvik_session_tag(tag)
  # Tests keep their objects in the user's object folder under their runtime folder.
  set(clear sh -c "rm -f ${CMAKE_BINARY_DIR}/test-runtime/halvik/halvik.*${tag}-*")
  add_test(NAME halvik_shm_clear_before COMMAND ${clear})
  add_test(NAME halvik_shm_clear_after COMMAND ${clear})
  set_tests_properties(halvik_shm_clear_before PROPERTIES FIXTURES_SETUP halvik_shm LABELS "unit;integration;gui;e2e")
  set_tests_properties(halvik_shm_clear_after PROPERTIES FIXTURES_CLEANUP halvik_shm LABELS "unit;integration;gui;e2e")
endfunction()

# halvik_add_device_library(NAME VSP30TProductionAPI SOURCES ... LIBS ...)
# A device library as the programs load it: "<NAME>.so", no lib prefix, no SONAME
# versioning, only the factories exported, and dlclose really unloads it.
function(halvik_add_device_library)
  cmake_parse_arguments(L "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${L_NAME} MODULE ${L_SOURCES})
  set_target_properties(${L_NAME} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${HALVIK_DEVLIB_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${L_NAME} PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/devapi/libs/exports.map)
  if(NOT HALVIK_DEVLIB_ALLOW_UNDEFINED)
    target_link_options(${L_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  target_link_libraries(${L_NAME} PRIVATE ${L_LIBS})
endfunction()
