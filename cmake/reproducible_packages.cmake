# Run by cpack after it has made the packages, so that they hold the same bytes
# whoever builds them, wherever, under any umask.
#
# The .deb: CPack gives its ar members (debian-binary, control.tar.gz,
# data.tar.gz) the modes the umask left; each header's mode becomes 100644.
#
# The Windows zip is made again with zip(1): members in byte order of their
# names, every time SOURCE_DATE_EPOCH's, modes rw-r--r-- or rwxr-xr-x, and no
# owner (CPack's zip keeps the builder's uid and gid, and the order in which the
# folder lists its files).

# Sets each ar member header's mode in the .deb at package to 100644, in place.
function(fix_deb_modes package)
  find_program(DD_PROGRAM dd REQUIRED)
  set(mode_file "${package}.mode")
  file(WRITE "${mode_file}" "100644  ")
  file(SIZE "${package}" total)
  set(offset 8)  # past "!<arch>\n"
  while(offset LESS total)
    # A header: name 16, time 12, uid 6, gid 6, mode 8, size 10, "`\n".
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    math(EXPR mode_at "${offset} + 40")
    execute_process(COMMAND ${DD_PROGRAM} "of=${package}" bs=1 seek=${mode_at} count=8 conv=notrunc status=none
                    INPUT_FILE "${mode_file}" COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
  file(REMOVE "${mode_file}")
endfunction()

# Makes the zip at package again from its members, as said above.
function(remake_zip package)
  find_program(ZIP_PROGRAM zip)
  find_program(TOUCH_PROGRAM touch)
  find_program(CHMOD_PROGRAM chmod)
  if(NOT ZIP_PROGRAM OR NOT TOUCH_PROGRAM OR NOT CHMOD_PROGRAM)
    message(WARNING "zip, touch or chmod not found: ${package} is left as CPack made it, not reproducible")
    return()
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
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    fix_deb_modes("${package}")
  elseif(package MATCHES "\\.zip$")
    remake_zip("${package}")
  endif()
endforeach()
