# zm_host reads preset files as the window's preset bar does: a factory
# preset sets its values and is named in the saved state; a damaged preset
# stops the stand-in with the window's message.
#   cmake -DZM_HOST=... -DZM_SAMPLE=... -DZM_PRESET=... -DZM_WORK=... -P preset_check.cmake

file(MAKE_DIRECTORY "${ZM_WORK}")
set(state "${ZM_WORK}/preset_state.bin")
execute_process(
    COMMAND "${ZM_HOST}" render "${ZM_SAMPLE}" "${ZM_WORK}/preset.wav" --tail 0
            --load-preset "${ZM_PRESET}" --save-state "${state}"
    RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "render with --load-preset failed: ${errors}")
endif()

file(READ "${ZM_PRESET}" preset)
string(REGEX MATCH "id=\"ypos\" value=\"[^\"]*\"" ypos "${preset}")
if(NOT ypos)
    message(FATAL_ERROR "no ypos in ${ZM_PRESET}")
endif()
file(STRINGS "${state}" saved)
get_filename_component(name "${ZM_PRESET}" NAME_WE)
if(NOT saved MATCHES "${ypos}" OR NOT saved MATCHES "currentpresetname=\"${name}\"")
    message(FATAL_ERROR "the saved state lacks ${ypos} or the preset's name: ${saved}")
endif()

file(WRITE "${ZM_WORK}/Damaged.hvpreset" "<?xml version=\"1.0\"?>\n<APVTSZMSpatialReverbpluginin>\n  <PARAM id=\"gain\" va")
execute_process(
    COMMAND "${ZM_HOST}" render "${ZM_SAMPLE}" "${ZM_WORK}/damaged.wav" --load-preset "${ZM_WORK}/Damaged.hvpreset"
    RESULT_VARIABLE status ERROR_VARIABLE errors)
if(status EQUAL 0 OR NOT errors MATCHES "\"Damaged\" is not a valid ZM Spatial Reverb preset")
    message(FATAL_ERROR "a damaged preset was not refused (${status}): ${errors}")
endif()

# A value that is no number takes the default (gain 1.0) in a preset as in a
# session state: both are read by the same reader.
file(WRITE "${ZM_WORK}/Words.hvpreset" "<?xml version=\"1.0\"?>\n<APVTSZMSpatialReverbpluginin>\n  <PARAM id=\"gain\" value=\"abc\"/>\n</APVTSZMSpatialReverbpluginin>\n")
execute_process(
    COMMAND "${ZM_HOST}" render "${ZM_SAMPLE}" "${ZM_WORK}/words.wav" --tail 0 --load-preset "${ZM_WORK}/Words.hvpreset"
            --save-state "${ZM_WORK}/words_state.bin"
    RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "render with a wordy preset failed: ${errors}")
endif()
file(STRINGS "${ZM_WORK}/words_state.bin" saved)
if(NOT saved MATCHES "id=\"gain\" value=\"1\.0\"")
    message(FATAL_ERROR "gain=\"abc\" in a preset did not give the default 1.0: ${saved}")
endif()
