# cpp-httplib as Debian ships it: a compiled library (libcpp-httplib.so) built with TLS
# through OpenSSL, zlib and brotli. Its header must see the same feature switches as the
# library, or the two disagree on class layouts; pkg-config carries them. Link this target,
# never the header alone.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(kestrova_httplib INTERFACE)
target_link_libraries(kestrova_httplib INTERFACE PkgConfig::CPP_HTTPLIB)
