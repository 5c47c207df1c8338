# Warnings of our own sources. Every C and C++ file of this repository that a
# target compiles gets -Wall -Wextra -Wshadow, and with ZM_WARNINGS_AS_ERRORS
# (set by CI) any warning in them fails the build. The framework's module
# sources that juce_add_plugin compiles into our targets keep the framework's
# flags and may warn (GCC 12 finds things in them); generated sources (tables,
# binary data) are left alone too.
#   include(tools/OwnWarnings.cmake) after every add_subdirectory, then
#   zm_warn_own_sources()

option(ZM_WARNINGS_AS_ERRORS "Fail the build on a warning in our own sources" OFF)

function(zm_collect_targets dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        zm_collect_targets("${subdir}" more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(zm_warn_own_sources)
    set(flags -Wall -Wextra -Wshadow)
    if(ZM_WARNINGS_AS_ERRORS)
        list(APPEND flags -Werror)
    endif()
    zm_collect_targets("${CMAKE_SOURCE_DIR}" targets)
    # Source properties belong to a folder: targets of one folder that share
    # a file (the engine and its baseline twin) must not add the flags twice.
    set(done)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "EXECUTABLE|LIBRARY|OBJECT_LIBRARY" OR type STREQUAL "INTERFACE_LIBRARY")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(source_dir ${target} SOURCE_DIR)
        set(own)
        foreach(source IN LISTS sources)
            if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(c|cc|cpp)$")
                continue()
            endif()
            get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
            string(FIND "${path}" "${CMAKE_SOURCE_DIR}/" in_source)
            string(FIND "${path}" "${CMAKE_BINARY_DIR}/" in_build)
            if(in_source EQUAL 0 AND NOT in_build EQUAL 0 AND NOT "${source_dir}|${path}" IN_LIST done)
                list(APPEND own "${path}")
                list(APPEND done "${source_dir}|${path}")
            endif()
        endforeach()
        if(own)
            set_property(SOURCE ${own} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${flags})
        endif()
    endforeach()
endfunction()
