cmake_minimum_required(VERSION 3.22)

# Renders the dry sample with parameters set on the command line and saves the
# session state; renders again from that state alone (with a block size that
# forces a re-preparation) and expects the same state back; a third render
# checks that a bad option is refused.

file(REMOVE_RECURSE "${ZM_WORK}/render")
file(MAKE_DIRECTORY "${ZM_WORK}/render")
set(out "${ZM_WORK}/render")

function(run_host)
    execute_process(COMMAND "${ZM_HOST}" ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "zm_host ${ARGN} failed (${result}):\n${output}")
    endif()
endfunction()

run_host(render "${ZM_SAMPLE}" "${out}/first.wav" --tail 0.5
         --set xpos=3.2 --set ypos=4.5 --set headangle=-45 --set pointtosource=on
         --set damping=1.4 --save-state "${out}/first.state")
run_host(render "${ZM_SAMPLE}" "${out}/second.wav" --tail 0.5 --block 512,2048
         --load-state "${out}/first.state" --save-state "${out}/second.state")

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${out}/first.state" "${out}/second.state"
                RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
    message(FATAL_ERROR "the state did not survive a save and a load")
endif()
file(READ "${out}/first.state" state LIMIT 4)
if(NOT state STREQUAL "VC2!")
    message(FATAL_ERROR "the saved state does not start with VC2!")
endif()
file(READ "${out}/first.state" text OFFSET 8) # the XML after magic and length
if(NOT text MATCHES "id=\"xpos\" value=\"3\\.(2|1999)" OR NOT text MATCHES "id=\"pointtosource\" value=\"1\\.0\"")
    message(FATAL_ERROR "the saved state lacks the values set:\n${text}")
endif()

# 16-bit mono in: 2 x 32-bit float out, sample + 0.5 s tail at 44.1 kHz.
file(SIZE "${ZM_SAMPLE}" inSize)
file(SIZE "${out}/first.wav" outSize)
math(EXPR minimum "(${inSize} - 44) * 4 + 22050 * 8")
if(outSize LESS minimum)
    message(FATAL_ERROR "output too short: ${outSize} bytes, expected at least ${minimum}")
endif()

execute_process(COMMAND "${ZM_HOST}" render "${ZM_SAMPLE}" "${out}/bad.wav" --set nosuch=1
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
    message(FATAL_ERROR "an unknown parameter was accepted")
endif()
# A value is read as stored values are: text that is no number is refused,
# not taken as 0 (which the range would have turned into its minimum).
foreach(setting "gain=abc" "gain=1.2abc" "gain=nan" "pointtosource=maybe")
    execute_process(COMMAND "${ZM_HOST}" render "${ZM_SAMPLE}" "${out}/bad.wav" --set "${setting}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result EQUAL 0 OR NOT output MATCHES "not a number")
        message(FATAL_ERROR "--set ${setting} was not refused (${result}):\n${output}")
    endif()
endforeach()

# A state the processor refuses (here one with a self-referencing entity; its
# length field "AAAA" is cut to the bytes present) is reported, not rendered
# as if it had loaded.
file(WRITE "${out}/refused.state" "VC2!AAAA<!DOCTYPE r [<!ENTITY a \"&a;\">]><r>&a;</r>")
execute_process(COMMAND "${ZM_HOST}" render "${ZM_SAMPLE}" "${out}/refused.wav" --load-state "${out}/refused.state"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0 OR NOT output MATCHES "refused")
    message(FATAL_ERROR "a refused state was not reported (${result}):\n${output}")
endif()
