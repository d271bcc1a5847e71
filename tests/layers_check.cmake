# Each layer compiles against its own headers and those of the layers it may use,
# and an include of any other layer's header fails to build.
# Run with -DCXX=... -DLAYERS=<build>/layers.
set(allowed_utf8 utf8/utf8.hpp utf8/ascii.hpp)
set(allowed_markup markup/formatting.hpp utf8/utf8.hpp)
set(allowed_subtitles subtitles/subtitle.hpp markup/markup_like.hpp utf8/utf8.hpp)
set(allowed_platform platform/console.hpp utf8/utf8.hpp)
set(allowed_encoding encoding/text_encoding.hpp subtitles/subtitle.hpp platform/console.hpp utf8/utf8.hpp)
set(allowed_layout layout/line_breaking.hpp markup/formatting.hpp subtitles/lines.hpp platform/console.hpp utf8/utf8.hpp)
set(allowed_server server/reply.hpp layout/line_breaking.hpp markup/formatting.hpp subtitles/lines.hpp
    platform/console.hpp utf8/utf8.hpp)
set(allowed_memory memory/memory.hpp server/service.hpp markup/tags.hpp platform/sqlite.hpp utf8/utf8.hpp)
set(allowed_naming naming/name_pattern.hpp platform/paths.hpp utf8/utf8.hpp)
set(allowed_translation translation/settings.hpp naming/name_pattern.hpp memory/memory.hpp server/reply.hpp encoding/text_encoding.hpp
    layout/line_breaking.hpp markup/formatting.hpp subtitles/subtitle.hpp platform/console.hpp utf8/utf8.hpp)
set(forbidden_utf8 markup/formatting.hpp subtitles/subtitle.hpp platform/console.hpp encoding/text_encoding.hpp
    layout/line_breaking.hpp server/reply.hpp memory/memory.hpp translation/settings.hpp app/exit_status.hpp)
set(forbidden_markup subtitles/subtitle.hpp platform/console.hpp encoding/text_encoding.hpp layout/line_breaking.hpp
    server/reply.hpp memory/memory.hpp translation/settings.hpp app/exit_status.hpp)
set(forbidden_subtitles platform/console.hpp encoding/text_encoding.hpp layout/line_breaking.hpp
    server/reply.hpp memory/memory.hpp translation/settings.hpp app/exit_status.hpp)
set(forbidden_platform markup/formatting.hpp subtitles/subtitle.hpp encoding/text_encoding.hpp layout/line_breaking.hpp
    server/reply.hpp memory/memory.hpp translation/settings.hpp app/exit_status.hpp)
set(forbidden_encoding layout/line_breaking.hpp server/reply.hpp memory/memory.hpp translation/settings.hpp
    app/exit_status.hpp)
set(forbidden_layout encoding/text_encoding.hpp server/reply.hpp memory/memory.hpp translation/settings.hpp
    app/exit_status.hpp)
set(forbidden_server encoding/text_encoding.hpp memory/memory.hpp translation/settings.hpp app/exit_status.hpp)
set(forbidden_naming markup/formatting.hpp subtitles/subtitle.hpp encoding/text_encoding.hpp layout/line_breaking.hpp
    server/reply.hpp memory/memory.hpp translation/settings.hpp app/exit_status.hpp)
set(forbidden_memory encoding/text_encoding.hpp naming/name_pattern.hpp
    translation/settings.hpp app/exit_status.hpp)
set(forbidden_translation app/exit_status.hpp)
set(deps_utf8 utf8)
set(deps_markup markup utf8)
set(deps_subtitles subtitles markup utf8)
set(deps_platform platform utf8)
set(deps_encoding encoding markup subtitles platform utf8)
set(deps_layout layout markup subtitles platform utf8)
set(deps_server server layout markup subtitles platform utf8)
set(deps_memory memory server layout markup subtitles platform utf8)
set(deps_naming naming platform utf8)
set(deps_translation translation naming memory server encoding layout markup subtitles platform utf8)

set(probe ${CMAKE_CURRENT_BINARY_DIR}/layer_probe.cpp)
function(compiles layer header result)
  file(WRITE ${probe} "#include \"${header}\"\n")
  set(flags)
  foreach(dep ${deps_${layer}})
    list(APPEND flags -I${LAYERS}/${dep})
  endforeach()
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${flags} ${probe}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

foreach(layer utf8 markup subtitles platform encoding layout server memory naming translation)
  foreach(header ${allowed_${layer}})
    compiles(${layer} ${header} ok)
    if(NOT ok)
      message(FATAL_ERROR "${layer}/ should be able to include ${header}")
    endif()
  endforeach()
  foreach(header ${forbidden_${layer}})
    compiles(${layer} ${header} ok)
    if(ok)
      message(FATAL_ERROR "${layer}/ must not be able to include ${header}")
    endif()
  endforeach()
endforeach()
