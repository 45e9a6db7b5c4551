# murven_embed_assets(NAME name ROOT dir OUTPUT_DIR dir [ONLY path...] [DEFINES name=value...]
#                     OUT_SOURCE var)
# Generates <OUTPUT_DIR>/<name>_assets.{h,cpp} from the files below ROOT, again whenever a
# file there is added, removed or changed (the glob is checked at every build).
include_guard(GLOBAL)

# When cross-compiling, point this at an embed-assets built for the build machine.
set(MURVEN_EMBED_ASSETS_TOOL "" CACHE FILEPATH "A host build of embed-assets (cross builds only)")

function(murven_embed_assets)
  cmake_parse_arguments(arg "" "NAME;ROOT;OUTPUT_DIR;OUT_SOURCE" "ONLY;DEFINES" ${ARGN})
  if(arg_ONLY)
    set(inputs "")
    set(only_args "")
    foreach(relative IN LISTS arg_ONLY)
      # Globbing the folder makes the build notice when the file appears or goes.
      get_filename_component(parent "${arg_ROOT}/${relative}" DIRECTORY)
      file(GLOB present CONFIGURE_DEPENDS "${parent}/*")
      if("${arg_ROOT}/${relative}" IN_LIST present)
        list(APPEND inputs "${arg_ROOT}/${relative}")
      endif()
      list(APPEND only_args --only "${relative}")
    endforeach()
  else()
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false "${arg_ROOT}/*")
    set(only_args "")
  endif()
  set(define_args "")
  foreach(definition IN LISTS arg_DEFINES)
    list(APPEND define_args --define "${definition}")
  endforeach()
  if(MURVEN_EMBED_ASSETS_TOOL)
    set(tool "${MURVEN_EMBED_ASSETS_TOOL}")
    set(tool_dep "${MURVEN_EMBED_ASSETS_TOOL}")
  else()
    set(tool "$<TARGET_FILE:embed-assets>")
    set(tool_dep embed-assets)
  endif()
  set(header "${arg_OUTPUT_DIR}/${arg_NAME}_assets.h")
  set(source "${arg_OUTPUT_DIR}/${arg_NAME}_assets.cpp")
  add_custom_command(
    OUTPUT "${header}" "${source}"
    COMMAND "${tool}" --root "${arg_ROOT}" --name "${arg_NAME}" --header "${header}"
            --source "${source}" ${only_args} ${define_args}
    DEPENDS ${tool_dep} ${inputs}
    COMMENT "Embedding ${arg_NAME} assets from ${arg_ROOT}"
    VERBATIM)
  # The tables are long string literals of binary data; ISO C++ only promises 64 KiB ones.
  set_source_files_properties("${source}" PROPERTIES COMPILE_OPTIONS "-Wno-overlength-strings")
  set(${arg_OUT_SOURCE} "${source}" PARENT_SCOPE)
endfunction()
