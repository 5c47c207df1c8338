# Fixes the plug-in carries for the framework's own code. The framework stays
# as the system installed it; at configure time one of its modules is copied
# into the build tree, the patches of this folder are applied to the copy, and
# the build takes that module from the copy. A patch that no longer applies
# (another framework version) stops the configure: it must be looked at again.

find_program(ZM_PATCH_PROGRAM patch REQUIRED)

# zm_use_patched_juce_module(<module> PATCHES <file>...)
# Call after find_package(JUCE) and before the targets that use the module, in
# the same directory: the module's headers are found in the copy first.
function(zm_use_patched_juce_module module)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "PATCHES")
    get_target_property(modules_folder juce::${module} INTERFACE_JUCE_MODULE_PATH)
    set(original "${modules_folder}/${module}")
    set(copy_folder "${CMAKE_BINARY_DIR}/juce-patched")
    set(staging "${CMAKE_BINARY_DIR}/juce-patched-staging")

    # Patched afresh at every configure, then copied over only where a file
    # changed, so that a new configure does not rebuild the wrappers.
    file(REMOVE_RECURSE "${staging}")
    file(COPY "${original}" DESTINATION "${staging}")
    foreach(patch_file IN LISTS ARG_PATCHES)
        get_filename_component(patch_name "${patch_file}" NAME)
        execute_process(
            COMMAND "${ZM_PATCH_PROGRAM}" --dry-run --batch --forward -p1 -d "${staging}" -i "${patch_file}"
            RESULT_VARIABLE failed OUTPUT_VARIABLE report ERROR_VARIABLE report)
        if(failed)
            message(FATAL_ERROR
                "${patch_name} does not apply to ${original} (JUCE ${JUCE_VERSION} found; "
                "the patch names the version it was made for). Check whether this JUCE still "
                "needs the fix and remake the patch for it.\n${report}")
        endif()
        execute_process(
            COMMAND "${ZM_PATCH_PROGRAM}" --batch --forward --quiet -p1 -d "${staging}" -i "${patch_file}"
            COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    file(GLOB_RECURSE staged_files LIST_DIRECTORIES FALSE RELATIVE "${staging}" "${staging}/*")
    foreach(staged IN LISTS staged_files)
        get_filename_component(folder "${copy_folder}/${staged}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${staging}/${staged}" "${copy_folder}/${staged}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${staging}")

    # A changed patch or a changed framework file configures again.
    file(GLOB_RECURSE original_files LIST_DIRECTORIES FALSE "${original}/*")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_PATCHES} ${original_files})

    # The module's sources (the plug-in client's format wrappers are targets
    # of their own) and its headers come from the copy.
    set(module_targets ${module} ${module}_utils)
    foreach(kind IN ITEMS AAX AU AUv3 LV2 Standalone Unity VST VST3)
        list(APPEND module_targets ${module}_${kind})
    endforeach()
    foreach(target IN LISTS module_targets)
        if(TARGET ${target})
            get_target_property(sources ${target} INTERFACE_SOURCES)
            if(sources)
                list(TRANSFORM sources REPLACE "^${original}/" "${copy_folder}/${module}/")
                set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")
            endif()
        endif()
    endforeach()
    set_target_properties(${module} PROPERTIES INTERFACE_JUCE_MODULE_PATH "${copy_folder}")
    include_directories(BEFORE "${copy_folder}")
endfunction()
