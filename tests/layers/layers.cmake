# The include rules of the layers, each checked by tests/layers/check_includes.cmake with the
# flags of a real source of the target it governs. Included at the end of tests/, when every
# target exists.
set(ZW_LAYERS_DIR ${CMAKE_CURRENT_LIST_DIR})

# The first header of a folder, as it is included ("platform/vclock.h").
function(zw_layer_header out base folder)
    file(GLOB headers RELATIVE ${base} ${base}/${folder}/*.h)
    list(SORT headers)
    list(GET headers 0 first)
    set(${out} ${first} PARENT_SCOPE)
endfunction()
zw_layer_header(ZW_PUBLIC_HEADER ${CMAKE_SOURCE_DIR}/engine include)
zw_layer_header(ZW_PLATFORM_HEADER ${CMAKE_SOURCE_DIR}/engine platform)
zw_layer_header(ZW_CORE_HEADER ${CMAKE_SOURCE_DIR}/engine common)
zw_layer_header(ZW_FILE_HEADER ${CMAKE_SOURCE_DIR}/engine file)
zw_layer_header(ZW_REGION_HEADER ${CMAKE_SOURCE_DIR} region)
# Above the engine, neither a private folder nor the engine's own path may be reached.
set(ZW_ENGINE_PRIVATE ${ZW_PLATFORM_HEADER} ${ZW_CORE_HEADER} ${ZW_FILE_HEADER}
    engine/${ZW_PLATFORM_HEADER} engine/${ZW_CORE_HEADER} engine/${ZW_FILE_HEADER}
    engine/${ZW_PUBLIC_HEADER})

# zw_include_rule(NAME TARGET ALLOWED headers... FORBIDDEN headers... [PUBLIC_HEADER]): one
# CTest entry over the first C++ source of TARGET; passed over when TARGET is not built.
function(zw_include_rule name target)
    cmake_parse_arguments(R "PUBLIC_HEADER" "" "ALLOWED;FORBIDDEN" ${ARGN})
    if(NOT TARGET ${target})
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(GET sources 0 source)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${dir})
    add_test(NAME layers_${name}
             COMMAND ${CMAKE_COMMAND} -DCOMMANDS=${CMAKE_BINARY_DIR}/compile_commands.json
                     -DSOURCE=${source} -DRULE=${name} "-DALLOWED=${R_ALLOWED}"
                     "-DFORBIDDEN=${R_FORBIDDEN}" -DPUBLIC_HEADER=${R_PUBLIC_HEADER}
                     -P ${ZW_LAYERS_DIR}/check_includes.cmake)
endfunction()

zw_include_rule(public_headers vantor_public_headers PUBLIC_HEADER
    ALLOWED ${ZW_PUBLIC_HEADER}
    FORBIDDEN ${ZW_PLATFORM_HEADER} ${ZW_CORE_HEADER} ${ZW_FILE_HEADER})
zw_include_rule(platform vantor_platform
    ALLOWED ${ZW_PUBLIC_HEADER} ${ZW_PLATFORM_HEADER}
    FORBIDDEN ${ZW_CORE_HEADER} ${ZW_FILE_HEADER})
zw_include_rule(core vantor_core
    ALLOWED ${ZW_PUBLIC_HEADER} ${ZW_PLATFORM_HEADER} ${ZW_CORE_HEADER}
    FORBIDDEN ${ZW_FILE_HEADER})
zw_include_rule(region zwregiondata
    ALLOWED ${ZW_PUBLIC_HEADER} ${ZW_REGION_HEADER} FORBIDDEN ${ZW_ENGINE_PRIVATE})
zw_include_rule(tool_vpack vpack_objects ALLOWED ${ZW_PUBLIC_HEADER} FORBIDDEN ${ZW_ENGINE_PRIVATE})
zw_include_rule(tool_zwregion zwregiontool
    ALLOWED ${ZW_PUBLIC_HEADER} ${ZW_REGION_HEADER} FORBIDDEN ${ZW_ENGINE_PRIVATE})
zw_include_rule(tool_vdebugview vdebugview
    ALLOWED ${ZW_PUBLIC_HEADER} FORBIDDEN ${ZW_ENGINE_PRIVATE})
zw_include_rule(app zonewright_ui
    ALLOWED ${ZW_PUBLIC_HEADER} ${ZW_REGION_HEADER} FORBIDDEN ${ZW_ENGINE_PRIVATE})
zw_include_rule(region_tests test_region
    ALLOWED ${ZW_PUBLIC_HEADER} ${ZW_REGION_HEADER} FORBIDDEN ${ZW_ENGINE_PRIVATE})

# Each lower layer links on its own, every object included: a call from the platform into the
# core library, or from the core library into file access, leaves an undefined symbol here.
add_executable(layer_platform_alone ${ZW_LAYERS_DIR}/layer_alone.cpp)
target_link_libraries(layer_platform_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vantor_platform>")
add_executable(layer_core_alone ${ZW_LAYERS_DIR}/layer_alone.cpp)
target_link_libraries(layer_core_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vantor_core>")
