# Build settings become constants of the program.
#
# The identity (name, version, identifier) is the same for every program built here and
# lives in a generated header. The per-build settings (server address, update manifest
# address, update key) are compiled into one small source file per program, so that the
# shipped program and the demo program built against the local demo service share every
# other object file.

configure_file(${CMAKE_SOURCE_DIR}/cmake/app_info.h.in ${CMAKE_BINARY_DIR}/generated/app_info.h @ONLY)

# Reads KEY=VALUE lines of a settings file into OUT_PREFIX_KEY variables; '#' starts a comment line.
function(obrin_read_env_file file out_prefix)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "build settings file not found: ${file}")
  endif()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(STRINGS "${file}" lines ENCODING UTF-8)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#" OR NOT line MATCHES "=")
      continue()
    endif()
    string(REGEX MATCH "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*=(.*)$" _ "${line}")
    if(CMAKE_MATCH_1)
      string(STRIP "${CMAKE_MATCH_2}" value)
      set(${out_prefix}_${CMAKE_MATCH_1} "${value}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# Writes the constants source of one program: obrin_settings_source(OUT_VAR NAME SERVER_URL url ENV_FILE file)
function(obrin_settings_source out_var name)
  cmake_parse_arguments(ARG "" "SERVER_URL;ENV_FILE;INSTALLER_KIND" "" ${ARGN})
  set(ENV_CLIENT_UPDATE_URL "")
  set(ENV_UPDATE_PUBKEY "")
  # Run the package's root install helper with administrator rights; absolute paths only.
  set(ENV_UPDATE_PRIVILEGE_COMMAND "/usr/bin/pkexec")
  set(ENV_UPDATE_INSTALL_HELPER "/usr/libexec/obrin/obrin-install-update")
  set(ENV_UPDATE_CA_FILE "")                  # certificate authorities of the update server; "" = the system's
  obrin_read_env_file("${ARG_ENV_FILE}" ENV)
  set(SETTING_SERVER_URL "${ARG_SERVER_URL}")
  set(SETTING_CLIENT_UPDATE_URL "${ENV_CLIENT_UPDATE_URL}")
  set(SETTING_UPDATE_PUBKEY "${ENV_UPDATE_PUBKEY}")
  set(SETTING_UPDATE_PRIVILEGE_COMMAND "${ENV_UPDATE_PRIVILEGE_COMMAND}")
  set(SETTING_UPDATE_INSTALL_HELPER "${ENV_UPDATE_INSTALL_HELPER}")
  set(SETTING_UPDATE_CA_FILE "${ENV_UPDATE_CA_FILE}")
  if(NOT ARG_INSTALLER_KIND AND WIN32)
    set(ARG_INSTALLER_KIND nsis)  # the Windows program ships as an NSIS installer
  endif()
  set(SETTING_INSTALLER_KIND "${ARG_INSTALLER_KIND}")
  set(out "${CMAKE_BINARY_DIR}/generated/build_settings_${name}.cpp")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.cpp.in "${out}" @ONLY)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
