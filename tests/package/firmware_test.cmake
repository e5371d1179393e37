# clipbundle_add_bundle as a firmware project meets it: PROJECT (the tests' own
# consumer project) copied into WORK with clip folders made for it, configured
# against the package (installed from BUILD into WORK/prefix, or the one at
# PACKAGE_DIR, such as an extracted .deb's), built, edited and built again with
# GENERATOR. With TOOLCHAIN (and CPU) it is a cross build: nothing is run, the
# placement is read with OBJDUMP.
file(REMOVE_RECURSE "${WORK}")
if(NOT PACKAGE_DIR)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${WORK}/prefix" OUTPUT_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  set(PACKAGE_DIR "${WORK}/prefix/lib/cmake/clipbundle")
  if(NOT EXISTS "${PACKAGE_DIR}")
    set(PACKAGE_DIR "${WORK}/prefix/cmake")  # the Windows layout
  endif()
endif()
set(project "${WORK}/project")
set(build "${WORK}/build")
file(COPY "${PROJECT}/" DESTINATION "${project}")

# The clip folders: clips names a source with a ; and one through x/.. with a
# space and non-ASCII letters, the second missing for now; the folders klänge
# and 8bit give default NAMEs; more's source is outside it.
file(MAKE_DIRECTORY "${project}/clips/x" "${project}/klänge" "${project}/8bit" "${project}/more" "${project}/shared"
     "${project}/loud")
file(WRITE "${project}/clips/setup.ini" "[wavfiles]\nfile1=a;b.wav\nfile2=./x/../tön é.wav\n")
file(COPY_FILE "${EXAMPLE}/tone440.wav" "${project}/clips/a;b.wav")
foreach(folder klänge 8bit)
  file(WRITE "${project}/${folder}/setup.ini" "[wavfiles]\nfile1=tone.wav\n")
  file(COPY_FILE "${EXAMPLE}/tone880.wav" "${project}/${folder}/tone.wav")
endforeach()
file(WRITE "${project}/more/setup.ini" "[wavfiles]\nfile1=../shared/tone.wav\n")
file(COPY_FILE "${EXAMPLE}/tone880.wav" "${project}/shared/tone.wav")
# A source that is no WAV file, which clipbundle packs and clipbundle-inspect
# warns of.
string(REPEAT "x" 200 text)
file(WRITE "${project}/loud/noise.txt" "${text}")
file(WRITE "${project}/loud/setup.ini" "[wavfiles]\nfile1=noise.txt\n")

set(configure_options -G "${GENERATOR}" "-Dclipbundle_DIR=${PACKAGE_DIR}")
if(TOOLCHAIN)
  list(APPEND configure_options "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-DCONSUMER_CPU=${CPU}")
endif()

# Configures with the options given; fails the test unless that ends as expected
# (0 or not), with its output in said.
function(configure expect_success)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${project}" -B "${build}" ${configure_options} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_success AND NOT status EQUAL 0)
    message(FATAL_ERROR "the project does not configure:\n${out}")
  elseif(NOT expect_success AND status EQUAL 0)
    message(FATAL_ERROR "the project configures where it should not:\n${out}")
  endif()
  set(said "${out}" PARENT_SCOPE)
endfunction()

# Builds at -j4; as configure, the output in built.
function(build expect_success)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}" --parallel 4 RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_success AND NOT status EQUAL 0)
    message(FATAL_ERROR "the project does not build:\n${out}")
  elseif(NOT expect_success AND status EQUAL 0)
    message(FATAL_ERROR "the project builds where it should not:\n${out}")
  endif()
  set(built "${out}" PARENT_SCOPE)
endfunction()

# Fails the test unless text (what step gave) matches pattern, in text's lines
# as CMake wraps them or not.
function(expect_text text pattern step)
  string(REGEX REPLACE "\n +" " " unwrapped "${text}")
  if(NOT text MATCHES "${pattern}" AND NOT unwrapped MATCHES "${pattern}")
    message(FATAL_ERROR "${step}: no '${pattern}' in:\n${text}")
  endif()
endfunction()

