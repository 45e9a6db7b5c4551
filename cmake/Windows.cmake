# The Windows cross build (the `windows` preset, cmake/mingw-w64-x86_64.cmake): the Windows
# libraries it links, the WebView2 SDK, and Wine to run what it builds. Included from the
# top CMakeLists.txt before any package is looked for.

# Programs are linked whole (C and C++ runtimes, winpthread), so that they run from any
# folder, under Wine too, without DLLs beside them.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -static")
# The resource compiler (windres) for the executable's resources.
enable_language(RC)
# Windows 10 and later: the API level the platform layer is written against.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN
                        NOMINMAX)

# The version block's company name: the application identifier's second label.
string(REPLACE "." ";" identifier_labels "${MURVEN_APP_IDENTIFIER}")
list(GET identifier_labels 1 MURVEN_COMPANY_NAME)

# OpenSSL, curl, Brotli and GoogleTest, built once per version and recipe into the machine's
# cache and shared by every checkout there.
set(MURVEN_WINDOWS_DEPS "${MURVEN_CACHE_DIR}/windows-deps")
execute_process(
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/windows-deps" "${MURVEN_WINDOWS_DEPS}"
          "${CMAKE_TOOLCHAIN_FILE}" "${CMAKE_BINARY_DIR}/windows-deps-prefixes.txt"
  RESULT_VARIABLE deps_result)
if(NOT deps_result EQUAL 0)
  message(FATAL_ERROR "Building the Windows libraries failed (scripts/windows-deps)")
endif()
file(STRINGS "${CMAKE_BINARY_DIR}/windows-deps-prefixes.txt" deps_prefixes)
list(APPEND CMAKE_FIND_ROOT_PATH ${deps_prefixes})
list(APPEND CMAKE_PREFIX_PATH ${deps_prefixes})
set(OPENSSL_USE_STATIC_LIBS ON)
foreach(prefix IN LISTS deps_prefixes)
  if(prefix MATCHES "/openssl-[^/]*$")
    set(OPENSSL_ROOT_DIR "${prefix}")
  endif()
endforeach()
# Static OpenSSL on Windows also needs the system libraries it calls (sockets, the
# certificate store, the system random source, the event log and message boxes).
find_package(OpenSSL REQUIRED)
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32
                                                                         bcrypt advapi32 user32)
# curl's own package file describes its static library and what it needs (ws2_32 and the
# rest, CURL_STATICLIB for its users).
find_package(CURL CONFIG REQUIRED)

# The WebView2 SDK from its NuGet package, restored by the .NET SDK into the machine's cache,
# pinned by tools/webview2/webview2.csproj.
set(webview2_packages "${MURVEN_CACHE_DIR}/nuget")
file(STRINGS "${PROJECT_SOURCE_DIR}/tools/webview2/webview2.csproj" webview2_reference
     REGEX "Microsoft.Web.WebView2\" Version=")
string(REGEX REPLACE ".*Version=\"([^\"]+)\".*" "\\1" MURVEN_WEBVIEW2_VERSION
                     "${webview2_reference}")
set(webview2_native
    "${webview2_packages}/microsoft.web.webview2/${MURVEN_WEBVIEW2_VERSION}/build/native")
if(NOT EXISTS "${webview2_native}/include/WebView2.h")
  find_program(DOTNET dotnet REQUIRED)
  execute_process(COMMAND "${DOTNET}" --version OUTPUT_VARIABLE dotnet_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" dotnet_framework "${dotnet_version}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            "${DOTNET}" restore "${PROJECT_SOURCE_DIR}/tools/webview2/webview2.csproj"
            --packages "${webview2_packages}"
            "-p:BaseIntermediateOutputPath=${CMAKE_BINARY_DIR}/webview2-obj/"
            "-p:DotnetFramework=net${dotnet_framework}"
    RESULT_VARIABLE restore_result)
  if(NOT restore_result EQUAL 0)
    message(FATAL_ERROR "Restoring the WebView2 SDK ${MURVEN_WEBVIEW2_VERSION} failed")
  endif()
