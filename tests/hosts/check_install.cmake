# `cmake --install` into a staging folder (DESTDIR): the VST3 and LV2 bundles
# land where hosts look, the factory presets in the configured folder, and
# both plug-in binaries carry that same folder, the one they read.
#   cmake -DBUILD=<build folder> -DCONFIG=<config> -DSTAGE=<scratch folder>
#         -DPRESETS=<configured preset folder> -DVST3_DIR=<abs> -DLV2_DIR=<abs>
#         -DSOURCE_PRESETS=<presets/ of the source tree>
#         -DFONT_LICENCES=<folder of the embedded faces' licences> -P check_install.cmake

file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${STAGE}"
                        "${CMAKE_COMMAND}" --install "${BUILD}" --config "${CONFIG}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 300)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(vst3 "${STAGE}${VST3_DIR}/ZM Spatial Reverb.vst3/Contents/x86_64-linux/ZM Spatial Reverb.so")
set(lv2 "${STAGE}${LV2_DIR}/ZM Spatial Reverb.lv2")
foreach(file "${vst3}" "${lv2}/libZM Spatial Reverb.so" "${lv2}/manifest.ttl" "${lv2}/dsp.ttl"
             "${STAGE}${FONT_LICENCES}/LICENSE-Roboto.txt" "${STAGE}${FONT_LICENCES}/LICENSE-DejaVu.txt")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "not installed: ${file}\n${output}")
    endif()
endforeach()

file(GLOB shipped RELATIVE "${SOURCE_PRESETS}" "${SOURCE_PRESETS}/*.hvpreset")
file(GLOB installed RELATIVE "${STAGE}${PRESETS}" "${STAGE}${PRESETS}/*.hvpreset")
list(LENGTH shipped count)
if(count EQUAL 0 OR NOT shipped STREQUAL installed)
    message(FATAL_ERROR "factory presets in ${STAGE}${PRESETS}: [${installed}], expected [${shipped}]")
endif()

string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" literal "${PRESETS}")
foreach(binary "${vst3}" "${lv2}/libZM Spatial Reverb.so")
    file(STRINGS "${binary}" folder LIMIT_COUNT 1 REGEX "${literal}")
    if(NOT folder)
        message(FATAL_ERROR "${binary} does not read its factory presets from ${PRESETS}")
    endif()
endforeach()
message("installed: ${vst3}, ${lv2}, ${count} presets in ${PRESETS}")
