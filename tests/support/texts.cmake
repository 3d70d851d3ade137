# kirven_texts_header(OUT): the C++ tests' header of the texts in
# tests/support/texts.sh (the tests' one copy of the program's fixed texts),
# written at configure time, and made again when that file changes:
#   text_NAME='TEXT'   inline constexpr std::string_view k_text_NAME = "TEXT";
#   message_N='TEXT'   a row {N, "TEXT"} of k_text_messages
#   site_NAME='TEXT'   a row {&program::sites::k_NAME, "TEXT"} of k_text_sites
# A line that begins like a text but is not one stops the configure.
function(kirven_texts_header out)
  set(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/texts.sh)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(STRINGS ${source} lines ENCODING UTF-8)
  set(texts "")
  set(messages "")
  set(sites "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(text|message|site)_")
      continue()
    endif()
    if(NOT line MATCHES "^(text|message|site)_([a-z0-9_]+)='([^']*)'$")
      message(FATAL_ERROR "${source}: not a text: ${line}")
    endif()
    set(kind ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    string(REPLACE "\\" "\\\\" text "${CMAKE_MATCH_3}")
    string(REPLACE "\"" "\\\"" text "${text}")
    if(kind STREQUAL "text")
      string(APPEND texts "inline constexpr std::string_view k_text_${name} = \"${text}\";\n")
    elseif(kind STREQUAL "message")
      string(APPEND messages "    {${name}, \"${text}\"},\n")
    else()
      string(APPEND sites "    {&program::sites::k_${name}, \"${text}\"},\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT [[
// Made by tests/support/texts.cmake from tests/support/texts.sh; edit that.
#pragma once

#include <string_view>
#include <utility>

#include "program/sites.h"
#include "support/error.h"

namespace kirven::test {

@texts@
inline constexpr std::pair<int, std::string_view> k_text_messages[] = {
@messages@};

inline constexpr std::pair<const CallSite*, std::string_view> k_text_sites[] = {
@sites@};

}  // namespace kirven::test
]] @ONLY)
endfunction()
