# The README's route of the binary itself: the example's bundle, packed by
# CLIPBUNDLE in WORK, linked into a program as it is. On the host by ld -r -b
# binary, run; for a Cortex-M0 (where ARM_GCC is given) by the toolchain's
# objcopy into .rodata and by its ld -r -b binary, linked.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(file setup.ini tone440.wav tone880.wav)
  file(COPY_FILE "${EXAMPLE}/${file}" "${WORK}/${file}")
endforeach()
execute_process(COMMAND "${CLIPBUNDLE}" WORKING_DIRECTORY "${WORK}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# Runs the command given in WORK; fails the test unless it succeeds.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${out}")
  endif()
  set(said "${out}" PARENT_SCOPE)
endfunction()

run("${LD}" -r -b binary wav.bin -o wav_host.o)
run("${CC}" -std=c99 "-I${INCLUDE}" "${SOURCE}" wav_host.o -o host)
run("${WORK}/host")
if(NOT said STREQUAL "2 clips: 4000 and 2000 bytes\n")
  message(FATAL_ERROR "the program read: ${said}")
endif()

if(ARM_GCC)
  set(flags -std=c99 -mcpu=cortex-m0 -mthumb --specs=nosys.specs "-I${INCLUDE}")
  run("${ARM_OBJCOPY}" -I binary -O elf32-littlearm -B arm
      --rename-section .data=.rodata,alloc,load,readonly,data,contents wav.bin wav_objcopy.o)
  run("${ARM_GCC}" ${flags} "${SOURCE}" wav_objcopy.o -o objcopy.elf)
  run("${ARM_OBJDUMP}" -t objcopy.elf)
  if(NOT said MATCHES "\\.rodata[^\n]*_binary_wav_bin_start")
    message(FATAL_ERROR "the bundle is not in .rodata:\n${said}")
  endif()
  run("${ARM_LD}" -r -b binary wav.bin -o wav_ld.o)
  run("${ARM_GCC}" ${flags} "${SOURCE}" wav_ld.o -o ld.elf)
endif()
