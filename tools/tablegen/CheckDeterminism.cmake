# Runs the table generator twice into two fresh folders and requires the same
# bytes from both runs, from the build's own generated tables and, through the
# committed digests, from every other machine's build.
#   -DGENERATOR=... -DSOFA=... -DWORK_DIR=... -DBUILD_TABLES=... -DDIGESTS=...
foreach(run first second)
    file(REMOVE_RECURSE "${WORK_DIR}/${run}")
    file(MAKE_DIRECTORY "${WORK_DIR}/${run}")
    execute_process(COMMAND "${GENERATOR}" --sofa "${SOFA}" --out "${WORK_DIR}/${run}"
                    RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "zm_tablegen failed (${result}) writing into ${WORK_DIR}/${run}")
    endif()
endforeach()
foreach(name hv_modal_tables.inc hv_hrtf_tables.inc)
    foreach(other "${WORK_DIR}/second/${name}" "${BUILD_TABLES}/${name}")
        execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK_DIR}/first/${name}" "${other}"
                        RESULT_VARIABLE differs)
        if(NOT differs EQUAL 0)
            message(FATAL_ERROR "${name}: ${other} differs from a fresh run of the generator")
        endif()
    endforeach()
endforeach()
# Digest file in sha256sum's format: "<hex>  <file name>" per line.
file(STRINGS "${DIGESTS}" digest_lines)
foreach(entry IN LISTS digest_lines)
    string(REGEX MATCH "^([0-9a-f]+)  (.+)$" matched "${entry}")
    if(NOT matched)
        continue()
    endif()
    set(expected "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    file(SHA256 "${WORK_DIR}/first/${name}" actual)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "${name}: digest ${actual} differs from the committed ${expected} "
                            "(after a deliberate model change, update ${DIGESTS})")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
