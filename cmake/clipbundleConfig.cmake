# find_package(clipbundle CONFIG): the programs as clipbundle::clipbundle,
# clipbundle::inspect and (where it was built) clipbundle::convert, the device's bundle reader as clipbundle::bundle, and
# clipbundle_add_bundle(), which packs a folder of clips into a target at build time.
include(${CMAKE_CURRENT_LIST_DIR}/clipbundleTargets.cmake)

# clipbundle_add_bundle(<target> FOLDER <dir> [NAME <name>] [CONVERT <rate>,<bits>,<channels>])
#
# Packs the clips that <dir>/setup.ini names, in a copy under the build tree
# (the source tree is only read), checks the bundle, and adds <name>.c (the
# array <name>[] and <name>_len) and <name>.h (their declarations and a macro for
# each clip's offset, length and format) to <target>, with the reader. NAME
# defaults to the folder's name made a C identifier. The build packs again when
# setup.ini or a source changes, and fails with clipbundle's message when the
# pack fails. The generated .c is C: the project must enable C. With CONVERT, the
# copies of the sources are first converted by clipbundle-convert into that
# format, so the folder may hold an editor's exports as they are.
function(clipbundle_add_bundle target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER;NAME;CONVERT" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_FOLDER OR NOT TARGET ${target})
    message(FATAL_ERROR "usage: clipbundle_add_bundle(<target> FOLDER <dir> [NAME <name>] "
                        "[CONVERT <rate>,<bits>,<channels>]), for a target made before")
  endif()
  set(convert_program "")
  if(arg_CONVERT)
    if(NOT TARGET clipbundle::convert)
      message(FATAL_ERROR "clipbundle_add_bundle: CONVERT needs clipbundle-convert, which this clipbundle lacks")
    endif()
    get_target_property(convert_program clipbundle::convert LOCATION)
  endif()
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT "C" IN_LIST languages)
    message(FATAL_ERROR "clipbundle_add_bundle: the bundle is C source; enable C (project(... LANGUAGES C))")
  endif()
  get_filename_component(folder "${arg_FOLDER}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT EXISTS "${folder}/setup.ini")
    message(FATAL_ERROR "clipbundle_add_bundle: ${folder} holds no setup.ini")
  endif()
  if(arg_NAME)
    set(name "${arg_NAME}")
  else()
    get_filename_component(name "${folder}" NAME)
    string(MAKE_C_IDENTIFIER "${name}" name)
  endif()
  get_target_property(clipbundle_program clipbundle::clipbundle LOCATION)
  get_target_property(inspect_program clipbundle::inspect LOCATION)

  # The sources setup.ini names, as the inspector reads it; a change to setup.ini
  # configures again, so a new name is depended on too.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${folder}/setup.ini")
  execute_process(COMMAND "${inspect_program}" --sources --json WORKING_DIRECTORY "${folder}"
                  OUTPUT_VARIABLE sources RESULT_VARIABLE status)
  if(NOT status MATCHES "^[01]$")
    message(FATAL_ERROR "clipbundle_add_bundle: clipbundle-inspect --sources failed in ${folder}")
  endif()
  string(JSON count LENGTH "${sources}" sources)
  set(depends "${folder}/setup.ini")
  set(copies "")
  set(depth 0)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON source GET "${sources}" sources ${i} name)
      # A source that is not there is no dependency (make would stop, saying it
      # knows no way to make it): the pack fails instead, naming it.
      if(IS_ABSOLUTE "${source}")
        if(EXISTS "${source}")
          list(APPEND depends "${source}")
        endif()
      else()
        # A relative name is copied to the same place from the copy of setup.ini;
        # a name that climbs out of the folder has the copy made deeper for it.
        cmake_path(SET normal NORMALIZE "${source}")
        set(rest "${normal}")
        set(levels 0)
        while(rest MATCHES "^\\.\\./(.*)$")
          set(rest "${CMAKE_MATCH_1}")
          math(EXPR levels "${levels} + 1")
        endwhile()
        if(levels GREATER depth)
          set(depth ${levels})
        endif()
        if(EXISTS "${folder}/${normal}")
          list(APPEND depends "${folder}/${normal}")
        endif()
        list(APPEND copies "${normal}")
      endif()
    endforeach()
  endif()
  set(work "${CMAKE_CURRENT_BINARY_DIR}/clipbundle/${name}")
  set(pack "${work}/pack")
  if(depth GREATER 0)
    foreach(level RANGE 1 ${depth})
      string(APPEND pack "/in")
    endforeach()
  endif()
  set(generated "${work}/include")
  add_custom_command(
    OUTPUT "${generated}/${name}.c" "${generated}/${name}.h"
    COMMAND "${CMAKE_COMMAND}" "-DFOLDER=${folder}" "-DROOT=${work}/pack" "-DPACK=${pack}" "-DCOPIES=${copies}" "-DNAME=${name}"
            "-DCLIPBUNDLE=${clipbundle_program}" "-DINSPECT=${inspect_program}" "-DGENERATED=${generated}"
            "-DCONVERTER=${convert_program}" "-DFORMAT=${arg_CONVERT}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/clipbundle_pack.cmake"
    DEPENDS ${depends} "${clipbundle_program}" "${inspect_program}" ${convert_program}
            "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/clipbundle_pack.cmake"
    COMMENT "Packing the clips of ${folder} into ${name}.c and ${name}.h"
    VERBATIM)
  target_sources(${target} PRIVATE "${generated}/${name}.c" "${generated}/${name}.h")
  target_include_directories(${target} PRIVATE "${generated}")
  target_link_libraries(${target} PRIVATE clipbundle::bundle)
endfunction()
