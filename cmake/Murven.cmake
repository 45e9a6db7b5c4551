# Build helpers shared by every area of the project.

# The machine's cache of work that does not change from one checkout to the next (compiled
# objects, the Windows libraries, the WebView2 SDK), outside every checkout so that a fresh
# clone reuses it: $MURVEN_CACHE_DIR, else $XDG_CACHE_HOME/murven, else ~/.cache/murven.
if(DEFINED ENV{MURVEN_CACHE_DIR} AND NOT "$ENV{MURVEN_CACHE_DIR}" STREQUAL "")
  set(murven_default_cache "$ENV{MURVEN_CACHE_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(murven_default_cache "$ENV{XDG_CACHE_HOME}/murven")
else()
  set(murven_default_cache "$ENV{HOME}/.cache/murven")
endif()
set(MURVEN_CACHE_DIR "${murven_default_cache}" CACHE PATH "The machine's build cache")

# Every compile goes through ccache when the machine has it (cmake/compiler-cache).
option(MURVEN_COMPILER_CACHE "Compile through ccache" ON)
find_program(MURVEN_CCACHE ccache)
if(MURVEN_COMPILER_CACHE AND MURVEN_CCACHE)
  set(murven_launcher "${PROJECT_SOURCE_DIR}/cmake/compiler-cache" "${MURVEN_CACHE_DIR}/ccache"
                      "${PROJECT_SOURCE_DIR}")
  set(CMAKE_C_COMPILER_LAUNCHER ${murven_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${murven_launcher})
endif()

# Adds each folder matching the glob patterns (relative to the source root) that has a
# CMakeLists.txt of its own.
function(murven_add_areas)
  foreach(pattern IN LISTS ARGN)
    file(GLOB candidates LIST_DIRECTORIES true CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/${pattern}")
    list(SORT candidates)
    foreach(dir IN LISTS candidates)
      get_property(done GLOBAL PROPERTY "murven_area_${dir}")
      if(IS_DIRECTORY "${dir}" AND EXISTS "${dir}/CMakeLists.txt" AND NOT done)
        set_property(GLOBAL PROPERTY "murven_area_${dir}" TRUE)
        add_subdirectory("${dir}")
      endif()
    endforeach()
  endforeach()
endfunction()

# The sources of the current folder for this OS: the portable *.cpp files and the
# *_linux.cpp (or, on Windows, *_windows.cpp) twins that hold its system calls.
function(murven_platform_sources out)
  file(GLOB portable CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER portable EXCLUDE REGEX "_(linux|windows)\\.cpp$")
  if(WIN32)
    file(GLOB system CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_windows.cpp")
  else()
    file(GLOB system CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_linux.cpp")
  endif()
  set(${out} ${portable} ${system} PARENT_SCOPE)
endfunction()

# Warnings for our own targets only; third-party code is never built here.
function(murven_warnings target)
  # Beyond -Wall: implicit narrowing, shadowed names, C casts and deletes through a base
  # without a virtual destructor hide faults that -Wall lets through.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor)
  # g++ 12 at -O2/-O3 reports overlapping copies inside libstdc++'s own std::string
  # replace/assign once they are inlined (a known false positive fixed in g++ 13).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(MURVEN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# murven_library(name [STATIC|INTERFACE] SOURCES ... DEPS ... )
# A library whose headers are included as "<area>/<file>.h" from src/ (for example
# "platform/json/reader.h" or "update/manifest.h").
function(murven_library name)
  cmake_parse_arguments(arg "INTERFACE" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  # An area whose sources are not written yet is a header-only library until they are.
  if(arg_INTERFACE OR NOT arg_SOURCES)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${arg_DEPS} ${arg_PRIVATE_DEPS})
  else()
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} PUBLIC ${arg_DEPS} PRIVATE ${arg_PRIVATE_DEPS})
    murven_warnings(${name})
  endif()
endfunction()

# murven_test(name LABEL unit|integration|slow|shell|e2e SOURCES ... DEPS ... [TIMEOUT s]
#             [RESOURCE_LOCK lock] [RUN_SERIAL])
# One GoogleTest executable; every test in it becomes a CTest test with the label. Tests that
# hold the same lock never run at the same time; a serial test runs with no other test of its
# run beside it.
# The target tests_<label> builds the test programs of one label (and, through their
# dependencies, the programs they start), so that a build for some labels only compiles
# nothing else.
function(murven_test name)
  cmake_parse_arguments(arg "RUN_SERIAL" "LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${arg_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  murven_warnings(${name})
  if(NOT TARGET tests_${arg_LABEL})
    add_custom_target(tests_${arg_LABEL})
  endif()
  add_dependencies(tests_${arg_LABEL} ${name})
  # Cross-built tests run under Wine (the emulator) and carry the `windows` label instead
  # (their names still start with the kind), and share one Wine server that stays up for
  # the whole run.
  set(label ${arg_LABEL})
  set(extra)
  if(WIN32)
    set(label windows)
    set(extra FIXTURES_REQUIRED wine_server)
  endif()
  if(arg_RESOURCE_LOCK)
    list(APPEND extra RESOURCE_LOCK ${arg_RESOURCE_LOCK})
  endif()
  if(arg_RUN_SERIAL)
    list(APPEND extra RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    TEST_PREFIX "${arg_LABEL}."
    PROPERTIES LABELS ${label} TIMEOUT ${arg_TIMEOUT} ${extra})
endfunction()

# A Wine session kept up from the first to the last test under Wine: a virtual screen for
# the tests that open windows, and one Wine server, so that each test program starts in a
# fraction of a second instead of bringing Wine's services up anew (cmake/wine-session).
function(murven_wine_fixture)
  add_test(NAME windows.wine_server_start
           COMMAND "${CMAKE_COMMAND}" -E env ${MURVEN_WINE_ENV}
                   "${PROJECT_SOURCE_DIR}/cmake/wine-session" start "${MURVEN_WINE_SESSION}"
                   "${WINESERVER}" "${WINE64}" "$<TARGET_FILE:wine-desktop>")
  add_test(NAME windows.wine_server_stop
           COMMAND "${CMAKE_COMMAND}" -E env ${MURVEN_WINE_ENV}
                   "${PROJECT_SOURCE_DIR}/cmake/wine-session" stop "${MURVEN_WINE_SESSION}"
                   "${WINESERVER}")
  set_tests_properties(windows.wine_server_start PROPERTIES FIXTURES_SETUP wine_server
                       LABELS windows)
  set_tests_properties(windows.wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server
                       LABELS windows)
endfunction()
