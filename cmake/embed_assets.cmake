# Writes OUTPUT, a C++ source holding the files of ASSET_DIR (one level, no dot files) as byte
# arrays behind the lookup function FUNCTION (declared in common/page_assets.h).
# Run at build time: cmake -DASSET_DIR=... -DOUTPUT=... -DFUNCTION=... [-DPATTERN=*.png] -P this file.
if(NOT PATTERN)
  set(PATTERN "*")
endif()
file(GLOB assets RELATIVE "${ASSET_DIR}" "${ASSET_DIR}/${PATTERN}")
list(SORT assets)
set(body "")
set(table "")
set(index 0)
foreach(name IN LISTS assets)
  if(IS_DIRECTORY "${ASSET_DIR}/${name}" OR name MATCHES "^\\.")
    continue()
  endif()
  set(source "${ASSET_DIR}/${name}")
  # A page's stylesheet marked data-inline is put into the page itself: the page needs no second
  # request before it is drawn, and pages that look alike keep their look in one file.
  if(name MATCHES "\\.html$")
    file(READ "${source}" text)
    string(REGEX MATCHALL "<link rel=\"stylesheet\" href=\"[^\"]+\" data-inline>" links "${text}")
    if(links)
      foreach(link IN LISTS links)
        string(REGEX REPLACE "^.*href=\"([^\"]+)\".*$" "\\1" sheet "${link}")
        if(NOT EXISTS "${ASSET_DIR}/${sheet}")
          message(FATAL_ERROR "${name} names ${sheet}, which ${ASSET_DIR} does not have")
        endif()
        file(READ "${ASSET_DIR}/${sheet}" css)
        string(REPLACE "${link}" "<style>\n${css}</style>" text "${text}")
      endforeach()
      set(source "${OUTPUT}.${index}.html")
      file(WRITE "${source}" "${text}")
    endif()
  endif()
  file(READ "${source}" hex HEX)
  if(NOT source STREQUAL "${ASSET_DIR}/${name}")
    file(REMOVE "${source}")
  endif()
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  set(mime "application/octet-stream")
  if(name MATCHES "\\.html$")
    set(mime "text/html; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(mime "text/javascript; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(mime "text/css; charset=utf-8")
  elseif(name MATCHES "\\.svg$")
    set(mime "image/svg+xml")
  elseif(name MATCHES "\\.png$")
    set(mime "image/png")
  endif()
  string(APPEND body "const char asset_${index}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${name}\", {std::string_view(asset_${index}, ${size}), \"${mime}\"}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated from ${ASSET_DIR} by cmake/embed_assets.cmake.
#include \"common/page_assets.h\"

#include <string_view>
#include <utility>

namespace obrin {
namespace {
${body}
const std::pair<std::string_view, PageAsset> ASSETS[] = {
${table}    {\"\", {}},
};
}  // namespace

std::optional<PageAsset> ${FUNCTION}(std::string_view name) {
  for (const auto& [asset_name, asset] : ASSETS) {
    if (!asset_name.empty() && asset_name == name) return asset;
  }
  return std::nullopt;
}

}  // namespace obrin
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
