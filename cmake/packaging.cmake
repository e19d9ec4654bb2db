# Installation and the Debian package: `cpack -G DEB` in the build folder.
include(GNUInstallDirs)

install(TARGETS vexa-encoder RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vexa-devserver)
  install(TARGETS vexa-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# Modules the client loads at run time sit in lib/vexa-encoder beside bin/ (ui/qt/web_views.cpp).
if(TARGET vexa_webengine)
  install(TARGETS vexa_webengine LIBRARY DESTINATION lib/vexa-encoder)
endif()
install(FILES app/desktop/vexa-encoder.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES app/desktop/vexa-encoder.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES app/desktop/vexa-encoder.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES app/desktop/example.vexa_encoder.VexaEncoder.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages and the changelog go in compressed, as Debian wants them (gzip -9n: no name or
# time inside, so a rebuild gives the same bytes).
find_program(VEXA_GZIP gzip REQUIRED)
set(vexa_packed)
function(vexa_gzip source packed)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${VEXA_GZIP} -9n -c ${source} > ${packed}
    DEPENDS ${source} VERBATIM)
  set(vexa_packed ${vexa_packed} ${packed} PARENT_SCOPE)
endfunction()
set(vexa_pack_dir ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${vexa_pack_dir})
vexa_gzip(${PROJECT_SOURCE_DIR}/app/desktop/vexa-encoder.1 ${vexa_pack_dir}/vexa-encoder.1.gz)
vexa_gzip(${PROJECT_SOURCE_DIR}/devserver/vexa-devserver.1 ${vexa_pack_dir}/vexa-devserver.1.gz)
vexa_gzip(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${vexa_pack_dir}/changelog.gz)
add_custom_target(vexa_packed_docs ALL DEPENDS ${vexa_packed})
install(FILES ${vexa_pack_dir}/vexa-encoder.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET vexa-devserver)
  install(FILES ${vexa_pack_dir}/vexa-devserver.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
set(vexa_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/vexa-encoder)
install(FILES ${vexa_pack_dir}/changelog.gz cmake/debian/copyright DESTINATION ${vexa_doc_dir})
install(FILES README.md DESTINATION ${vexa_doc_dir})
install(FILES devserver/README.md DESTINATION ${vexa_doc_dir} RENAME devserver.md)

set(CPACK_PACKAGE_NAME vexa-encoder)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vexa-encoder developers <dev@vexa-encoder.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live-video broadcasting client with remote assistance")
# Lines of at most 79 characters and none starting with a space: CPack puts one space before
# each, and a line with more would show verbatim.
set(CPACK_PACKAGE_DESCRIPTION "Signs in to the account's web service, finds an RTMP protocol and port that
get through the local network, measures the upload and publishes camera and
microphone live under a chosen title, adapting picture and bandwidth to the
line. Two clients pair on a remote-assist channel: the instructor watches the
field user's picture and steers with a pointer, arrows and short texts.

Includes vexa-devserver, a local web service and media server to try the
client on one machine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Libraries linked (Qt, FFmpeg, QtKeychain ...) are found by dpkg-shlibdeps; what is only loaded
# at run time is named here: libsecret (QtKeychain's Secret Service), a keyring, the font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libsecret-1-0, gnome-keyring | kwalletmanager, fonts-ipaexfont-gothic, libqt6positioning6-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
