# What a user gets, and the packages it comes in. On Linux the usual layout
# (bin/, the device's reader under include/, the manual page, share/doc/clipbundle/
# with the README, the licence and the example); on Windows one flat folder for
# the zip, with a README.txt for Windows users in CR LF.

# Folders rwxr-xr-x whatever the builder's umask, so the packages do not depend on it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CLIPBUNDLE_PROGRAMS clipbundle clipbundle-inspect)
if(CLIPBUNDLE_HAVE_CONVERT)
  list(APPEND CLIPBUNDLE_PROGRAMS clipbundle-convert)
  set_target_properties(clipbundle-convert PROPERTIES EXPORT_NAME convert)
endif()
if(WIN32)
  set(doc_dir .)
  install(TARGETS ${CLIPBUNDLE_PROGRAMS} EXPORT clipbundleTargets RUNTIME DESTINATION .)
  configure_file(doc/README-windows.txt ${CMAKE_BINARY_DIR}/generated/README.txt NEWLINE_STYLE CRLF @ONLY)
  configure_file(LICENSE ${CMAKE_BINARY_DIR}/generated/LICENSE NEWLINE_STYLE CRLF @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/generated/README.txt ${CMAKE_BINARY_DIR}/generated/LICENSE DESTINATION .)
else()
  set(doc_dir ${CMAKE_INSTALL_DOCDIR})
  install(TARGETS ${CLIPBUNDLE_PROGRAMS} EXPORT clipbundleTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md LICENSE DESTINATION ${doc_dir})
endif()
install(FILES include/clipbundle/bundle.h DESTINATION ${CLIPBUNDLE_INCLUDE_DESTINATION}/clipbundle)
# The package's include folder holds clipbundle/ alone: include/clipbundle-VERSION,
# whose clipbundle links to ../clipbundle. With the usual include/ itself (such
# as /usr/include), which only the build machine's compiler takes for its own, a
# cross compiler would be given the host's C library headers before its own.
# The Windows zip's folder holds no other headers.
if(WIN32)
  set(package_include_dir ${CLIPBUNDLE_INCLUDE_DESTINATION})
else()
  set(package_include_dir ${CLIPBUNDLE_INCLUDE_DESTINATION}/clipbundle-${PROJECT_VERSION})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/include-link)
  file(CREATE_LINK ../clipbundle ${CMAKE_BINARY_DIR}/generated/include-link/clipbundle SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/generated/include-link/clipbundle DESTINATION ${package_include_dir})
endif()
target_include_directories(clipbundle_bundle INTERFACE $<INSTALL_INTERFACE:${package_include_dir}>)
install(FILES example/setup.ini example/tone440.wav example/tone880.wav DESTINATION ${doc_dir}/example)
install(PROGRAMS example/make_tones.py DESTINATION ${doc_dir}/example)
install(FILES example/firmware/CMakeLists.txt example/firmware/player.c DESTINATION ${doc_dir}/example/firmware)

# The CMake package, for find_package(clipbundle CONFIG) from wherever the tree is
# installed: the programs, the reader and clipbundle_add_bundle(). Its version
# file names no architecture: a firmware build for a 32-bit device uses it too.
if(WIN32)
  set(package_dir cmake)
else()
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/clipbundle)
endif()
set_target_properties(clipbundle-inspect PROPERTIES EXPORT_NAME inspect)
install(TARGETS clipbundle_bundle EXPORT clipbundleTargets)
install(EXPORT clipbundleTargets NAMESPACE clipbundle:: DESTINATION ${package_dir})
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/generated/clipbundleConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES cmake/clipbundleConfig.cmake cmake/clipbundle_pack.cmake
              ${CMAKE_BINARY_DIR}/generated/clipbundleConfigVersion.cmake DESTINATION ${package_dir})

# The linker gathers each object's compiler version string into a .comment
# section that nothing reads; it goes right after the link, so the programs in
# the build folder and in the packages are the same bytes. With clang, CMake
# picks llvm-objcopy and llvm-strip, which refuse a static program that GNU ld
# linked ("Link field value 30 in section .rela.plt is not a symbol table"):
# GNU's, beside that linker, are used instead where they are installed.
set(comment_remover ${CMAKE_OBJCOPY})
if(CMAKE_OBJCOPY MATCHES "llvm-objcopy[^/]*$")
  find_program(CLIPBUNDLE_GNU_OBJCOPY NAMES ${CMAKE_LIBRARY_ARCHITECTURE}-objcopy objcopy NAMES_PER_DIR)
  if(CLIPBUNDLE_GNU_OBJCOPY)
    set(comment_remover ${CLIPBUNDLE_GNU_OBJCOPY})
  endif()
endif()
# The strip of the install rules and of cpack's packages.
if(CMAKE_STRIP MATCHES "llvm-strip[^/]*$")
  find_program(CLIPBUNDLE_GNU_STRIP NAMES ${CMAKE_LIBRARY_ARCHITECTURE}-strip strip NAMES_PER_DIR)
  if(CLIPBUNDLE_GNU_STRIP)
    set(CMAKE_STRIP ${CLIPBUNDLE_GNU_STRIP})
  endif()
