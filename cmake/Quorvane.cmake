# quorvane_library(<name>
#     SOURCE_DIRS <dirs relative to the current source dir whose *.cpp, at any depth, make the library>
#     FLAT_SOURCE_DIRS <dirs whose own *.cpp, not their subdirectories', belong to the library>
#     INCLUDE_DIRS <public include roots>
#     LIBS <public link dependencies>
#     DEFINITIONS <public compile definitions>
#     TEST_DIRS <dirs whose *.cpp, at any depth, make the <name>_tests GoogleTest executable>
#     FLAT_TEST_DIRS <dirs whose own *.cpp, not their subdirectories', belong to the tests>
#     TEST_LIBS <extra link dependencies of the tests>
#     TEST_SUPPORT <dir of helpers for these tests that the tests of higher modules use too: the <name>_test_support
#                   target, with the dir as its include root; its files are not part of TEST_DIRS>)
#
# Sources are globbed so that adding a file needs no edit here. A library without sources yet is an INTERFACE
# target carrying its include roots and dependencies; a test executable is made only once tests exist.
function(quorvane_library name)
    cmake_parse_arguments(A "" "TEST_SUPPORT"
                          "SOURCE_DIRS;FLAT_SOURCE_DIRS;INCLUDE_DIRS;LIBS;DEFINITIONS;TEST_DIRS;FLAT_TEST_DIRS;TEST_LIBS" ${ARGN})
    set(sources)
    foreach(dir IN LISTS A_SOURCE_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    foreach(dir IN LISTS A_FLAT_SOURCE_DIRS)
        file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${A_INCLUDE_DIRS})
        target_link_libraries(${name} PUBLIC ${A_LIBS})
        target_compile_definitions(${name} PUBLIC ${A_DEFINITIONS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${A_INCLUDE_DIRS})
        target_link_libraries(${name} INTERFACE ${A_LIBS})
        target_compile_definitions(${name} INTERFACE ${A_DEFINITIONS})
    endif()

    set(test_libs ${A_TEST_LIBS})
    if(A_TEST_SUPPORT)
        set(support_dir ${CMAKE_CURRENT_SOURCE_DIR}/${A_TEST_SUPPORT})
        file(GLOB_RECURSE support_sources CONFIGURE_DEPENDS ${support_dir}/*.cpp)
        if(support_sources)
            add_library(${name}_test_support STATIC ${support_sources})
            target_include_directories(${name}_test_support PUBLIC ${support_dir})
            target_link_libraries(${name}_test_support PUBLIC ${name} ${A_TEST_LIBS} GTest::gmock GTest::gtest)
        else()
            add_library(${name}_test_support INTERFACE)
            target_include_directories(${name}_test_support INTERFACE ${support_dir})
            target_link_libraries(${name}_test_support INTERFACE ${name} ${A_TEST_LIBS} GTest::gmock GTest::gtest)
        endif()
        list(APPEND test_libs ${name}_test_support)
    endif()

    set(test_sources)
    foreach(dir IN LISTS A_TEST_DIRS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND test_sources ${found})
    endforeach()
    foreach(dir IN LISTS A_FLAT_TEST_DIRS)
        file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND test_sources ${found})
    endforeach()
    if(A_TEST_SUPPORT)
        list(FILTER test_sources EXCLUDE REGEX "^${support_dir}/")
    endif()
    set_property(GLOBAL APPEND PROPERTY QUORVANE_BUILT_FILES ${sources} ${support_sources} ${test_sources})
    if(test_sources)
        add_executable(${name}_tests ${test_sources})
        target_link_libraries(${name}_tests PRIVATE ${name} ${test_libs} GTest::gmock GTest::gtest_main)
        set(test_environment "")
        if(QUORVANE_SANITIZE)
            # Qt's font registration leaves fontconfig allocations behind at exit; they are not ours to free.
            set(test_environment ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
        endif()
        gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                             PROPERTIES TIMEOUT 300 ${test_environment})
    endif()
endfunction()

# Fails the configure step when a C++ file in the src/ or tests/ of one of the given modules is built by no
# quorvane_library (nor named with quorvane_built_elsewhere): a file in a folder no library globs would otherwise be
# left out without a word.
function(quorvane_built_elsewhere)
    set_property(GLOBAL APPEND PROPERTY QUORVANE_BUILT_FILES ${ARGN})
endfunction()

function(quorvane_check_every_file_is_built)
    get_property(built GLOBAL PROPERTY QUORVANE_BUILT_FILES)
    set(unbuilt)
    foreach(module IN LISTS ARGN)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${module}/src/*.cpp
                                                  ${PROJECT_SOURCE_DIR}/${module}/tests/*.cpp)
        list(APPEND unbuilt ${found})
    endforeach()
    if(built)
        list(REMOVE_ITEM unbuilt ${built})
    endif()
    if(unbuilt)
        list(JOIN unbuilt "\n  " names)
        message(FATAL_ERROR "built by no library or test target (add the folder to one):\n  ${names}")
    endif()
endfunction()

# quorvane_fuzzer(<name> SOURCES <files> LIBS <libraries under test>): a libFuzzer executable, in QUORVANE_FUZZ builds.
function(quorvane_fuzzer name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()
