# Builds the page with Vite and compiles its files, brotli-compressed, into drovanta_assets.
set(PAGE_DIR ${CMAKE_SOURCE_DIR}/page)
set(DROVANTA_PAGE_DIST "" CACHE PATH
    "A page build to embed instead of building the page (only with DROVANTA_BUILD_PAGE=OFF)")
if(DROVANTA_PAGE_DIST AND NOT DROVANTA_BUILD_PAGE)
  set(PAGE_DIST ${DROVANTA_PAGE_DIST})
  # Embedded again whenever that build changes.
  file(GLOB_RECURSE PAGE_BUILD_OUTPUT CONFIGURE_DEPENDS ${PAGE_DIST}/*)
else()
  set(PAGE_DIST ${CMAKE_BINARY_DIR}/page-dist)
endif()
set(ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/assets_data.cpp)

# The asset table generator runs during the build, so it is built for the build machine: in a
# cross build as a project of its own.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(EMBED_ASSETS ${CMAKE_BINARY_DIR}/host-tools/embed_assets)
  ExternalProject_Add(host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools
    BINARY_DIR ${CMAKE_BINARY_DIR}/host-tools
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${EMBED_ASSETS})
  set(EMBED_ASSETS_TARGET host_tools)
else()
  add_subdirectory(tools)
  set(EMBED_ASSETS embed_assets)
  set(EMBED_ASSETS_TARGET embed_assets)
endif()

file(GLOB_RECURSE PAGE_SOURCES CONFIGURE_DEPENDS
     ${PAGE_DIR}/src/* ${PAGE_DIR}/public/* ${PAGE_DIR}/index.html ${PAGE_DIR}/vite.config.js)

if(DROVANTA_BUILD_PAGE)
  find_program(NPM npm REQUIRED)
  # node_modules follows package-lock.json.
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/page-npm-ci.stamp
    COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/page-npm-ci.stamp
    DEPENDS ${PAGE_DIR}/package.json ${PAGE_DIR}/package-lock.json
    WORKING_DIRECTORY ${PAGE_DIR}
    COMMENT "Installing the page's npm packages")
  add_custom_command(
    OUTPUT ${PAGE_DIST}/index.html
    COMMAND ${NPM} exec -- vite build --logLevel warn --outDir ${PAGE_DIST} --emptyOutDir
    DEPENDS ${CMAKE_BINARY_DIR}/page-npm-ci.stamp ${PAGE_SOURCES}
    WORKING_DIRECTORY ${PAGE_DIR}
    COMMENT "Building the page")
  set(PAGE_BUILD_OUTPUT ${PAGE_DIST}/index.html)
endif()

add_custom_command(
  OUTPUT ${ASSETS_CPP}
  COMMAND ${EMBED_ASSETS} ${PAGE_DIST} ${ASSETS_CPP}
  DEPENDS ${EMBED_ASSETS_TARGET} ${PAGE_BUILD_OUTPUT}
  COMMENT "Compressing the page into the asset table")

add_library(drovanta_assets STATIC ${ASSETS_CPP})
target_link_libraries(drovanta_assets PUBLIC drovanta_host)
