# Writes one format of the GNOME Shell extension (cmake -P):
#   cmake -DSOURCE_DIR=gnome/extension -DOUTPUT_DIR=<dir>/<uuid> -DFORMAT=43|45
#         -DUUID=<uuid> -DPROJECT_VERSION=1.2.3 -DGLIB_COMPILE_SCHEMAS=<path> -P generate.cmake
# extension.js is the format's header (imports, the D-Bus interface embedded), the shared
# service.js, and the format's footer (how the shell enables it); next to it metadata.json,
# the interface's XML and the hotkeys' GSettings schema, compiled.
foreach(variable SOURCE_DIR OUTPUT_DIR FORMAT UUID PROJECT_VERSION GLIB_COMPILE_SCHEMAS)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "generate.cmake: ${variable} is not set")
  endif()
endforeach()
if(FORMAT STREQUAL "43")
  set(SHELL_VERSIONS [["43", "44"]])
elseif(FORMAT STREQUAL "45")
  set(SHELL_VERSIONS [["45", "46", "47"]])
else()
  message(FATAL_ERROR "generate.cmake: FORMAT is 43 or 45, not ${FORMAT}")
endif()
set(KESTROVA_GNOME_UUID "${UUID}")

set(interface_file "${SOURCE_DIR}/io.kestrova.Shell1.xml")
file(READ "${interface_file}" interface_xml)
# The XML goes into a JavaScript template literal.
if(interface_xml MATCHES "`" OR interface_xml MATCHES "\\$\\{" OR interface_xml MATCHES "\\\\")
  message(FATAL_ERROR "generate.cmake: ${interface_file} holds a character a JavaScript template literal would read as code")
endif()
file(READ "${SOURCE_DIR}/header-${FORMAT}.js" header)
file(READ "${SOURCE_DIR}/service.js" body)
file(READ "${SOURCE_DIR}/footer-${FORMAT}.js" footer)
string(REPLACE "@INTERFACE_XML@" "${interface_xml}" header "${header}")

file(REMOVE_RECURSE "${OUTPUT_DIR}")
file(MAKE_DIRECTORY "${OUTPUT_DIR}/schemas")
file(WRITE "${OUTPUT_DIR}/extension.js" "${header}${body}${footer}")
configure_file("${SOURCE_DIR}/metadata.json.in" "${OUTPUT_DIR}/metadata.json" @ONLY)
configure_file("${interface_file}" "${OUTPUT_DIR}/io.kestrova.Shell1.xml" COPYONLY)
set(schema org.gnome.shell.extensions.kestrova.gschema.xml)
configure_file("${SOURCE_DIR}/${schema}" "${OUTPUT_DIR}/schemas/${schema}" COPYONLY)
execute_process(
  COMMAND "${GLIB_COMPILE_SCHEMAS}" --strict "${OUTPUT_DIR}/schemas"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "generate.cmake: glib-compile-schemas failed on ${OUTPUT_DIR}/schemas")
endif()
