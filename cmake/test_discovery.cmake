# gtest_discover_tests with labels. Its PROPERTIES cannot carry a list: "x11;serial" reaches
# set_tests_properties as separate words, so the second label becomes a property name and
# whatever follows is lost. The labels are set instead by a file of our own that ctest reads
# after the discovered tests, on the list of names they leave behind.
include(GoogleTest)

function(kestrova_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS")
  set(test_list ${target}_TESTS)
  gtest_discover_tests(${target} ${arg_UNPARSED_ARGUMENTS} TEST_LIST ${test_list})
  if(NOT arg_LABELS)
    return()
  endif()
  set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake")
  file(WRITE "${labels_file}"
    "if(${test_list})\n"
    "  set_tests_properties(\${${test_list}} PROPERTIES LABELS \"${arg_LABELS}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
endfunction()
