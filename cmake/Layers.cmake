# The layers of the tree, checked by the build. Every library names the
# folder of its sources (varnholt_layer), and what it stands on with
# target_link_libraries. A source or header of a folder may include
# project headers only from its own folder and from the folders of the
# libraries its own libraries link, directly or through others: an include
# that points up, or sideways into a layer that was not declared, stops the
# build of that folder's libraries.
#
# Project headers are included by their path from the top of the tree
# ("host/RequestRouter.h"), so the compiler alone cannot tell: one include
# folder serves them all.

# target's sources live in folder (relative to the top of the tree).
function(varnholt_layer target folder)
    if(NOT TARGET ${target})
        return() # a part this machine does not build
    endif()
    set_property(GLOBAL APPEND PROPERTY VARNHOLT_LAYER_TARGETS ${target})
    set_property(GLOBAL PROPERTY VARNHOLT_LAYER_FOLDER_${target} ${folder})
endfunction()

# The folders of target and of every layer it links, directly or not.
function(varnholt_layer_reach target out)
    set(seen "")
    set(queue ${target})
    set(folders "")
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        get_property(folder GLOBAL PROPERTY VARNHOLT_LAYER_FOLDER_${current})
        if(folder)
            list(APPEND folders ${folder})
        endif()
        get_target_property(links ${current} LINK_LIBRARIES)
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS links interface)
            if(link AND NOT link MATCHES "^\\$<" AND TARGET ${link})
                list(APPEND queue ${link})
            endif()
        endforeach()
    endwhile()
    list(REMOVE_DUPLICATES folders)
    set(${out} ${folders} PARENT_SCOPE)
endfunction()

# One check for each folder, built before each of the folder's libraries.
function(varnholt_check_layers)
    get_property(targets GLOBAL PROPERTY VARNHOLT_LAYER_TARGETS)
    set(folders "")
    foreach(target ${targets})
        get_property(folder GLOBAL PROPERTY VARNHOLT_LAYER_FOLDER_${target})
        list(APPEND folders ${folder})
        varnholt_layer_reach(${target} reach)
        set_property(GLOBAL APPEND PROPERTY VARNHOLT_LAYER_REACH_${folder} ${reach})
        set_property(GLOBAL APPEND PROPERTY VARNHOLT_LAYER_OWNERS_${folder} ${target})
    endforeach()
    list(REMOVE_DUPLICATES folders)
    foreach(folder ${folders})
        get_property(reach GLOBAL PROPERTY VARNHOLT_LAYER_REACH_${folder})
        get_property(owners GLOBAL PROPERTY VARNHOLT_LAYER_OWNERS_${folder})
        list(REMOVE_DUPLICATES reach)
        file(GLOB files CONFIGURE_DEPENDS
            ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
        string(MAKE_C_IDENTIFIER ${folder} name)
        set(stamp ${PROJECT_BINARY_DIR}/layers/${name}.checked)
        # The lists travel with "|" between their items: a command line
        # splits at ";".
        string(REPLACE ";" "|" reachArg "${reach}")
        string(REPLACE ";" "|" filesArg "${files}")
        add_custom_command(OUTPUT ${stamp}
            COMMAND ${CMAKE_COMMAND} "-DFOLDER=${folder}" "-DREACH=${reachArg}"
                "-DFILES=${filesArg}" "-DSTAMP=${stamp}"
                -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
            DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
            COMMENT "Checking the includes of ${folder}/"
            VERBATIM)
        add_custom_target(varnholt_layers_${name} DEPENDS ${stamp})
        foreach(owner ${owners})
            add_dependencies(${owner} varnholt_layers_${name})
        endforeach()
    endforeach()
endfunction()
