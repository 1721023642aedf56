# The Debian package, kelvra_VERSION_amd64.deb: `cpack` in the build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvra)
set(CPACK_PACKAGE_VERSION ${KELVRA_VERSION})
set(CPACK_PACKAGE_VENDOR Vandrel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vandrel's mould-risk data in your terminal and your AI agent")
set(CPACK_PACKAGE_DESCRIPTION "kelvra connects you and your AI agent to Vandrel's Kelvra Network: mould risk,
weather, flood, air quality and mould-photo analysis. Direct commands need no
AI model. The agent runs on a local Ollama server or on your own Anthropic,
OpenAI or Google key, and other MCP clients can be set up to use the service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vandrel <kelvra@${KELVRA_MAKER_DOMAIN}>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded with dlopen on first use, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libsecret-1-0, libjpeg62-turbo, libspng0")

# Debian's rules for /usr/share: a compressed man page, and a copyright file
# and changelog beside the README. `cmake --install` keeps the plain layout.
# Dates honour SOURCE_DATE_EPOCH, for reproducible packages.
string(TIMESTAMP _release_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP _release_year "%Y" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
set(CPACK_KELVRA_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/policy_files.cmake)

include(CPack)
