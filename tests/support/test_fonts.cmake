# The tests' own fontconfig: for each set of tests/support/test_fonts.txt a
# folder of links to exactly the font files of its packages, and a
# configuration that shows those and no other font, with the desktop's rules
# of choice (aliases, hinting) but nobody's own (50-user.conf, 51-local.conf).
# So the fonts a machine happens to have do not change what the tests see.
set(PAIRPAD_TEST_FONTS_LIST ${CMAKE_CURRENT_LIST_DIR}/test_fonts.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PAIRPAD_TEST_FONTS_LIST})

# Writes the set's configuration; its path goes to the variable `out`.
function(pairpad_font_set set out)
  set(root ${CMAKE_BINARY_DIR}/test-fonts/${set})
  file(MAKE_DIRECTORY ${root}/files)
  file(STRINGS ${PAIRPAD_TEST_FONTS_LIST} lines REGEX "^[a-z]+ ")
  set(wanted)
  set(sets base ${set})
  foreach(line IN LISTS lines)
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 0 line_set)
    list(GET fields 1 package)
    if(NOT line_set IN_LIST sets)
      continue()
    endif()
    execute_process(COMMAND dpkg-query -L ${package} OUTPUT_VARIABLE files RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      message(WARNING "Font package ${package} is not installed (scripts/setup installs it); tests will miss it.")
      continue()
    endif()
    string(REPLACE "\n" ";" files "${files}")
    list(FILTER files INCLUDE REGEX "\\.(ttf|otf|ttc)$")
    foreach(font IN LISTS files)
      get_filename_component(name ${font} NAME)
      list(APPEND wanted ${name})
      if(NOT IS_SYMLINK ${root}/files/${name})
        file(CREATE_LINK ${font} ${root}/files/${name} SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  # Links to fonts no longer named go.
  file(GLOB present RELATIVE ${root}/files ${root}/files/*)
  foreach(name IN LISTS present)
    if(NOT name IN_LIST wanted)
      file(REMOVE ${root}/files/${name})
    endif()
  endforeach()

  file(GLOB rules /etc/fonts/conf.d/*.conf)
  list(FILTER rules EXCLUDE REGEX "/5[01]-(user|local)\\.conf$")
  set(includes)
  foreach(rule IN LISTS rules)
    string(APPEND includes "  <include ignore_missing=\"yes\">${rule}</include>\n")
  endforeach()
  file(CONFIGURE OUTPUT ${root}/fonts.conf CONTENT [[<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<!-- Made by tests/support/test_fonts.cmake from tests/support/test_fonts.txt. -->
<fontconfig>
  <dir>${root}/files</dir>
  <cachedir>${root}/cache</cachedir>
${includes}</fontconfig>
]])
  # Cached now, so that tests running at once do not each read every font.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env FONTCONFIG_FILE=${root}/fonts.conf fc-cache ${root}/files
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  set(${out} ${root}/fonts.conf PARENT_SCOPE)
endfunction()

pairpad_font_set(base PAIRPAD_TEST_FONTS)
pairpad_font_set(desktop PAIRPAD_DESKTOP_FONTS)

# Every test of the calling folder that names no fonts of its own sees the base set.
function(pairpad_use_test_fonts)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} ENVIRONMENT environment)
    if(NOT environment MATCHES "FONTCONFIG_FILE=")
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT FONTCONFIG_FILE=${PAIRPAD_TEST_FONTS})
    endif()
  endforeach()
endfunction()