endif()
if(NOT WIN32 AND comment_remover)
  foreach(program IN LISTS CLIPBUNDLE_PROGRAMS)
    add_custom_command(TARGET ${program} POST_BUILD
      COMMAND ${comment_remover} --remove-section=.comment $<TARGET_FILE:${program}> VERBATIM)
  endforeach()
endif()

set(CPACK_PACKAGE_NAME clipbundle)
set(CPACK_PACKAGE_VENDOR "the clipbundle authors")
set(CPACK_PACKAGE_CONTACT "clipbundle authors <clipbundle@example.org>")
# The project has no web page of its own yet: this stands in for it.
set(CLIPBUNDLE_HOMEPAGE "https://clipbundle.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pack the sample data of WAV files into one binary bundle")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Packages that two builds of one commit make byte for byte the same: times from
# the commit (or SOURCE_DATE_EPOCH), then the fixes after packaging.
configure_file(cmake/cpack_times.cmake.in ${CMAKE_BINARY_DIR}/generated/cpack_times.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/generated/cpack_times.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/reproducible_packages.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "clipbundle-${PROJECT_VERSION}-Windows")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CLIPBUNDLE_HOMEPAGE})
  # A cross build is packaged for its target, named as Debian names it, not for
  # the machine that built it.
  if(CMAKE_CROSSCOMPILING)
    set(debian_arch ${CMAKE_SYSTEM_PROCESSOR})
    string(REGEX REPLACE "^aarch64$" arm64 debian_arch ${debian_arch})
    string(REGEX REPLACE "^x86_64$" amd64 debian_arch ${debian_arch})
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_arch})
  endif()
  # The synopsis is the summary above; CPack indents these lines.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "clipbundle prepares sound clips for a device's memory. Run in a folder
that holds setup.ini, it cuts the 44-byte header off one or two WAV files
and writes their sample data behind a small header (a count byte and one
16-bit big-endian length per clip) into wav.bin. Every outcome has its own
message and exit status, and a failed or killed run never leaves a partial
bundle. clipbundle-inspect checks and describes a bundle, tells whether WAV
files will pack cleanly, and extracts a bundle's clips as WAV files.
clipbundle-convert turns any sound file (WAV of any encoding, AIFF, FLAC,
Ogg, MP3...) into a WAV clip in the device's format that packs clean.")
  # clipbundle and clipbundle-inspect are linked statically, and so depend on no
  # shared library; clipbundle-convert uses the system's libsndfile and libsoxr.
  if(NOT CLIPBUNDLE_STATIC OR NOT CLIPBUNDLE_CAN_LINK_STATIC OR CLIPBUNDLE_HAVE_CONVERT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()

# The manual page and, as Debian policy asks of every package, a copyright file
# and a changelog, compressed as the policy says; and a note for lintian on the
# static program.
if(NOT WIN32)
  set(generated ${CMAKE_BINARY_DIR}/generated)
  # The copyright file in Debian's machine-readable form: the holders from the
  # licence's copyright line, and its text below that line, each line indented
  # by one space and an empty one written as " .".
  file(READ LICENSE license_text)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${license_text}")
  set(COPYRIGHT_HOLDERS "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n+" "" LICENSE_BODY "${license_text}")
  string(STRIP "${LICENSE_BODY}" LICENSE_BODY)
  string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" LICENSE_BODY "${LICENSE_BODY}")
  string(REPLACE "\n" "\n " LICENSE_BODY " ${LICENSE_BODY}")
  # gzip -9n: no name or time stamp in the header, so builds are reproducible.
  function(clipbundle_gzip source output)
    configure_file(${source} ${generated}/${output} @ONLY)
    find_program(GZIP_PROGRAM gzip REQUIRED)
    execute_process(COMMAND ${GZIP_PROGRAM} -9nf ${generated}/${output} COMMAND_ERROR_IS_FATAL ANY)
  endfunction()
  clipbundle_gzip(doc/clipbundle.1.in clipbundle.1)
  clipbundle_gzip(doc/clipbundle-inspect.1.in clipbundle-inspect.1)
  set(CLIPBUNDLE_MAN_PAGES ${generated}/clipbundle.1.gz ${generated}/clipbundle-inspect.1.gz)
  if(CLIPBUNDLE_HAVE_CONVERT)
    clipbundle_gzip(doc/clipbundle-convert.1.in clipbundle-convert.1)
    list(APPEND CLIPBUNDLE_MAN_PAGES ${generated}/clipbundle-convert.1.gz)
  endif()
  clipbundle_gzip(doc/changelog.in changelog)
  configure_file(doc/copyright.in ${generated}/copyright @ONLY)
  install(FILES ${CLIPBUNDLE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${generated}/copyright ${generated}/changelog.gz DESTINATION ${doc_dir})
  install(FILES doc/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME clipbundle)
endif()
include(CPack)
