# Run by clipbundle_add_bundle at build time (cmake -DOPTIONS=<file> -P): packs
# the clips of folder in a fresh copy of setup.ini and the sources it names, so
# that nothing is written into folder; checks the bundle; writes
# generated/name.c and name.h where their text changed; and writes
# work/packed.d, the files this pack read, for the next build to depend on.
# A pack that fails leaves no output of an earlier one, so the next build packs
# again. OPTIONS sets folder, name, generated, work, clipbundle_program,
# inspect_program, arg_WERROR, placement, and with CONVERT convert_program and
# arg_CONVERT (the format the copies are converted to before they are packed).
include("${OPTIONS}")
set(stamp "${work}/packed")
set(c_file "${generated}/${name}.c")
set(h_file "${generated}/${name}.h")
file(REMOVE "${stamp}")

# One line of clipbundle's, as words (its messages end in CR LF CR).
function(clipbundle_words text result)
  string(REGEX REPLACE "[\r\n]+" " " text "${text}")
  string(STRIP "${text}" text)
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# Fails the pack with message, leaving no C of an earlier pack.
function(clipbundle_fail message)
  file(REMOVE "${c_file}" "${h_file}")
  message(FATAL_ERROR "${message}")
endfunction()

# The folders a relative source name passes through (x/ of x/../a.wav), made
# below pack, so that the name reaches the same file from the copy of setup.ini.
# Its deepest climb above its start (2 for ../../a.wav) is in climb.
function(clipbundle_walk name pack climb)
  set(separators "/")
  if(CMAKE_HOST_WIN32)
    set(separators "/\\\\")
  endif()
  set(path "")
  set(depth 0)
  set(deepest 0)
  set(rest "${name}")
  while(rest MATCHES "^([^${separators}]*)[${separators}](.*)$")
    set(part "${CMAKE_MATCH_1}")
    set(rest "${CMAKE_MATCH_2}")
    string(APPEND path "${part}/")
    if(part STREQUAL "..")
      math(EXPR depth "${depth} - 1")
      math(EXPR above "0 - ${depth}")
      if(above GREATER deepest)
        set(deepest ${above})
      endif()
    elseif(NOT part STREQUAL "." AND NOT part STREQUAL "")
      math(EXPR depth "${depth} + 1")
      if(pack)
        file(MAKE_DIRECTORY "${pack}/${path}")
      endif()
    endif()
  endwhile()
  set(${climb} ${deepest} PARENT_SCOPE)
endfunction()

# The sources setup.ini names, as clipbundle-inspect reads it (setup.ini is only
# read); status 1 is a source it cannot read, for clipbundle to name below.
execute_process(COMMAND "${inspect_program}" --sources --json WORKING_DIRECTORY "${folder}"
                OUTPUT_VARIABLE sources ERROR_VARIABLE problems RESULT_VARIABLE status)
if(NOT status MATCHES "^[01]$")
  clipbundle_fail("clipbundle-inspect --sources failed in ${folder}: ${problems}")
