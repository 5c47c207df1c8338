# Fails unless each object file (OBJECTS, a ;-list) defines exactly one
# external symbol: everything else compiled for a higher instruction set must
# have internal linkage, or the linker could pick that copy for every CPU.
foreach(object IN LISTS OBJECTS)
    execute_process(COMMAND "${NM}" --defined-only --extern-only "${object}"
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "nm failed on ${object}")
    endif()
    string(STRIP "${symbols}" symbols)
    string(REPLACE "\n" ";" lines "${symbols}")
    # A function with clean-ups to run while unwinding (as unoptimised or
    # instrumented builds leave them) brings the weak pointer to the C++
    # personality routine: data shared by every object, no code of this one.
    list(FILTER lines EXCLUDE REGEX " DW\\.ref\\.__gxx_personality_v0$")
    list(JOIN lines "\n" symbols)
    list(LENGTH lines count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${object} defines ${count} external symbols:\n${symbols}")
    endif()
    message(STATUS "${object}: ${symbols}")
endforeach()
