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

set(CPACK_PACKAGE_NAME vexa-encoder)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vexa-encoder developers <dev@vexa-encoder.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live-video broadcasting client with remote assistance")
set(CPACK_PACKAGE_DESCRIPTION "Signs in to the account's web service, finds an RTMP protocol and port that get
 through the network, publishes camera and microphone live and adapts to the line; pairs two
 clients for remote assistance. Includes vexa-devserver, the local development service.")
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
