# The built LV2 bundle as LV2 hosts read it:
# - lv2_validate (lv2-dev, with sordi's sord_validate) checks every statement
#   of its description against the LV2 schema files installed on the system;
# - lilv (lv2info) sees a reverb with the labelled factory preset "Default".
#   cmake -DBUNDLE=<bundle> -DURI=<plug-in URI> -DWORK=<scratch folder> -P validate_lv2.cmake

foreach(tool lv2_validate sord_validate lv2info)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
        message(FATAL_ERROR "${tool} is missing: run tools/install_packages.sh")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# lv2_validate splits its arguments at spaces, and the bundle's name has them.
file(GLOB descriptions "${BUNDLE}/*.ttl")
file(COPY ${descriptions} DESTINATION "${WORK}")
file(GLOB copies "${WORK}/*.ttl")
execute_process(COMMAND "${found_lv2_validate}" ${copies}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 120)
string(REGEX REPLACE "Skipping file[^\n]*\n" "" report "${output}")
if(NOT result EQUAL 0 OR NOT report MATCHES "Found 0 errors" OR report MATCHES "(^|\n)(error|warning):")
    message(FATAL_ERROR "lv2_validate found faults in the bundle's description:\n${report}")
endif()

get_filename_component(folder "${BUNDLE}" DIRECTORY)
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LV2_PATH=${folder}:/usr/lib/lv2"
                        "${found_lv2info}" "${URI}"
                RESULT_VARIABLE result OUTPUT_VARIABLE info ERROR_VARIABLE info TIMEOUT 120)
if(NOT result EQUAL 0 OR NOT info MATCHES "Class: +Reverb Plugin"
   OR NOT info MATCHES "Presets: *\n[ \t]+Default\n")
    message(FATAL_ERROR "lilv does not see a reverb with the preset \"Default\":\n${info}")
endif()
message("${report}")
