# Installs the build into a scratch prefix and checks that everything lands in its place.
# Run by ctest with -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(path bin/srt-inbox share/man/fr/man1/srt-inbox.1 share/man/man1/srt-inbox.1
             share/doc/srt-inbox/examples/srt-inbox.service)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "missing after install: ${path}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/srt-inbox" --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
if(NOT status EQUAL 0 OR NOT help MATCHES "Surveilles un dossier")
  message(FATAL_ERROR "the installed binary does not show its help")
endif()
file(READ "${PREFIX}/share/doc/srt-inbox/examples/srt-inbox.service" unit)
# The default stop signal (SIGTERM) lets the file in progress finish; a lost watch folder ends with status 1.
if(NOT unit MATCHES "TimeoutStopSec=" OR NOT unit MATCHES "Restart=on-failure")
  message(FATAL_ERROR "the example unit lost its stop time limit or its restart policy")
endif()
file(REMOVE_RECURSE "${PREFIX}")