endif()
string(JSON count LENGTH "${sources}" sources)
# Source indexes: none when count is 0 (foreach(RANGE) cannot go from 0 to -1).
set(indexes "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(at RANGE ${last})
    list(APPEND indexes ${at})
  endforeach()
endif()

# The copy, as deep below work/pack as the names climb above the folder. Names
# are read one at a time from the JSON and never made a list: a ; in one stays.
set(deepest 0)
foreach(at IN LISTS indexes)
  string(JSON source GET "${sources}" sources ${at} name)
  if(NOT IS_ABSOLUTE "${source}")
    clipbundle_walk("${source}" "" climb)
    if(climb GREATER deepest)
      set(deepest ${climb})
    endif()
  endif()
endforeach()
set(pack "${work}/pack")
file(REMOVE_RECURSE "${pack}")
string(REPEAT "/in" ${deepest} levels)
string(APPEND pack "${levels}")
file(MAKE_DIRECTORY "${pack}" "${generated}")
file(COPY_FILE "${folder}/setup.ini" "${pack}/setup.ini")

# The depfile: setup.ini and every source there is, so that a change to any of
# them (a source added under its name, edited or removed) packs again.
function(clipbundle_depfile_path path result)
  cmake_path(NORMAL_PATH path)
  string(REPLACE "\\" "/" path "${path}")
  string(REPLACE "$" "$$" path "${path}")
  string(REPLACE "#" "\\#" path "${path}")
  string(REPLACE " " "\\ " path "${path}")
  set(${result} "${path}" PARENT_SCOPE)
endfunction()
clipbundle_depfile_path("${stamp}" target_path)
clipbundle_depfile_path("${folder}/setup.ini" setup_path)
set(depfile "${target_path}: ${setup_path}")
foreach(at IN LISTS indexes)
  string(JSON source GET "${sources}" sources ${at} name)
  set(original "${source}")
  if(NOT IS_ABSOLUTE "${source}")
    set(original "${folder}/${source}")
  endif()
  # A source that is not there, or no file, is left so: clipbundle names it.
  if(EXISTS "${original}" AND NOT IS_DIRECTORY "${original}")
    # make takes ; % : = and others for its own in a depfile's names, whatever
    # the escapes: such a source is depended on through a link of a plain name.
    set(dependency_path "${original}")
    string(REGEX REPLACE "^[A-Za-z]:" "" plain "${original}")
    if(CMAKE_HOST_WIN32)
      string(REPLACE "\\" "/" plain "${plain}")
    endif()
    if(plain MATCHES "[;:%=*?|<>`$#\\[]")
      set(dependency_path "${work}/sources/${at}")
      file(MAKE_DIRECTORY "${work}/sources")
      file(REMOVE "${dependency_path}")
      file(CREATE_LINK "${original}" "${dependency_path}" SYMBOLIC RESULT linked)
      if(NOT linked EQUAL 0)
        set(dependency_path "")  # no link here: the build cannot see it change
      endif()
    endif()
    if(dependency_path)
      clipbundle_depfile_path("${dependency_path}" dependency)
      string(APPEND depfile " \\\n  ${dependency}")
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      clipbundle_walk("${source}" "${pack}" climb)
      file(COPY_FILE "${original}" "${pack}/${source}")
    endif()
  endif()
endforeach()
file(WRITE "${work}/packed.d" "${depfile}\n")

# With a converter, the copies are converted first and the copy of setup.ini
# pointed at the converted ones; the depfile keeps the folder's own sources.
if(convert_program)
  execute_process(COMMAND "${convert_program}" --format "${arg_CONVERT}" --into converted --update-setup
                  WORKING_DIRECTORY "${pack}" OUTPUT_QUIET ERROR_VARIABLE problems RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(NOTICE "${problems}")
    clipbundle_fail("clipbundle-convert could not convert the clips of ${folder}/setup.ini to ${arg_CONVERT} (status ${status})")
  endif()
endif()

execute_process(COMMAND "${clipbundle_program}" WORKING_DIRECTORY "${pack}" OUTPUT_VARIABLE said RESULT_VARIABLE status)
clipbundle_words("${said}" said)
if(NOT status EQUAL 0)
  # Its message on a line as it stands (an error's text would be rewrapped).
  message(NOTICE "clipbundle: ${said}")
  clipbundle_fail("clipbundle could not pack ${folder}/setup.ini (status ${status})")
endif()
execute_process(COMMAND "${inspect_program}" wav.bin WORKING_DIRECTORY "${pack}" OUTPUT_QUIET ERROR_VARIABLE problems
                RESULT_VARIABLE status)
if(status EQUAL 1 AND arg_WERROR)
  clipbundle_fail("clipbundle-inspect warns of the clips of ${folder} (WERROR):\n${problems}")
elseif(status EQUAL 1)
  message(WARNING "${problems}")
elseif(NOT status EQUAL 0)
  clipbundle_fail("clipbundle-inspect could not check the bundle: ${problems}")
endif()

# Each file is replaced only when its text changes, so that the sources that
# include name.h compile again only then.
foreach(kind c h)
  set(option --c-array "${name}" ${placement})
  if(kind STREQUAL "h")
    set(option --c-header "${name}")
  endif()
  execute_process(COMMAND "${inspect_program}" ${option} wav.bin WORKING_DIRECTORY "${pack}"
                  OUTPUT_FILE "${generated}/${name}.${kind}.new" ERROR_VARIABLE problems RESULT_VARIABLE status)
  # Status 0 with the sound's warnings; 1 is a broken bundle, which gives no C.
  if(NOT status EQUAL 0)
    clipbundle_fail("clipbundle-inspect ${option} failed: ${problems}")
  endif()
  file(COPY_FILE "${generated}/${name}.${kind}.new" "${generated}/${name}.${kind}" ONLY_IF_DIFFERENT)
  file(REMOVE "${generated}/${name}.${kind}.new")
endforeach()
file(TOUCH "${stamp}")
