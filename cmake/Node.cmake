# The Node.js the tests, the test fixtures and the development build's completion sidecar run: the one
# scripts/find-node names (the pinned copy scripts/install puts in tools/node, else a recent enough `node` on the
# PATH; never an older one). Configuring fails with find-node's reason when there is none.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/node/package-lock.json
                                                               ${PROJECT_SOURCE_DIR}/scripts/find-node)
execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/find-node
                OUTPUT_VARIABLE QUORVANE_NODE ERROR_VARIABLE find_node_error RESULT_VARIABLE find_node_result
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT find_node_result EQUAL 0)
    message(FATAL_ERROR "${find_node_error}")
endif()
message(STATUS "Node.js: ${QUORVANE_NODE}")
