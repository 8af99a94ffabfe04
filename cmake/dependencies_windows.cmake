# The libraries of the Windows build: static, built from Debian's source packages by
# scripts/windows-deps.sh into DROVANTA_WINDOWS_DEPS. They get the same target names as the
# Linux packages, so the core's build rules are the same for both systems.
if(NOT DROVANTA_WINDOWS_DEPS OR NOT EXISTS ${DROVANTA_WINDOWS_DEPS}/.complete)
  message(FATAL_ERROR "DROVANTA_WINDOWS_DEPS must name the prefix built by scripts/windows-deps.sh")
endif()
set(deps ${DROVANTA_WINDOWS_DEPS})

find_package(CURL CONFIG REQUIRED)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${deps}/include)

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE ${deps}/include)
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

add_library(PkgConfig::BROTLI INTERFACE IMPORTED)
target_include_directories(PkgConfig::BROTLI INTERFACE ${deps}/include)
target_link_libraries(PkgConfig::BROTLI INTERFACE
  ${deps}/lib/libbrotlidec-static.a ${deps}/lib/libbrotlicommon-static.a)

# The tests make compressed fixtures.
add_library(PkgConfig::BROTLI_ENCODER INTERFACE IMPORTED)
target_link_libraries(PkgConfig::BROTLI_ENCODER INTERFACE
  ${deps}/lib/libbrotlienc-static.a ${deps}/lib/libbrotlicommon-static.a)

# ICU's common library with its trimmed data built in (no data file to find at run time).
add_library(ICU::uc INTERFACE IMPORTED)
target_include_directories(ICU::uc INTERFACE ${deps}/include)
target_compile_definitions(ICU::uc INTERFACE U_STATIC_IMPLEMENTATION)
target_link_libraries(ICU::uc INTERFACE ${deps}/lib/libsicuuc.a ${deps}/lib/libsicudt.a)
add_library(ICU::i18n INTERFACE IMPORTED)
target_link_libraries(ICU::i18n INTERFACE ICU::uc)

# Manifest signatures.
add_library(PkgConfig::SODIUM INTERFACE IMPORTED)
target_include_directories(PkgConfig::SODIUM INTERFACE ${deps}/include)
target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)
target_link_libraries(PkgConfig::SODIUM INTERFACE ${deps}/lib/libsodium.a)

# MD5 comes from the system's cryptography API.
add_library(drovanta_md5_provider INTERFACE)
target_link_libraries(drovanta_md5_provider INTERFACE bcrypt)

# The proxy settings come from WinHTTP.
add_library(drovanta_proxy_provider INTERFACE)
target_link_libraries(drovanta_proxy_provider INTERFACE winhttp)
