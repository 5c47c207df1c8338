# zm_host reads preset files as the window's preset bar does: a factory
# preset sets its values and is named in the saved state; a damaged preset
# stops the stand-in with the window's message; a preset under a name the
# session cannot carry still gives a session that opens again.
#   cmake -DZM_HOST=... -DZM_SAMPLE=... -DZM_PRESET=... -DZM_WORK=... -P preset_check.cmake

file(MAKE_DIRECTORY "${ZM_WORK}")

# Renders the sample without a tail into OUTPUT.wav with the options given;
# stops the check with WHAT when zm_host fails.
function(render_or_fail output what)
    execute_process(
        COMMAND "${ZM_HOST}" render "${ZM_SAMPLE}" "${ZM_WORK}/${output}.wav" --tail 0 ${ARGN}
        RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed: ${errors}")
    endif()
endfunction()

set(state "${ZM_WORK}/preset_state.bin")
render_or_fail(preset "render with --load-preset" --load-preset "${ZM_PRESET}" --save-state "${state}")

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
render_or_fail(words "render with a wordy preset" --load-preset "${ZM_WORK}/Words.hvpreset"
               --save-state "${ZM_WORK}/words_state.bin")
file(STRINGS "${ZM_WORK}/words_state.bin" saved)
if(NOT saved MATCHES "id=\"gain\" value=\"1\.0\"")
    message(FATAL_ERROR "gain=\"abc\" in a preset did not give the default 1.0: ${saved}")
endif()

# A preset file whose name holds a character XML cannot carry (here U+0001)
# loads its values, and the session saved after it opens again: its stored
# name leaves that character out.
string(ASCII 1 control)
set(odd "${ZM_WORK}/Hall${control}X.hvpreset")
file(COPY_FILE "${ZM_PRESET}" "${odd}")
render_or_fail(odd "render with a preset named Hall, U+0001, X" --load-preset "${odd}"
               --save-state "${ZM_WORK}/odd_state.bin")
render_or_fail(odd_again "reopening the session saved after the preset Hall, U+0001, X"
               --load-state "${ZM_WORK}/odd_state.bin" --save-state "${ZM_WORK}/odd_again.bin")
file(STRINGS "${ZM_WORK}/odd_again.bin" saved)
if(NOT saved MATCHES "${ypos}" OR NOT saved MATCHES "currentpresetname=\"HallX\"")
    message(FATAL_ERROR "the reopened session lacks ${ypos} or the name HallX: ${saved}")
endif()
