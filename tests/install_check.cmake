# Installs the build into a scratch prefix and checks that everything lands in its place,
# and that systemd accepts the units (when systemd-analyze is there).
# Run by ctest with -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(example "${PREFIX}/share/doc/srt-inbox/examples/srt-inbox.service")
set(template "${PREFIX}/lib/systemd/user/srt-inbox@.service")
set(library "${PREFIX}/share/doc/srt-inbox/examples/srt-inbox-library.service")
foreach(path bin/srt-inbox share/man/fr/man1/srt-inbox.1 share/man/man1/srt-inbox.1
             share/doc/srt-inbox/examples/srt-inbox.service share/doc/srt-inbox/examples/srt-inbox-library.service
             share/doc/srt-inbox/examples/srt-inbox.conf.example share/doc/srt-inbox/examples/haproxy.cfg
             lib/systemd/user/srt-inbox@.service)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "missing after install: ${path}")
  endif()
endforeach()
# The default page is the English one, the French one is under fr/.
foreach(page "man1/srt-inbox.1:NAME" "fr/man1/srt-inbox.1:NOM")
  string(REPLACE ":" ";" page "${page}")
  list(GET page 0 path)
  list(GET page 1 heading)
  file(STRINGS "${PREFIX}/share/man/${path}" headings REGEX "^\\.SH ")
  list(GET headings 0 first)
  if(NOT first STREQUAL ".SH ${heading}")
    message(FATAL_ERROR "share/man/${path} is not the page expected: its first heading is ${first}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/srt-inbox" --help RESULT_VARIABLE status OUTPUT_VARIABLE help)
if(NOT status EQUAL 0 OR NOT help MATCHES "Surveille un dossier")
  message(FATAL_ERROR "the installed binary does not show its help")
endif()
foreach(unit "${example}" "${template}" "${library}")
  file(READ "${unit}" text)
  if(NOT text MATCHES "ExecStart=${PREFIX}/bin/srt-inbox " OR NOT text MATCHES "Restart=on-failure"
     OR NOT text MATCHES "RestartPreventExitStatus=2" OR NOT text MATCHES "TimeoutStopSec=infinity"
     OR text MATCHES "After=network-online.target")
    message(FATAL_ERROR "${unit}: its binary, restart policy or stop time limit is wrong:\n${text}")
  endif()
endforeach()
file(READ "${library}" text)
if(NOT text MATCHES "Type=notify" OR NOT text MATCHES "WatchdogSec="
   OR NOT text MATCHES " --recursive --in_place --rescan 300 --existing ")
  message(FATAL_ERROR "${library}: not the library's service:\n${text}")
endif()

find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
  # A user manager needs a runtime folder; the template is checked as one instance.
  set(scratch "${PREFIX}-verify")
  file(MAKE_DIRECTORY "${scratch}/runtime" "${scratch}/units")
  file(COPY_FILE "${template}" "${scratch}/units/srt-inbox@check.service")
  file(COPY_FILE "${example}" "${scratch}/units/srt-inbox.service")
  file(COPY_FILE "${library}" "${scratch}/units/srt-inbox-library.service")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "XDG_RUNTIME_DIR=${scratch}/runtime" "MANPATH=${PREFIX}/share/man"
                          "${SYSTEMD_ANALYZE}" verify --user "${scratch}/units/srt-inbox.service"
                          "${scratch}/units/srt-inbox@check.service" "${scratch}/units/srt-inbox-library.service"
                  RESULT_VARIABLE verified OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(REMOVE_RECURSE "${scratch}")
  if(NOT verified EQUAL 0)
    message(FATAL_ERROR "systemd-analyze verify rejects the units:\n${out}")
  endif()
else()
  # ctest counts the test as skipped on this line (SKIP_REGULAR_EXPRESSION), the rest checked.
  message(STATUS "SKIPPED: systemd-analyze is not installed: the units are not verified")
endif()
file(REMOVE_RECURSE "${PREFIX}")
