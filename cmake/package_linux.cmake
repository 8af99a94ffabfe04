# What the Debian package carries beside the executables (their install rules are in
# backend_linux.cmake and CMakeLists.txt), and CPack's DEB generator. Every version below is the
# project's.
set(DROVANTA_APP_ID com.admin.DrovantaLauncher)
set(DROVANTA_PACKAGE_MAINTAINER "Drovanta Launcher maintainers <maintainers@drovanta.example.com>"
    CACHE STRING "Maintainer field of the Debian package and author of its changelog")
set(DROVANTA_HOMEPAGE "https://drovanta.example.com" CACHE STRING
    "Homepage of the package and its metainfo; the metainfo's screenshots lie under it")

# The AppStream metainfo; the id is the one in src/common/app_identifier.h.
file(READ ${CMAKE_SOURCE_DIR}/src/common/app_identifier.h identifier_header)
if(NOT identifier_header MATCHES "\"${DROVANTA_APP_ID}\"")
  message(FATAL_ERROR "the metainfo id ${DROVANTA_APP_ID} is not the one in app_identifier.h")
endif()
set(DROVANTA_METAINFO ${CMAKE_BINARY_DIR}/generated/${DROVANTA_APP_ID}.metainfo.xml)
configure_file(${CMAKE_SOURCE_DIR}/data/${DROVANTA_APP_ID}.metainfo.xml.in ${DROVANTA_METAINFO}
               @ONLY)
install(FILES ${DROVANTA_METAINFO} DESTINATION share/metainfo)

# The package's changelog, from the same version and date; gzip -n keeps the bytes the same
# from one build to the next.
execute_process(COMMAND date -u -R -d "${DROVANTA_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE release_date_rfc2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(changelog ${CMAKE_BINARY_DIR}/generated/changelog)
file(WRITE ${changelog}
  "drovanta-launcher (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}; its notes are in the AppStream metainfo.\n\n"
  " -- ${DROVANTA_PACKAGE_MAINTAINER}  ${release_date_rfc2822}\n")
execute_process(COMMAND gzip -9nc ${changelog} OUTPUT_FILE ${changelog}.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${changelog}.gz DESTINATION share/doc/drovanta-launcher)

# The Debian copyright file (machine-readable format 1.0), made from LICENSE: its copyright line
# and the text below it as the Expat licence's, blank lines written " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license_text)
if(NOT license_text MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
endif()
set(license_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\nCopyright [^\n]+\n\n" "" license_body "${license_text}")
string(REGEX REPLACE "\n+$" "" license_body "${license_body}")
string(REPLACE "\n\n" "\n.\n" license_body "${license_body}")
string(REPLACE "\n" "\n " license_body "${license_body}")
set(debian_copyright ${CMAKE_BINARY_DIR}/generated/copyright)
file(WRITE ${debian_copyright}
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: drovanta-launcher\n"
  "Source: ${DROVANTA_HOMEPAGE}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${license_holder}\n"
  "License: Expat\n"
  " ${license_body}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
install(FILES ${debian_copyright} DESTINATION share/doc/drovanta-launcher)

# The manual pages, compressed the same way.
set(man_pages)
foreach(page drovanta-launcher.1 drovanta-manifest.1)
  set(compressed ${CMAKE_BINARY_DIR}/generated/man/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/man
    COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${CMAKE_SOURCE_DIR}/data/man/${page} ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/data/man/${page} VERBATIM)
  list(APPEND man_pages ${compressed})
endforeach()
add_custom_target(drovanta_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME drovanta-launcher)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DROVANTA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installs, repairs and starts the Tovrek game client")
# Lines of at most 80 characters, as Debian's tools show them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Drovanta Launcher installs, repairs and starts the Tovrek game client for the\n"
  "players of one game server. It checks every game file against the server's\n"
  "manifest, downloads what is missing or damaged with live progress, and starts\n"
  "the game, through Wine for Windows executables.\n"
  "\n"
  "The package also carries drovanta-manifest, the server admins' tool that\n"
  "writes and checks the manifest.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": that section wants its programs in /usr/games, and the launcher is no game itself.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${DROVANTA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Windows game executables run through Wine; a native client does not need it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS wine)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Directories as dpkg expects them, whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
