# libsndfile (decoding) and libsoxr (resampling) for clipbundle-convert, as the
# target clipbundle_sound_libraries. On Linux and the like they are the system's
# (Debian: libsndfile1-dev, libsoxr-dev), linked as shared libraries, for no
# distribution ships them static. For Windows, which has no packages of them,
# cmake/mingw_sound_libraries.sh builds them once, static, from Debian's source
# packages into the build tree.
#
# CLIPBUNDLE_CONVERT: ON builds the converter (and fails without the libraries),
# OFF leaves it out, AUTO builds it when they are found (a cross build without
# them in its sysroot leaves it out).
set(CLIPBUNDLE_CONVERT AUTO CACHE STRING "Build clipbundle-convert: ON, OFF or AUTO (when libsndfile and libsoxr are found)")
set_property(CACHE CLIPBUNDLE_CONVERT PROPERTY STRINGS ON OFF AUTO)

set(CLIPBUNDLE_HAVE_CONVERT OFF)
if(NOT CLIPBUNDLE_CONVERT STREQUAL "OFF")
  if(WIN32)
    set(CLIPBUNDLE_SOUND_PREFIX ${CMAKE_BINARY_DIR}/sound-libraries/prefix CACHE PATH
        "Where the static Windows builds of libsndfile, libsoxr and their codecs are (made when missing)")
    if(NOT EXISTS ${CLIPBUNDLE_SOUND_PREFIX}/lib/libsndfile.a OR NOT EXISTS ${CLIPBUNDLE_SOUND_PREFIX}/lib/libsoxr.a)
      message(STATUS "Building libsndfile and libsoxr for Windows from Debian's source packages (once)")
      execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/mingw_sound_libraries.sh
                              ${CMAKE_BINARY_DIR}/sound-libraries ${CLIPBUNDLE_SOUND_PREFIX}
                      RESULT_VARIABLE built)
      if(NOT built EQUAL 0 AND CLIPBUNDLE_CONVERT STREQUAL "ON")
        message(FATAL_ERROR "The Windows sound libraries could not be built (see above)")
      endif()
    endif()
    set(sound_libs sndfile FLAC vorbisenc vorbis opus ogg soxr)
    set(sound_found ON)
    foreach(lib IN LISTS sound_libs)
      if(NOT EXISTS ${CLIPBUNDLE_SOUND_PREFIX}/lib/lib${lib}.a)
        set(sound_found OFF)
      endif()
    endforeach()
    if(sound_found)
      add_library(clipbundle_sound_libraries INTERFACE)
      target_include_directories(clipbundle_sound_libraries SYSTEM INTERFACE ${CLIPBUNDLE_SOUND_PREFIX}/include)
      list(TRANSFORM sound_libs PREPEND ${CLIPBUNDLE_SOUND_PREFIX}/lib/lib)
      list(TRANSFORM sound_libs APPEND .a)
      target_link_libraries(clipbundle_sound_libraries INTERFACE ${sound_libs})
      set(CLIPBUNDLE_HAVE_CONVERT ON)
    endif()
  else()
    find_path(CLIPBUNDLE_SNDFILE_INCLUDE sndfile.h)
    find_library(CLIPBUNDLE_SNDFILE_LIBRARY sndfile)
    find_path(CLIPBUNDLE_SOXR_INCLUDE soxr.h)
    find_library(CLIPBUNDLE_SOXR_LIBRARY soxr)
    if(CLIPBUNDLE_SNDFILE_INCLUDE AND CLIPBUNDLE_SNDFILE_LIBRARY AND CLIPBUNDLE_SOXR_INCLUDE AND CLIPBUNDLE_SOXR_LIBRARY)
      add_library(clipbundle_sound_libraries INTERFACE)
      target_include_directories(clipbundle_sound_libraries SYSTEM INTERFACE
        ${CLIPBUNDLE_SNDFILE_INCLUDE} ${CLIPBUNDLE_SOXR_INCLUDE})
      target_link_libraries(clipbundle_sound_libraries INTERFACE ${CLIPBUNDLE_SNDFILE_LIBRARY} ${CLIPBUNDLE_SOXR_LIBRARY})
      set(CLIPBUNDLE_HAVE_CONVERT ON)
    endif()
  endif()
  if(NOT CLIPBUNDLE_HAVE_CONVERT)
    if(CLIPBUNDLE_CONVERT STREQUAL "ON")
      message(FATAL_ERROR "clipbundle-convert needs libsndfile and libsoxr: apt-get install libsndfile1-dev libsoxr-dev")
    endif()
    message(STATUS "clipbundle-convert is left out: libsndfile and libsoxr were not found")
  endif()
endif()
