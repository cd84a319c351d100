# The Debian package of the shipped program: `cmake --build build --target package` makes
# obrin_<version>_amd64.deb. The packaging files live in installer/linux/.
#
# Lintian reports no error and no warning for this package; tests/package fails on an error,
# and on a warning whose tag is not named in this comment with the reason it is left.
# Two informational tags remain: binary-has-unneeded-section (CPack strips without removing
# .comment, a few bytes) and hardening-no-fortify-functions (the fortified C library calls need
# -D_FORTIFY_SOURCE for the whole build, which is the build settings' concern, not packaging's).

set(pkg_src ${CMAKE_SOURCE_DIR}/installer/linux)
set(pkg_gen ${CMAKE_BINARY_DIR}/package-files)

# Dates written into the package (changelog, AppStream release): the configure time, or
# SOURCE_DATE_EPOCH when set (scripts/release sets the commit time), so a release rebuilds the same.
string(TIMESTAMP OBRIN_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP changelog_epoch "%s" UTC)
execute_process(COMMAND date -u -R -d @${changelog_epoch} OUTPUT_VARIABLE OBRIN_CHANGELOG_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

configure_file(${pkg_src}/chat.obrin.client.metainfo.xml.in ${pkg_gen}/chat.obrin.client.metainfo.xml @ONLY)
configure_file(${pkg_src}/changelog.in ${pkg_gen}/changelog @ONLY)
configure_file(${pkg_src}/obrin.1 ${pkg_gen}/obrin.1 @ONLY)

# Debian wants the changelog and the manual page compressed, without a time stamp inside.
foreach(doc changelog obrin.1)
  add_custom_command(OUTPUT ${pkg_gen}/${doc}.gz
                     COMMAND gzip -9 -n -c ${pkg_gen}/${doc} > ${pkg_gen}/${doc}.gz
                     DEPENDS ${pkg_gen}/${doc} VERBATIM)
  list(APPEND pkg_docs ${pkg_gen}/${doc}.gz)
endforeach()
add_custom_target(obrin_package_files ALL DEPENDS ${pkg_docs})

install(TARGETS obrin RUNTIME DESTINATION bin)
# Full RELRO for the packaged program, as Debian builds its own.
target_link_options(obrin PRIVATE LINKER:-z,relro LINKER:-z,now)
# The root helper that installs updates, run only through pkexec under its own polkit action.
# What the program puts into its web processes: the engine's texts in Russian and their catalog.
install(TARGETS obrin-web-process LIBRARY DESTINATION lib/obrin/web-process)
install(FILES ${OBRIN_ENGINE_CATALOG} DESTINATION share/obrin/locale/ru/LC_MESSAGES)
install(TARGETS obrin-install-update RUNTIME DESTINATION libexec/obrin
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES ${pkg_src}/chat.obrin.client.install-update.policy DESTINATION share/polkit-1/actions)
install(FILES ${pkg_src}/chat.obrin.client.desktop DESTINATION share/applications)
install(FILES ${pkg_gen}/chat.obrin.client.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/icons/32x32.png DESTINATION share/icons/hicolor/32x32/apps RENAME chat.obrin.client.png)
install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128.png DESTINATION share/icons/hicolor/128x128/apps
        RENAME chat.obrin.client.png)
install(FILES ${CMAKE_SOURCE_DIR}/icons/128x128@2x.png DESTINATION share/icons/hicolor/256x256/apps
        RENAME chat.obrin.client.png)
install(FILES ${CMAKE_SOURCE_DIR}/icons/icon.svg DESTINATION share/icons/hicolor/scalable/apps
        RENAME chat.obrin.client.svg)
install(FILES ${pkg_src}/copyright ${pkg_gen}/changelog.gz DESTINATION share/doc/obrin)
install(FILES ${pkg_gen}/obrin.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME obrin)
set(CPACK_PACKAGE_VENDOR "${OBRIN_PRODUCT_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "OBRIN <support@obrin.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "клиент чата OBRIN для рабочего стола")
# Lines of the extended description stay under 80 characters (CPack does not wrap them).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Программа показывает веб-клиент чата в собственном окне, живёт в области"
  "уведомлений и может запускаться при входе в систему."
  "Игра, в которую играет пользователь, становится его статусом в чате,"
  "а подписанные обновления программа находит, проверяет и предлагает сама.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://obrin.app/")
# Dependencies come from the libraries the programs link (dpkg-shlibdeps), and CPack adds them
# to those named here by hand: pkexec, a Depends rather than a Recommends, because the program
# installs every update through it (/usr/bin/pkexec runs the root helper), and without it each
# update would fail with a reason the user can do nothing about; and libcurl, which the program
# opens at its first request rather than links (so dpkg-shlibdeps cannot see it), at the version
# that has the options it sets (CURLOPT_PROTOCOLS_STR).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec, libcurl4 (>= 7.85.0)")
# The spelling checker of the chat's text fields needs its Russian and English dictionaries;
# the program works without them, only without spelling suggestions. Voice and video messages in
# AAC and H.264 (MP4) need the engine's media framework's decoders (libav) and its MP4 demuxer
# (good); without them those messages do not play, while Opus and WebM still do.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "aspell-ru, aspell-en, gstreamer1.0-libav, gstreamer1.0-plugins-good")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
