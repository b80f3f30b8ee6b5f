# The Debian package of Zonewright and its tools, built by scripts/package with CPack. The
# libraries it needs are found by dpkg-shlibdeps from the installed programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zonewright)
set(CPACK_PACKAGE_VENDOR "Zonewright developers")
set(CPACK_PACKAGE_CONTACT "Zonewright developers <zonewright@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Editor of a game's region files and package archives")
set(CPACK_PACKAGE_DESCRIPTION
    "Zonewright opens the region file region.clt of an online game (regions as polygons of\n\
3-D points, transport boxes, guild-building sites) to inspect, fix and extend it. The tools\n\
zwregion and vpack read, convert and check region files and build, inspect and edit the\n\
game's package archives.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
include(CPack)