# Each program of the host build prints the clips of its bundles, clips' first;
# a cross build is read for the bundle's placement instead.
function(expect_clips clips)
  if(TOOLCHAIN)
    execute_process(COMMAND "${OBJDUMP}" -h "${build}/firmware" OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
    expect_text("${sections}" "consumer_clips +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +2\\*\\*${alignment}" "the placement")
    return()
  endif()
  foreach(program firmware host_test)
    execute_process(COMMAND "${build}/${program}" OUTPUT_VARIABLE out RESULT_VARIABLE status)
    set(expected "clips: ${clips}\nkl_nge: 2000\nclips_8bit: 2000\nmore: 2000\naligned: 1\n")
    if(NOT status EQUAL 0 OR NOT out STREQUAL expected)
      message(FATAL_ERROR "${program} printed (status ${status}):\n${out}\nnot:\n${expected}")
    endif()
  endforeach()
  execute_process(COMMAND objdump -h "${build}/firmware" OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
  expect_text("${sections}" "consumer_clips +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+ +2\\*\\*${alignment}" "the placement")
endfunction()

# A file's time moves on a second before it is changed, for make.
function(later)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
endfunction()

set(alignment 4)  # ALIGN 16, as objdump says it: 2**4
# A source missing at the configure: the build fails naming it; once it is
# there the build packs it, and an edit to it packs it again. Each folder is
# packed once though two programs use it.
configure(TRUE)
build(FALSE)
expect_text("${built}" "Error when opening file \\./x/\\.\\./tön é\\.wav\\." "a source missing")
set(failed "${built}")
file(COPY_FILE "${EXAMPLE}/tone880.wav" "${project}/clips/tön é.wav")
build(TRUE)
string(REGEX MATCHALL "Packing the clips of [^\n]*/klänge into" packs "${failed}${built}")
list(LENGTH packs times)
if(NOT times EQUAL 1)
  message(FATAL_ERROR "klänge packed ${times} times for its two programs:\n${built}")
endif()
expect_clips("4000 2000")
build(TRUE)
if(built MATCHES "Packing|Building")
  message(FATAL_ERROR "a build with nothing changed did work:\n${built}")
endif()
later()
file(COPY_FILE "${EXAMPLE}/tone440.wav" "${project}/clips/tön é.wav")
build(TRUE)
expect_clips("4000 4000")

# A source touched but not changed packs again, and compiles nothing that
# includes the header.
later()
file(TOUCH "${project}/clips/a;b.wav")
build(TRUE)
expect_text("${built}" "Packing the clips of [^\n]*/clips into" "a source touched")
if(built MATCHES "main\\.c\\.o")
  message(FATAL_ERROR "a pack of the same bytes compiled main.c again:\n${built}")
endif()

# setup.ini edited to name one clip; a source removed fails the build with
# clipbundle's message; put back, it builds.
later()
file(WRITE "${project}/clips/setup.ini" "[wavfiles]\nfile1=a;b.wav\n")
build(TRUE)
expect_clips("4000")
later()
file(RENAME "${project}/clips/a;b.wav" "${project}/clips/away.wav")
build(FALSE)
expect_text("${built}" "Error when opening file a;b\\.wav\\." "a source removed")
later()
file(RENAME "${project}/clips/away.wav" "${project}/clips/a;b.wav")
build(TRUE)
expect_clips("4000")

# ALIGN changed: packed again, placed so.
configure(TRUE -DCONSUMER_ALIGN=32)
build(TRUE)
expect_text("${built}" "Packing the clips of [^\n]*/clips into" "ALIGN changed")
set(alignment 5)  # 2**5
expect_clips("4000")

# A NAME taken by another folder, a keyword, a name of the reader's: each a
# clear error when CMake configures.
foreach(case "clash:the NAME clips is taken in this directory by clipbundle_add_bundle\\(firmware FOLDER clips\\)"
             "keyword:firmware NAME int\\): clipbundle-inspect: --c-array takes a name for C[^\n]*keyword" "reserved:firmware NAME clipbundle_view\\): names that start with clipbundle")
  string(REGEX MATCH "^[^:]*" variant "${case}")
  string(REGEX REPLACE "^[^:]*:" "" pattern "${case}")
  configure(FALSE -DCONSUMER_VARIANT=${variant})
  expect_text("${said}" "${pattern}" "NAME ${variant}")
endforeach()

# A bundle clipbundle-inspect warns of builds with the warning, or with WERROR
# fails the build.
configure(TRUE -DCONSUMER_VARIANT=loud)
build(TRUE)
expect_text("${built}" "not a WAV file" "a warning")
configure(TRUE -DCONSUMER_VARIANT=loud-werror)
build(FALSE)
expect_text("${built}" "warns of the clips of [^\n]*/loud \\(WERROR\\)" "WERROR")
