# The libraries every module shares. On Linux they come from Debian's packages as usual. A
# Windows cross build uses only their headers (Beast, Asio, nlohmann-json, kainjow mustache
# are header-only), reached through a folder of links, so that none of Debian's other
# headers (glibc's) can slip into a Windows build.
if(WIN32)
  set(KESTROVA_HEADER_DIR ${PROJECT_BINARY_DIR}/header-only)
  file(MAKE_DIRECTORY ${KESTROVA_HEADER_DIR})
  foreach(folder IN ITEMS boost nlohmann kainjow)
    if(NOT EXISTS /usr/include/${folder})
      message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/install-deps packages-build.txt")
    endif()
    file(CREATE_LINK /usr/include/${folder} ${KESTROVA_HEADER_DIR}/${folder} SYMBOLIC)
  endforeach()
  add_library(kestrova_header_only INTERFACE)
  target_include_directories(kestrova_header_only SYSTEM INTERFACE ${KESTROVA_HEADER_DIR})
  add_library(nlohmann_json::nlohmann_json ALIAS kestrova_header_only)
  add_library(Boost::headers ALIAS kestrova_header_only)
  set(KAINJOW_MUSTACHE_INCLUDE_DIR ${KESTROVA_HEADER_DIR})
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  # Beast and Asio, header-only.
  find_package(Boost 1.74 REQUIRED)
  # kainjow mustache: one header (Debian libkainjow-mustache-dev).
  find_path(KAINJOW_MUSTACHE_INCLUDE_DIR kainjow/mustache.hpp REQUIRED)
endif()
