# Each module folder defines an object library varnholt_<folder>; the
# folders' own CMakeLists.txt name what each stands on.
function(varnholt_module_parts)
    set(parts "")
    foreach(part ${ARGN})
        add_subdirectory(${part})
        list(APPEND parts varnholt_${part})
        set_target_properties(varnholt_${part} PROPERTIES
            CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
        varnholt_layer(varnholt_${part} ${part})
    endforeach()
    set(VARNHOLT_MODULE_PARTS ${parts} PARENT_SCOPE)
endfunction()

function(varnholt_module)
    set(objects "")
    foreach(part ${VARNHOLT_MODULE_PARTS})
        list(APPEND objects $<TARGET_OBJECTS:${part}>)
    endforeach()

    add_library(varnholt_module STATIC ${objects})
    target_link_libraries(varnholt_module PUBLIC ${VARNHOLT_MODULE_PARTS} Threads::Threads)

    # The loadable module holds the one extension object and exports the
    # three entry points and nothing else.
    add_library(varnholt MODULE ${objects})
    set_target_properties(varnholt PROPERTIES PREFIX "" OUTPUT_NAME varnholt
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS ${PROJECT_SOURCE_DIR}/extension/exports.map)
    target_link_options(varnholt PRIVATE
        -Wl,--version-script=${PROJECT_SOURCE_DIR}/extension/exports.map)
    # The sanitizer runtimes resolve into the executable that loads the module.
    if(VARNHOLT_SANITIZE STREQUAL "" AND NOT VARNHOLT_FUZZ)
        target_link_options(varnholt PRIVATE -Wl,--no-undefined)
    endif()
    target_link_libraries(varnholt PRIVATE varnholt-isapi varnholt-netapi Threads::Threads)
    install(TARGETS varnholt LIBRARY DESTINATION ${VARNHOLT_INSTALL_DIR})
endfunction()

# A GoogleTest executable registered with CTest.
function(varnholt_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
    add_test(NAME ${name} COMMAND ${name})
endfunction()
