# Cross-compiling for 64-bit Windows with Debian's mingw-w64. The posix thread model is the
# one whose libstdc++ has std::thread, std::mutex and std::condition_variable.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MURVEN_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MURVEN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MURVEN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MURVEN_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MURVEN_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MURVEN_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the mingw-w64 tree and from the Windows libraries that
# the build makes for itself (added to this list once they are built); programs that run
# during the build are the host's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MURVEN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
