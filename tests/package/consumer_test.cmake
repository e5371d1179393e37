# The CMake package as a firmware project uses it: BUILD installed into a prefix
# of its own, the example firmware (a copy of EXAMPLE in WORK) configured against
# it, built and run; then a changed source packs again, one clip plays as well as
# two, a source that is missing fails the build with clipbundle's message, and
# the clips' folder is never written.
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${WORK}/prefix" OUTPUT_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY "${WORK}/example")
file(COPY "${EXAMPLE}/" DESTINATION "${WORK}/example" PATTERN wav.bin EXCLUDE)
set(clips "${WORK}/example")

# The files of the clips' folder and their contents, as one text.
function(folder_state result)
  file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE "${clips}" "${clips}/*")
  list(SORT files)
  set(state "")
  foreach(file IN LISTS files)
    set(hash "folder")
    if(NOT IS_DIRECTORY "${clips}/${file}")
      file(SHA256 "${clips}/${file}" hash)
    endif()
    string(APPEND state "${file} ${hash}\n")
  endforeach()
  set(${result} "${state}" PARENT_SCOPE)
endfunction()

# Builds the firmware; fails the test unless the build ends as expected (0 or
# not), with its output in built.
function(build_firmware expect_success)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/build" RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(expect_success AND NOT status EQUAL 0)
    message(FATAL_ERROR "the firmware does not build:\n${out}")
  elseif(NOT expect_success AND status EQUAL 0)
    message(FATAL_ERROR "the firmware builds where it should not:\n${out}")
  endif()
  set(built "${out}" PARENT_SCOPE)
endfunction()

# Runs the firmware; fails the test unless it prints expected.
function(expect_playing expected)
  execute_process(COMMAND "${WORK}/build/player" OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
    message(FATAL_ERROR "the firmware played (status ${status}):\n${out}\nnot:\n${expected}")
  endif()
endfunction()

folder_state(before)
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${clips}/firmware" -B "${WORK}/build" -G "${GENERATOR}"
                        "-DCMAKE_PREFIX_PATH=${WORK}/prefix" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
build_firmware(TRUE)
expect_playing("clip 1: 4000 bytes at 8000 Hz, 500 ms, peak 100 of 128\nclip 2: 2000 bytes at 8000 Hz, 250 ms, peak 100 of 128\n")
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${WORK}/build" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
folder_state(after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the build wrote into the clips' folder:\n${before}\nis now:\n${after}")
endif()

# A source changes: the next build packs it.
execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1)
file(COPY_FILE "${clips}/tone880.wav" "${clips}/tone440.wav")
build_firmware(TRUE)
expect_playing("clip 1: 2000 bytes at 8000 Hz, 250 ms, peak 100 of 128\nclip 2: 2000 bytes at 8000 Hz, 250 ms, peak 100 of 128\n")

# setup.ini names one clip: the firmware builds and plays it.
execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1)
file(WRITE "${clips}/setup.ini" "[wavfiles]\nfile1=tone880.wav\n")
build_firmware(TRUE)
expect_playing("clip 1: 2000 bytes at 8000 Hz, 250 ms, peak 100 of 128\n")

# setup.ini names a source that is not there: the build fails, saying so.
execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1)
file(WRITE "${clips}/setup.ini" "[wavfiles]\nfile1=tone440.wav\nfile2=missing.wav\n")
build_firmware(FALSE)
if(NOT built MATCHES "Error when opening file missing\\.wav\\.")
  message(FATAL_ERROR "the failed build does not give clipbundle's message:\n${built}")
endif()
file(READ "${clips}/setup.ini" settings)
if(NOT settings STREQUAL "[wavfiles]\nfile1=tone440.wav\nfile2=missing.wav\n")
  message(FATAL_ERROR "setup.ini was written: ${settings}")
endif()

