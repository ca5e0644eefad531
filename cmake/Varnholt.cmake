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
    if(TARGET varnholt_gtest_header)
        target_precompile_headers(${name} REUSE_FROM varnholt_gtest_header)
        # A product source a test compiles again keeps the compile command of
        # the product, which the linter reads with its own compiler.
        foreach(source ${ARGN})
            if(NOT source MATCHES "^${PROJECT_SOURCE_DIR}/" OR source MATCHES "^${PROJECT_SOURCE_DIR}/tests/")
                continue()
            endif()
            set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endforeach()
    endif()
    add_test(NAME ${name} COMMAND ${name})
endfunction()

# An account backend of its own folder under platform/: the one line of the
# top-level list that adds it (its folder and its layer).
macro(varnholt_backend folder target)
    add_subdirectory(${folder})
    varnholt_layer(${target} ${folder})
endmacro()

# Called by a backend folder's CMakeLists.txt: the hosts link target and
# list the CBackendMaker that function (declared in header) returns.
function(varnholt_register_backend target header function)
    set_property(GLOBAL APPEND PROPERTY VARNHOLT_REGISTERED_BACKENDS "${target}|${header}|${function}")
endfunction()

# Writes the list of registered backends (host/BackendRegistry.h) into file
# and links their libraries into target.
function(varnholt_backend_list target file)
    get_property(entries GLOBAL PROPERTY VARNHOLT_REGISTERED_BACKENDS)
    set(includes "")
    set(makers "")
    foreach(entry ${entries})
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 library)
        list(GET parts 1 header)
        list(GET parts 2 function)
        string(APPEND includes "#include \"${header}\"\n")
        string(APPEND makers "        &${function}(),\n")
        target_link_libraries(${target} PUBLIC ${library})
    endforeach()
    file(CONFIGURE OUTPUT ${file} CONTENT
"// Made by the build from the registered backends: do not edit.
#include \"host/BackendRegistry.h\"
@includes@
namespace varnholt::host
{
std::span<const CBackendMaker* const> RegisteredBackends()
{
    static const CBackendMaker* const kMakers[] = {
@makers@        nullptr};
    return {kMakers, std::size(kMakers) - 1};
}
} // namespace varnholt::host
" @ONLY)
    target_sources(${target} PRIVATE ${file})
endfunction()
