# The Windows installer (installer/windows/obrin.nsi), made with makensis.
#
# obrin_nsis_installer(TARGET OUTPUT file PROGRAM target-or-file LOADER target-or-file [VERSION v])
# packs PROGRAM as obrin.exe (stripped: the copy it packs is TARGET-stripped.exe in the current
# binary folder) and LOADER as WebView2Loader.dll into the installer OUTPUT.
#
# The shipped installer is the target obrin_installer: ${CMAKE_BINARY_DIR}/OBRIN-<version>-setup.exe.
# What it packs is named by OBRIN_INSTALLER_PROGRAM and OBRIN_INSTALLER_LOADER (targets of this
# build or files; -D on the cmake command line names others).

find_program(OBRIN_MAKENSIS makensis)
if(NOT OBRIN_MAKENSIS)
  message(FATAL_ERROR "makensis is missing (Debian package nsis); run scripts/setup")
endif()

set(OBRIN_INSTALLER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../installer/windows/obrin.nsi)

# The file of a target, or the path as given.
function(_obrin_installer_input out value)
  if(TARGET ${value})
    set(${out} $<TARGET_FILE:${value}> PARENT_SCOPE)
  else()
    set(${out} ${value} PARENT_SCOPE)
  endif()
endfunction()

function(obrin_nsis_installer name)
  cmake_parse_arguments(ARG "" "OUTPUT;PROGRAM;LOADER;VERSION" "" ${ARGN})
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION})
  endif()
  # The numbers of a pre-release version ("0.2.0" of "0.2.0-rc.1"), for the version resource.
  string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" version_numbers "${ARG_VERSION}")
  _obrin_installer_input(program ${ARG_PROGRAM})
  _obrin_installer_input(loader ${ARG_LOADER})
  get_filename_component(folder ${ARG_OUTPUT} DIRECTORY)
  # The program goes in without its debugging information, as the Debian package's does.
  set(stripped ${CMAKE_CURRENT_BINARY_DIR}/${name}-stripped.exe)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${CMAKE_STRIP} -o ${stripped} ${program}
    COMMAND ${OBRIN_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${ARG_VERSION} -DVERSION_NUMBERS=${version_numbers} -DIDENTIFIER=${OBRIN_APP_IDENTIFIER}
            -DPROGRAM=${stripped} -DLOADER=${loader} -DICON=${CMAKE_SOURCE_DIR}/icons/icon.ico
            -DWEBVIEW2_MINIMUM=${OBRIN_WEBVIEW2_MINIMUM_VERSION}
            -DOUTFILE=${ARG_OUTPUT} ${OBRIN_INSTALLER_SCRIPT}
    DEPENDS ${OBRIN_INSTALLER_SCRIPT} ${CMAKE_SOURCE_DIR}/icons/icon.ico ${program} ${loader}
    COMMENT "Making the installer ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${ARG_OUTPUT})
endfunction()

# The shipped installer packs this build's obrin.exe and the web view SDK's loader
# (cmake/webview2.cmake); -D on the cmake command line may name other files.
if(NOT DEFINED OBRIN_INSTALLER_PROGRAM)
  set(OBRIN_INSTALLER_PROGRAM obrin)
endif()
if(NOT DEFINED OBRIN_INSTALLER_LOADER)
  set(OBRIN_INSTALLER_LOADER ${OBRIN_WEBVIEW2_LOADER_DLL})
endif()

# Made once every folder has defined its targets, so that the names above may be any of them.
function(_obrin_shipped_installer)
  set(output ${CMAKE_BINARY_DIR}/${OBRIN_PRODUCT_NAME}-${PROJECT_VERSION}-setup.exe)
  if(OBRIN_INSTALLER_PROGRAM AND OBRIN_INSTALLER_LOADER)
    obrin_nsis_installer(obrin_installer OUTPUT ${output} PROGRAM ${OBRIN_INSTALLER_PROGRAM}
                         LOADER ${OBRIN_INSTALLER_LOADER})
  else()
    add_custom_target(obrin_installer
      COMMAND ${CMAKE_COMMAND} -E echo "the installer packs obrin.exe and WebView2Loader.dll, which this build does not make yet"
      COMMAND ${CMAKE_COMMAND} -E false
      VERBATIM)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _obrin_shipped_installer)
