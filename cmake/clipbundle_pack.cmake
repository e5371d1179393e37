# Run by clipbundle_add_bundle at build time (cmake -P): packs FOLDER's setup.ini
# and the sources named COPIES in a fresh copy at PACK (inside ROOT, deep enough
# for the names that climb), so that nothing is written into FOLDER, converted
# to FORMAT by CONVERTER when given; checks the bundle; writes GENERATED/NAME.c and NAME.h.
# A pack that fails leaves no output of an earlier one, so the next build packs again.
file(REMOVE_RECURSE "${ROOT}" "${GENERATED}/${NAME}.c" "${GENERATED}/${NAME}.h")
file(MAKE_DIRECTORY "${PACK}" "${GENERATED}")
file(COPY_FILE "${FOLDER}/setup.ini" "${PACK}/setup.ini")
foreach(copy IN LISTS COPIES)
  # A missing source is left missing: clipbundle names it.
  if(EXISTS "${FOLDER}/${copy}" AND NOT IS_DIRECTORY "${FOLDER}/${copy}")
    get_filename_component(parent "${PACK}/${copy}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(COPY_FILE "${FOLDER}/${copy}" "${PACK}/${copy}")
  endif()
endforeach()

# Its messages end in CR LF CR, for the device tools that read them.
function(clipbundle_words text result)
  string(REGEX REPLACE "[\r\n]+" " " text "${text}")
  string(STRIP "${text}" text)
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# With CONVERTER, the copies are converted to FORMAT first and the copy of
# setup.ini pointed at the converted ones.
if(CONVERTER)
  execute_process(COMMAND "${CONVERTER}" --format "${FORMAT}" --into converted --update-setup
                  WORKING_DIRECTORY "${PACK}" OUTPUT_QUIET ERROR_VARIABLE problems RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(NOTICE "${problems}")
    message(FATAL_ERROR "clipbundle-convert could not convert the clips of ${FOLDER}/setup.ini to ${FORMAT} (status ${status})")
  endif()
endif()

execute_process(COMMAND "${CLIPBUNDLE}" WORKING_DIRECTORY "${PACK}" OUTPUT_VARIABLE said RESULT_VARIABLE status)
clipbundle_words("${said}" said)
if(NOT status EQUAL 0)
  # Its message on a line as it stands (an error's text would be rewrapped).
  message(NOTICE "clipbundle: ${said}")
  message(FATAL_ERROR "clipbundle could not pack ${FOLDER}/setup.ini (status ${status})")
endif()
execute_process(COMMAND "${INSPECT}" wav.bin WORKING_DIRECTORY "${PACK}" OUTPUT_QUIET ERROR_VARIABLE problems
                RESULT_VARIABLE status)
if(status EQUAL 1)
  message(WARNING "${problems}")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "clipbundle-inspect could not check the bundle: ${problems}")
endif()
foreach(kind c h)
  set(option --c-array)
  if(kind STREQUAL "h")
    set(option --c-header)
  endif()
  execute_process(COMMAND "${INSPECT}" ${option} "${NAME}" wav.bin WORKING_DIRECTORY "${PACK}"
                  OUTPUT_FILE "${GENERATED}/${NAME}.${kind}.new" ERROR_VARIABLE problems RESULT_VARIABLE status)
  # Status 0 with the sound's warnings; 1 is a broken bundle, which gives no C.
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "clipbundle-inspect ${option} ${NAME} failed: ${problems}")
  endif()
  file(RENAME "${GENERATED}/${NAME}.${kind}.new" "${GENERATED}/${NAME}.${kind}")
endforeach()
