# The Debian packages of Zonewright, built by scripts/package with CPack: zonewright (the app,
# its desktop files and the samples) and zonewright-tools (zwregion, vpack and vdebugview, for
# build servers that want no Qt). The libraries each needs are found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zonewright)
set(CPACK_PACKAGE_VENDOR "Zonewright developers")
set(CPACK_PACKAGE_CONTACT "${ZW_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZW_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZW_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor of a game's region files and package archives")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app tools)
set(CPACK_DEBIAN_APP_PACKAGE_NAME zonewright)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zonewright-tools)
set(CPACK_COMPONENT_APP_DEPENDS tools)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_APP_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_APP_DESCRIPTION
    "editor of a game's region files\n\
Zonewright opens the region file region.clt of an online game (regions as\n\
polygons of 3-D points, transport boxes, guild-building sites) to inspect, fix\n\
and extend it, keeping the file's comments and layout when it saves, and opens\n\
the region files inside the game's package archives.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "command-line tools for a game's region files and package archives\n\
zwregion reads, converts, edits, checks and compares the region file\n\
region.clt; vpack builds, inspects, checks and edits the game's package\n\
archives; vdebugview shows the debug output of programs built on the Vantor\n\
engine. None of them needs a display.")
include(CPack)
