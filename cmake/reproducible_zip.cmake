# Run by cpack after it has made the Windows zip: makes the zip again with zip(1)
# so that it holds the same bytes whoever builds it, wherever: members in byte
# order of their names, every time SOURCE_DATE_EPOCH's, modes rw-r--r-- or
# rwxr-xr-x, and no owner (CPack's zip keeps the builder's uid and gid, and the
# order in which the folder lists its files).
find_program(ZIP_PROGRAM zip)
find_program(TOUCH_PROGRAM touch)
find_program(CHMOD_PROGRAM chmod)
if(NOT ZIP_PROGRAM OR NOT TOUCH_PROGRAM OR NOT CHMOD_PROGRAM)
  message(WARNING "zip, touch or chmod not found: the zip is left as CPack made it, not reproducible")
  return()
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  set(members_dir "${package}.members")
  file(REMOVE_RECURSE "${members_dir}")
  file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${members_dir}")
  file(GLOB_RECURSE members RELATIVE "${members_dir}" LIST_DIRECTORIES true "${members_dir}/*")
  list(SORT members)
  # The top folder has no entry of its own in CPack's zip; the ones below do.
  list(FILTER members INCLUDE REGEX "/")
  execute_process(COMMAND ${CHMOD_PROGRAM} -R u=rwX,go=rX . WORKING_DIRECTORY "${members_dir}" COMMAND_ERROR_IS_FATAL ANY)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND ${TOUCH_PROGRAM} -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${members}
                    WORKING_DIRECTORY "${members_dir}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  string(REPLACE ";" "\n" member_lines "${members}")
  file(WRITE "${members_dir}.list" "${member_lines}\n")
  file(REMOVE "${package}")
  # -X: no owner and no extra time fields; the DOS times are taken in UTC.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${ZIP_PROGRAM} -X -q -@ "${package}"
                  INPUT_FILE "${members_dir}.list" WORKING_DIRECTORY "${members_dir}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${members_dir}" "${members_dir}.list")
endforeach()
