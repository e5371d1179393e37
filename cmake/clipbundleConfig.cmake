# find_package(clipbundle CONFIG): the programs as clipbundle::clipbundle,
# clipbundle::inspect and (where it was built) clipbundle::convert, the device's bundle reader as clipbundle::bundle (C99, or
# any C++), and clipbundle_add_bundle(), which packs a folder of clips into a
# target at build time.
if(CMAKE_VERSION VERSION_LESS 3.25)
  message(FATAL_ERROR "clipbundle's CMake package needs CMake 3.25 or later; this is CMake ${CMAKE_VERSION}")
endif()
# The functions below keep these policies wherever they are called from.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/clipbundleTargets.cmake)

# clipbundle_add_bundle(<target> FOLDER <dir> [NAME <name>] [ALIGN <n>]
#                       [SECTION <section>] [WERROR]
#                       [CONVERT <rate>,<bits>,<channels>])
#
# Packs the clips that <dir>/setup.ini names, in a copy under the build tree
# (the source tree is only read), checks the bundle, and adds <name>.c (the
# array <name>[] and <name>_len) and <name>.h (their declarations and a macro for
# each clip's offset, length and format) to <target>, with the reader. NAME
# defaults to the folder's name made a C identifier (clips_ in front where that
# is none, as for 8bit). ALIGN and SECTION place the array as
# clipbundle-inspect's --align and --section do. A bundle whose sound
# clipbundle-inspect warns of builds with the warnings shown; with WERROR it
# fails the build.
#
# The build packs again when setup.ini, a source it names or an option changes;
# the pack finds the sources when it runs, so a source added, removed or edited
# counts without configuring again. A failed pack fails the build with
# clipbundle's message. One folder may serve several targets: the calls from one
# directory with the same FOLDER and NAME share one pack. The generated .c is C:
# the project must enable C. With CONVERT, the copies of the sources are first
# converted by clipbundle-convert into that format, so the folder may hold an
# editor's exports as they are; the build still depends on those exports.
function(clipbundle_add_bundle target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WERROR" "FOLDER;NAME;ALIGN;SECTION;CONVERT" "")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_FOLDER OR NOT TARGET "${target}")
    message(FATAL_ERROR "usage: clipbundle_add_bundle(<target> FOLDER <dir> [NAME <name>] [ALIGN <n>] "
                        "[SECTION <section>] [WERROR] [CONVERT <rate>,<bits>,<channels>]), for a target made before")
  endif()
  set(convert_program "")
  if(DEFINED arg_CONVERT)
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
  get_target_property(clipbundle_program clipbundle::clipbundle LOCATION)
  get_target_property(inspect_program clipbundle::inspect LOCATION)

  set(placement "")
  if(DEFINED arg_ALIGN)
    list(APPEND placement --align "${arg_ALIGN}")
  endif()
  if(DEFINED arg_SECTION)
    list(APPEND placement --section "${arg_SECTION}")
  endif()
  if(placement)
    _clipbundle_c_problem(clips "${placement}" problem)
    if(problem)
      message(FATAL_ERROR "clipbundle_add_bundle(${target} ALIGN/SECTION): ${problem}")
    endif()
  endif()
  if(arg_NAME)
    set(name "${arg_NAME}")
    _clipbundle_c_problem("${name}" "" problem)
    if(problem)
      message(FATAL_ERROR "clipbundle_add_bundle(${target} NAME ${name}): ${problem}")
    endif()
  else()
    _clipbundle_default_name("${folder}" name)
  endif()

  # One pack for each NAME in a directory: the same folder and options share it,
  # anything else under that NAME (or one that differs only in case, as its
  # macros and file names would not) is an error.
  string(TOUPPER "${name}" key)
  set(settings "${folder}|${arg_ALIGN}|${arg_SECTION}|${arg_WERROR}|${arg_CONVERT}")
  get_property(taken DIRECTORY PROPERTY "clipbundle_bundle_${key}")
  get_property(taken_by DIRECTORY PROPERTY "clipbundle_bundle_${key}_call")
  if(DEFINED taken AND NOT taken STREQUAL settings)
    message(FATAL_ERROR "clipbundle_add_bundle(${target} FOLDER ${arg_FOLDER}): the NAME ${name} is taken in this "
                        "directory by ${taken_by}; give this bundle a NAME of its own")
  endif()
  get_property(target_names TARGET "${target}" PROPERTY clipbundle_bundle_names)
  if(key IN_LIST target_names)
    message(FATAL_ERROR "clipbundle_add_bundle(${target} FOLDER ${arg_FOLDER}): ${target} already has a bundle "
                        "named ${name} (its symbols and macros would clash); give this one a NAME of its own")
  endif()
  set_property(TARGET "${target}" APPEND PROPERTY clipbundle_bundle_names "${key}")

  set(work "${CMAKE_CURRENT_BINARY_DIR}/clipbundle/${name}")
  set(generated "${work}/include")
  string(SHA1 directory_key "${CMAKE_CURRENT_BINARY_DIR}")
  string(SUBSTRING "${directory_key}" 0 8 directory_key)
  set(pack_target "clipbundle_pack_${name}_${directory_key}")
  if(NOT DEFINED taken)
    set_property(DIRECTORY PROPERTY "clipbundle_bundle_${key}" "${settings}")
    set_property(DIRECTORY PROPERTY "clipbundle_bundle_${key}_call" "clipbundle_add_bundle(${target} FOLDER ${arg_FOLDER})")
    # What the pack is to do, for the build; rewritten only when it changes, and
    # then it packs again. Bracketed, so that any path is taken as it is.
    set(options "${work}/pack-options.cmake")
    set(text "")
    foreach(variable folder name generated work clipbundle_program inspect_program arg_WERROR convert_program
                     arg_CONVERT)
      string(APPEND text "set(${variable} [==[${${variable}}]==])\n")
    endforeach()
    string(APPEND text "set(placement ${placement})\n")
    file(CONFIGURE OUTPUT "${options}" CONTENT "${text}" @ONLY)
    set(stamp "${work}/packed")
    add_custom_command(
      OUTPUT "${stamp}"
      BYPRODUCTS "${generated}/${name}.c" "${generated}/${name}.h"
      COMMAND "${CMAKE_COMMAND}" "-DOPTIONS=${options}" -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/clipbundle_pack.cmake"
      DEPENDS "${folder}/setup.ini" "${options}" "${clipbundle_program}" "${inspect_program}" ${convert_program}
              "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/clipbundle_pack.cmake"
      DEPFILE "${work}/packed.d"
      COMMENT "Packing the clips of ${folder} into ${name}.c and ${name}.h"
      VERBATIM)
    add_custom_target("${pack_target}" DEPENDS "${stamp}")
  endif()
  # The target may live in another directory: it is told the files are made.
  set_source_files_properties("${generated}/${name}.c" "${generated}/${name}.h" TARGET_DIRECTORY "${target}"
                              PROPERTIES GENERATED TRUE)
  target_sources("${target}" PRIVATE "${generated}/${name}.c" "${generated}/${name}.h")
  target_include_directories("${target}" PRIVATE "${generated}")
  target_link_libraries("${target}" PRIVATE clipbundle::bundle)
  add_dependencies("${target}" "${pack_target}")
endfunction()

# Why name and placement (--align, --section) cannot make a bundle's C (in
# result), as clipbundle-inspect judges them, given a bundle of one clip; empty
# when they can. Names that start with clipbundle are the reader's.
function(_clipbundle_c_problem name placement result)
  string(TOLOWER "${name}" lower)
  if(lower MATCHES "^clipbundle")
    set(${result} "names that start with clipbundle are the reader's (clipbundle_parse, CLIPBUNDLE_OK)" PARENT_SCOPE)
    return()
  endif()
  set(probe "${CMAKE_BINARY_DIR}/CMakeFiles/clipbundle/probe.bin")
  if(NOT EXISTS "${probe}")
    # Count 1, a clip of 0x0101 bytes: no zero byte, which CMake cannot write.
    string(ASCII 1 one)
    string(REPEAT "x" 257 clip)
    file(WRITE "${probe}" "${one}${one}${one}${clip}")
  endif()
  get_target_property(inspect_program clipbundle::inspect LOCATION)
  execute_process(COMMAND "${inspect_program}" --c-array "${name}" ${placement} "${probe}"
                  OUTPUT_QUIET ERROR_VARIABLE problem RESULT_VARIABLE status)
  if(status EQUAL 2)
    # Its first line says why; the next points to --help.
    string(REGEX REPLACE "\n.*" "" problem "${problem}")
    set(${result} "${problem}" PARENT_SCOPE)
  elseif(NOT status MATCHES "^[01]$")
    set(${result} "clipbundle-inspect did not run (${status}): ${problem}" PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

# The NAME that folder gives: its name with each run of other characters made
# one _, trimmed of _ at the ends; clips_ in front where that is no NAME (it
# starts with a digit or is a keyword) or nothing is left.
function(_clipbundle_default_name folder result)
  get_filename_component(name "${folder}" NAME)
  string(MAKE_C_IDENTIFIER "${name}" name)
  string(REGEX REPLACE "__+" "_" name "${name}")
  string(REGEX REPLACE "^_|_$" "" name "${name}")
  if(name STREQUAL "")
    set(name clips)
  endif()
  _clipbundle_c_problem("${name}" "" problem)
  if(problem)
    _clipbundle_c_problem("clips_${name}" "" prefixed_problem)
    if(prefixed_problem)
      message(FATAL_ERROR "clipbundle_add_bundle: ${folder} gives no NAME of its own (${problem}); give one")
    endif()
    set(name "clips_${name}")
  endif()
  set(${result} "${name}" PARENT_SCOPE)
endfunction()
cmake_policy(POP)