# NAME taken from the folder's name, made an identifier; a source named from
# outside the folder, up two levels, is packed from where it is.
file(MAKE_DIRECTORY "${WORK}/other/my-clips" "${WORK}/shared")
file(COPY_FILE "${EXAMPLE}/tone880.wav" "${WORK}/shared/tone.wav")
file(WRITE "${WORK}/other/my-clips/setup.ini" "[wavfiles]\r\nfile1=../../shared/tone.wav\r\n")
file(WRITE "${WORK}/other/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)\nproject(other LANGUAGES C)\n"
     "find_package(clipbundle CONFIG REQUIRED)\nadd_executable(other main.c)\n"
     "clipbundle_add_bundle(other FOLDER my-clips)\n")
file(WRITE "${WORK}/other/main.c" "#include \"my_clips.h\"\n"
     "int main(void) { return my_clips_len == 3 + MY_CLIPS_CLIP1_LENGTH && MY_CLIPS_CLIP1_LENGTH == 2000 ? 0 : 1; }\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK}/other" -B "${WORK}/other-build" -G "${GENERATOR}"
                        "-DCMAKE_PREFIX_PATH=${WORK}/prefix" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/other-build" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${WORK}/other-build/other" COMMAND_ERROR_IS_FATAL ANY)
file(GLOB left "${WORK}/other/my-clips/*" "${WORK}/shared/*")
if(NOT left STREQUAL "${WORK}/other/my-clips/setup.ini;${WORK}/shared/tone.wav")
  message(FATAL_ERROR "the build wrote beside the clips: ${left}")
endif()

# CONVERT: the folder's sources (8-bit tones) are converted to 16-bit at build
# time, in the copy; the folder is left as it was. The build depends on the
# exports and setup.ini, not on the converted copies: an export edited packs again.
if(CONVERT)
  file(MAKE_DIRECTORY "${WORK}/converting/clips")
  file(COPY_FILE "${EXAMPLE}/tone440.wav" "${WORK}/converting/clips/tone.wav")
  file(WRITE "${WORK}/converting/clips/setup.ini" "[wavfiles]\nfile1=tone.wav\n")
  file(WRITE "${WORK}/converting/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)\nproject(converting LANGUAGES C)\n"
       "find_package(clipbundle CONFIG REQUIRED)\nadd_executable(converting main.c)\n"
       "clipbundle_add_bundle(converting FOLDER clips CONVERT 8000,16,1)\n")
  file(WRITE "${WORK}/converting/main.c" "#include <stdio.h>\n#include \"clips.h\"\n"
       "int main(void) { printf(\"%d %d\\n\", CLIPS_CLIP1_BITS, (int)CLIPS_CLIP1_LENGTH); return 0; }\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK}/converting" -B "${WORK}/converting-build" -G "${GENERATOR}"
                          "-DCMAKE_PREFIX_PATH=${WORK}/prefix" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  # Builds the converting project and checks what its one clip is.
  function(expect_converted expected)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/converting-build" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND "${WORK}/converting-build/converting" OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)
    if(NOT out STREQUAL "${expected}\n")
      message(FATAL_ERROR "the converted clip is ${out}, not ${expected}")
    endif()
  endfunction()
  expect_converted("16 8000")
  file(READ "${WORK}/converting-build/clipbundle/clips/packed.d" depfile)
  string(REGEX REPLACE "[ \\\n]+" " " depfile "${depfile}")
  set(expected_depfile "${WORK}/converting-build/clipbundle/clips/packed: ${WORK}/converting/clips/setup.ini ${WORK}/converting/clips/tone.wav ")
  if(NOT depfile STREQUAL expected_depfile)
    message(FATAL_ERROR "the pack depends on:\n${depfile}\nnot:\n${expected_depfile}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1)
  file(COPY_FILE "${EXAMPLE}/tone880.wav" "${WORK}/converting/clips/tone.wav")
  expect_converted("16 4000")
  file(GLOB left "${WORK}/converting/clips/*")
  if(NOT left STREQUAL "${WORK}/converting/clips/setup.ini;${WORK}/converting/clips/tone.wav")
    message(FATAL_ERROR "the build wrote beside the clips: ${left}")
  endif()
endif()
