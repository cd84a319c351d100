# The libraries of the Windows build: Win32 libraries of mingw-w64, and the static libraries that
# scripts/cross-deps cross-builds from Debian's sources (their prefixes in OBRIN_CROSS_PREFIXES).
# They get the target names the Linux build finds, so the module folders link the same names.
set(OBRIN_CROSS_PREFIXES "" CACHE STRING "Install prefixes of the cross-built libraries (scripts/cross-deps prints them)")

# find_obrin_cross(VAR header library...): the prefix holding the header and the libraries.
function(find_obrin_cross var header)
  foreach(prefix IN LISTS OBRIN_CROSS_PREFIXES)
    set(ok TRUE)
    if(NOT EXISTS "${prefix}/include/${header}")
      set(ok FALSE)
    endif()
    foreach(lib IN LISTS ARGN)
      if(NOT EXISTS "${prefix}/lib/${lib}")
        set(ok FALSE)
      endif()
    endforeach()
    if(ok)
      set(${var} "${prefix}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${header} for Windows not found in OBRIN_CROSS_PREFIXES; run scripts/cross-deps")
endfunction()

function(obrin_imported_static target prefix)
  cmake_parse_arguments(ARG "" "" "LIBS;DEFINES;DEPENDS" ${ARGN})
  list(TRANSFORM ARG_LIBS PREPEND "${prefix}/lib/")
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include"
    INTERFACE_LINK_LIBRARIES "${ARG_LIBS};${ARG_DEPENDS}"
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}")
endfunction()

find_package(Threads REQUIRED)

find_obrin_cross(zlib_prefix zlib.h libz.a)
obrin_imported_static(ZLIB::ZLIB "${zlib_prefix}" LIBS libz.a)

find_obrin_cross(sodium_prefix sodium.h libsodium.a)
obrin_imported_static(PkgConfig::SODIUM "${sodium_prefix}" LIBS libsodium.a DEFINES SODIUM_STATIC)

find_obrin_cross(zip_prefix zip.h libzip.a)
obrin_imported_static(PkgConfig::LIBZIP "${zip_prefix}" LIBS libzip.a DEPENDS ZLIB::ZLIB bcrypt advapi32)

find_obrin_cross(icu_prefix unicode/uidna.h libsicuuc.a libsicudt.a)
obrin_imported_static(ICU::uc "${icu_prefix}" LIBS libsicuuc.a libsicudt.a DEFINES U_STATIC_IMPLEMENTATION)
add_library(ICU::i18n INTERFACE IMPORTED GLOBAL)  # nothing of it is used

# Header-only libraries come from Debian's own packages; only their folders are put on the
# include path, never /usr/include as a whole.
set(obrin_header_dir ${CMAKE_BINARY_DIR}/cross-headers)
file(MAKE_DIRECTORY ${obrin_header_dir})
file(CREATE_LINK /usr/include/nlohmann ${obrin_header_dir}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${obrin_header_dir})

# The test servers' header-only cpp-httplib, from its Debian source package.
find_obrin_cross(httplib_prefix httplib.h)
obrin_imported_static(httplib::header "${httplib_prefix}" DEPENDS ws2_32)

# GoogleTest from Debian's source package of it (googletest ships its sources).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
