# Node add-ons are built against the headers of the installed Node.js and
# node-addon-api from npm; nothing is downloaded at build time.
find_program(NODE_EXECUTABLE node REQUIRED)
execute_process(
  COMMAND ${NODE_EXECUTABLE} -p "require('path').resolve(process.execPath, '../../include/node')"
  OUTPUT_VARIABLE NODE_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(
  COMMAND ${NODE_EXECUTABLE} -p "require('node-addon-api').include_dir"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE NODE_ADDON_API_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE node_addon_api_missing)
if(node_addon_api_missing OR NOT EXISTS ${NODE_INCLUDE_DIR}/node_api.h)
  message(FATAL_ERROR "Node headers or node-addon-api missing: run scripts/install-deps.sh")
endif()
if(NOT IS_ABSOLUTE ${NODE_ADDON_API_DIR})
  set(NODE_ADDON_API_DIR ${CMAKE_SOURCE_DIR}/${NODE_ADDON_API_DIR})
endif()

# Interface target for code that uses node-addon-api (also static parts of an add-on).
add_library(node_addon_api INTERFACE)
target_include_directories(node_addon_api SYSTEM INTERFACE ${NODE_INCLUDE_DIR} ${NODE_ADDON_API_DIR})
target_compile_definitions(node_addon_api INTERFACE NAPI_VERSION=6 NAPI_CPP_EXCEPTIONS)

# add_node_addon(<target> <output name> <sources...>): <output name>.node in the
# build folder, hidden symbols so only the Node-API entry points are exported.
function(add_node_addon target output_name)
  add_library(${target} MODULE ${ARGN})
  target_link_libraries(${target} PRIVATE node_addon_api)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".node" OUTPUT_NAME ${output_name}
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
endfunction()

# add_node_test(<name> <test files or folder...>): a node --test suite run by ctest.
# The suite finds the build folder in NATIVE_BUILD_DIR.
function(add_node_test name)
  add_test(NAME ${name}
    COMMAND ${NODE_EXECUTABLE} --test ${ARGN}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "NATIVE_BUILD_DIR=${CMAKE_BINARY_DIR};TCP_NODELAY=1"
    LABELS node)
endfunction()
