# The libraries of the Linux build: Debian's development packages.
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLI_ENCODER REQUIRED IMPORTED_TARGET libbrotlienc)  # tests make compressed fixtures
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)  # manifest signatures
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

# MD5 comes from OpenSSL's libcrypto.
add_library(drovanta_md5_provider INTERFACE)
target_link_libraries(drovanta_md5_provider INTERFACE OpenSSL::Crypto)

# The proxy settings come from GIO's proxy resolver (its modules are glib-networking's).
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_library(drovanta_proxy_provider INTERFACE)
target_link_libraries(drovanta_proxy_provider INTERFACE PkgConfig::GIO)
