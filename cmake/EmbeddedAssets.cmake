# quorvane_embedded_assets(<target> INCLUDE_DIRS <dirs>)
#
# A static library holding the files compiled into the program: the asset table and the theme folder (see
# app/src/shared/assets/embedded_file.hpp). The asset tree is laid out at build time by tools/assets/stage_assets.py
# from Debian's font packages and the pinned npm packages of tools/assets (both installed by scripts/install); the
# theme files are committed in assets/themes. Nothing is downloaded by the build.
function(quorvane_embedded_assets target)
    cmake_parse_arguments(A "" "" "INCLUDE_DIRS" ${ARGN})
    set(tools ${PROJECT_SOURCE_DIR}/tools/assets)
    set(embed_script ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake)
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/embedded)
    set(staged ${CMAKE_CURRENT_BINARY_DIR}/staged_assets)

    # The asset staging needs Debian's python3 (with python3-fonttools), woff2_decompress and rsvg-convert.
    find_program(QUORVANE_ASSET_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
    find_program(QUORVANE_WOFF2_DECOMPRESS woff2_decompress REQUIRED)
    find_program(QUORVANE_RSVG_CONVERT rsvg-convert REQUIRED)
    set(debian_sources
        /usr/share/fonts/opentype/inter/Inter-Regular.otf
        /usr/share/fonts/truetype/hack/Hack-Regular.ttf
        /usr/share/fonts/opentype/PowerlineSymbols.otf)
    set(npm_stamp ${tools}/node_modules/.install-stamp)
    foreach(source IN LISTS debian_sources npm_stamp)
        if(NOT EXISTS ${source})
            message(FATAL_ERROR "${source} is missing: run scripts/install (it installs the Debian font packages and "
                                "the npm packages of tools/assets)")
        endif()
    endforeach()

    add_custom_command(
        OUTPUT ${generated}/embedded_assets.cpp
        COMMAND ${QUORVANE_ASSET_PYTHON} ${tools}/stage_assets.py --out ${staged}
        COMMAND ${CMAKE_COMMAND} -DROOT=${staged} -DGLOB=* -DOUTPUT=${generated}/embedded_assets.cpp
                -DFUNCTION=embedded_asset_files -DSYMBOL=quorvane_embedded_asset -P ${embed_script}
        DEPENDS ${tools}/stage_assets.py ${tools}/icons.json ${tools}/package-lock.json ${npm_stamp}
                ${PROJECT_SOURCE_DIR}/assets/fonts/symbols/LICENSE ${debian_sources} ${embed_script}
        COMMENT "Staging and embedding the fonts and icons"
        VERBATIM)

    file(GLOB theme_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/themes/*.json)
    add_custom_command(
        OUTPUT ${generated}/embedded_themes.cpp
        COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}/assets/themes -DGLOB=*.json
                -DOUTPUT=${generated}/embedded_themes.cpp -DFUNCTION=embedded_theme_files
                -DSYMBOL=quorvane_embedded_theme -P ${embed_script}
        DEPENDS ${theme_files} ${embed_script}
        COMMENT "Embedding the theme files"
        VERBATIM)

    add_library(${target} STATIC ${generated}/embedded_assets.cpp ${generated}/embedded_themes.cpp)
    # Two large generated tables, each with its own file list: nothing to share in one translation unit.
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    target_include_directories(${target} PRIVATE ${A_INCLUDE_DIRS})
    # The table entry type is the window layer's (ui_framework/platform/embedded_file.hpp).
    target_link_libraries(${target} PRIVATE ui_framework)
endfunction()
