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
# What a test of the sanitizer build runs with: Qt's font registration leaves fontconfig allocations behind at exit;
# they are not ours to free.
set(QUORVANE_SANITIZER_TEST_ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")

# In a sanitizer build, gives every test added so far in the calling directory the sanitizer test environment (kept
# beside what each test sets itself). The programs a journey or a picture check starts inherit it, so the leaks of
# third-party libraries in them are suppressed as in the unit tests. Called at the end of each directory that adds
# tests with add_test (the unit tests get it where they are discovered).
function(quorvane_sanitizer_environment_for_directory_tests)
    if(NOT QUORVANE_SANITIZE)
        return()
    endif()
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "${QUORVANE_SANITIZER_TEST_ENVIRONMENT}")
    endforeach()
endfunction()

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
            set(test_environment ENVIRONMENT "${QUORVANE_SANITIZER_TEST_ENVIRONMENT}")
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

# quorvane_share_precompiled_headers(<base> HEADERS <headers>): precompiles the headers once and has every C++ target
# of the project that links <base> (directly or not), and <base> itself, use them. A precompiled header serves only
# files compiled with the same code-generation options and the same definitions of the macros it reads: the targets
# fall in two families, with -pthread (it defines _REENTRANT; glib's pkg-config flags bring it) and without, and each
# family shares the header built by a holder target of its own. A file the header would not fit is reported by
# -Winvalid-pch (an error under QUORVANE_WERROR). GCC only: Clang's fuzzing tree compiles without them.
function(quorvane_share_precompiled_headers base)
    cmake_parse_arguments(A "" "" "HEADERS" ${ARGN})
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    set(headers)
    foreach(header IN LISTS A_HEADERS)
        list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
    set(holder_source ${CMAKE_BINARY_DIR}/precompiled_headers/holder.cpp)
    file(CONFIGURE OUTPUT ${holder_source} CONTENT "// Builds the shared precompiled header of its target.\n")

    _quorvane_directory_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        _quorvane_link_closure(${target} closure)
        if(NOT target STREQUAL base AND NOT base IN_LIST closure)
            continue()
        endif()
        set(family ${base}_precompiled)
        foreach(dependency IN LISTS target closure)
            get_target_property(options ${dependency} INTERFACE_COMPILE_OPTIONS)
            if(dependency STREQUAL target)
                get_target_property(options ${dependency} COMPILE_OPTIONS)
            endif()
            if("-pthread" IN_LIST options)
                set(family ${base}_precompiled_pthread)
                break()
            endif()
        endforeach()
        if(NOT TARGET ${family})
            # The holder compiles as <base> does (the same dependencies, include roots and definitions) without
            # linking it, so that <base> can share the header too.
            add_library(${family} OBJECT ${holder_source})
            foreach(property IN ITEMS LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
                get_target_property(value ${base} ${property})
                if(value)
                    set_property(TARGET ${family} APPEND PROPERTY ${property} ${value})
                endif()
            endforeach()
            if(family MATCHES "_pthread$")
                target_compile_options(${family} PRIVATE -pthread)
            endif()
            target_precompile_headers(${family} PRIVATE ${headers})
            target_compile_options(${family} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
        endif()
        target_precompile_headers(${target} REUSE_FROM ${family})
        # ccache runs the preprocessor to find a file's result: this keeps the precompiled header's use visible there.
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
    endforeach()
endfunction()

# Every target defined in <dir> and the directories below it.
function(_quorvane_directory_targets dir out)
    get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        _quorvane_directory_targets(${subdir} below)
        list(APPEND found ${below})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# The targets <target> links, directly or through others (imported ones included).
function(_quorvane_link_closure target out)
    set(seen)
    set(queue ${target})
    while(queue)
        list(POP_FRONT queue current)
        get_target_property(type ${current} TYPE)
        set(properties INTERFACE_LINK_LIBRARIES)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            list(APPEND properties LINK_LIBRARIES)
        endif()
        foreach(property IN LISTS properties)
            get_target_property(libraries ${current} ${property})
            if(NOT libraries)
                continue()
            endif()
            foreach(library IN LISTS libraries)
                # A static library's private dependencies appear as $<LINK_ONLY:name>.
                string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" library "${library}")
                if(TARGET ${library} AND NOT library IN_LIST seen)
                    get_target_property(aliased ${library} ALIASED_TARGET)
                    if(aliased)
                        set(library ${aliased})
                    endif()
                    if(NOT library IN_LIST seen)
                        list(APPEND seen ${library})
                        list(APPEND queue ${library})
                    endif()
                endif()
            endforeach()
        endforeach()
    endwhile()
    list(REMOVE_ITEM seen ${target})
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# quorvane_compile_alone(<list file>): in a unity build, the files the list names (paths from the project root, one a
# line, "#" lines ignored) are compiled on their own instead of in their target's batches: each defines a name with
# internal linkage, or opens a namespace with a using-directive, that clashes with a neighbour's.
function(quorvane_compile_alone list_file)
    if(NOT CMAKE_UNITY_BUILD)
        return()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
    file(STRINGS ${list_file} lines REGEX "^[^#]")
    set(files)
    foreach(line IN LISTS lines)
        list(APPEND files ${PROJECT_SOURCE_DIR}/${line})
    endforeach()
    _quorvane_directory_targets(${PROJECT_SOURCE_DIR} targets)
    if(files)
        set_source_files_properties(${files} TARGET_DIRECTORY ${targets} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
endfunction()