endif()
find_path(WEBVIEW2_INCLUDE_DIR WebView2.h PATHS "${webview2_native}/include" NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
# The SDK's own loader DLL, which ships beside the executable. Nothing links it: the backend
# loads it when the program runs (src/platform/webshell/webview2/engine.cpp), so that a
# missing loader is the launcher's to report rather than a start the system refuses.
find_file(WEBVIEW2_LOADER_DLL WebView2Loader.dll PATHS "${webview2_native}/x64"
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
message(STATUS "WebView2 SDK ${MURVEN_WEBVIEW2_VERSION}: ${webview2_native}")

# Wine runs the tests. Its prefix lives in the build folder, is made once here with no
# window and no network, and is never the user's own.
find_program(WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(MURVEN_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
# mscoree and mshtml off: a new prefix would otherwise offer to download Mono and Gecko.
set(MURVEN_WINE_ENV WINEPREFIX=${MURVEN_WINEPREFIX} WINEDEBUG=-all
                    "WINEDLLOVERRIDES=mscoree,mshtml=" WINEARCH=win64)
if(NOT EXISTS "${MURVEN_WINEPREFIX}/system.reg")
  message(STATUS "Making the Wine prefix ${MURVEN_WINEPREFIX}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env ${MURVEN_WINE_ENV} --unset=DISPLAY --unset=WAYLAND_DISPLAY
            "${WINE64}" wineboot --init
    OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${MURVEN_WINE_ENV} "${WINESERVER}" --wait)
endif()
# Test programs run on the session's virtual screen once the session is up (cmake/wine-session).
set(MURVEN_WINE_SESSION "${CMAKE_BINARY_DIR}/wine-session")
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;${MURVEN_WINE_ENV};${PROJECT_SOURCE_DIR}/cmake/wine-session;run;${MURVEN_WINE_SESSION};${WINE64}")

# Brotli's decoder for the embedded assets, from the static libraries built above (the
# build machine's pkg-config would describe the Linux ones).
foreach(prefix IN LISTS deps_prefixes)
  if(prefix MATCHES "/brotli-[^/]*$")
    set(brotli_prefix "${prefix}")
  endif()
endforeach()
find_path(BROTLI_INCLUDE_DIR brotli/decode.h PATHS "${brotli_prefix}/include" NO_DEFAULT_PATH
          REQUIRED)
find_library(BROTLI_DEC_LIBRARY NAMES brotlidec-static brotlidec
             PATHS "${brotli_prefix}/lib" NO_DEFAULT_PATH REQUIRED)
find_library(BROTLI_COMMON_LIBRARY NAMES brotlicommon-static brotlicommon
             PATHS "${brotli_prefix}/lib" NO_DEFAULT_PATH REQUIRED)
add_library(PkgConfig::BROTLI_DEC INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::BROTLI_DEC PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${BROTLI_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES "${BROTLI_DEC_LIBRARY};${BROTLI_COMMON_LIBRARY}")

# The programs that run during the build (the asset embedder) are built for this machine in
# a folder of their own, from the same sources.
include(ExternalProject)
set(MURVEN_HOST_TOOLS_DIR "${CMAKE_BINARY_DIR}/host-tools")
set(MURVEN_EMBED_ASSETS_TOOL "${MURVEN_HOST_TOOLS_DIR}/tools/embed-assets/embed-assets")
ExternalProject_Add(host_tools
  SOURCE_DIR "${PROJECT_SOURCE_DIR}"
  BINARY_DIR "${MURVEN_HOST_TOOLS_DIR}"
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DMURVEN_HOST_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc
             -DCMAKE_CXX_COMPILER=g++ -DMURVEN_BUILD_TESTS=OFF -DMURVEN_BUILD_BENCH=OFF
  BUILD_COMMAND "${CMAKE_COMMAND}" --build . --target embed-assets
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS "${MURVEN_EMBED_ASSETS_TOOL}")
