# Builds the Windows installer and zip of this build into a fresh folder and unpacks the
# zip beside them, for the installer tests that run under Wine.
#   cmake -DCPACK=<cpack> -DBUILD_DIR=<build/windows> -DOUT_DIR=<folder> -DPACKAGE_NAME=<name> -P make_packages.cmake
foreach(variable IN ITEMS CPACK BUILD_DIR OUT_DIR PACKAGE_NAME)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_packages.cmake needs -D${variable}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR}/zip)
execute_process(
  COMMAND ${CPACK} -G "NSIS;ZIP" --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUT_DIR}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${output}")
endif()
foreach(package IN ITEMS ${PACKAGE_NAME}.exe ${PACKAGE_NAME}.zip)
  if(NOT EXISTS ${OUT_DIR}/${package})
    file(GLOB made RELATIVE ${OUT_DIR} ${OUT_DIR}/*)
    message(FATAL_ERROR "cpack made no ${package}; the folder holds: ${made}\n${output}")
  endif()
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar xf ${OUT_DIR}/${PACKAGE_NAME}.zip
  WORKING_DIRECTORY ${OUT_DIR}/zip
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT IS_DIRECTORY ${OUT_DIR}/zip/${PACKAGE_NAME})
  message(FATAL_ERROR "the zip did not unpack into ${PACKAGE_NAME}/ (${status})")
endif()
message(STATUS "Made ${PACKAGE_NAME}.exe and ${PACKAGE_NAME}.zip in ${OUT_DIR}")
