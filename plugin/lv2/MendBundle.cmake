# Mends the description that the framework's LV2 generator writes into the
# bundle, after every link of the LV2 target:
#   cmake -DBUNDLE=<bundle folder> -DADDITIONS=<description.ttl> -P MendBundle.cmake
# Each mend applies only where the generator's faulty text is present, so a
# framework that fixes one itself passes through unchanged; lv2_validate in
# the tests checks the result.

foreach(required BUNDLE ADDITIONS)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "MendBundle.cmake needs -D${required}=...")
    endif()
endforeach()

function(mend_file name)
    set(path "${BUNDLE}/${name}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "no ${path}: the framework's generator did not run")
    endif()
    file(READ "${path}" text)
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE 1 ${last} 2)
        math(EXPR j "${i} + 1")
        string(REPLACE "${ARGV${i}}" "${ARGV${j}}" text "${text}")
    endforeach()
    set(text "${text}" PARENT_SCOPE)
    set(path "${path}" PARENT_SCOPE)
endfunction()

# dsp.ttl:
# - the plug-in's class: a reverb (the generator writes lv2:Plugin only), and a
#   doap:Project, the class of which doap:maintainer and doap:release speak;
# - the toggle's port properties belong to ports, not to parameters: its Off
#   and On scale points stay;
# - an empty manufacturer e-mail becomes "foaf:mbox <>", which names the
#   description file itself.
mend_file(dsp.ttl
    "\ta lv2:Plugin ;\n\tdoap:name" "\ta lv2:Plugin , lv2:ReverbPlugin , doap:Project ;\n\tdoap:name"
    "\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n" ""
    "\t\tfoaf:mbox <> ;\n" "")
file(READ "${ADDITIONS}" additions)
file(WRITE "${path}" "${text}${additions}")

# ui.ttl: ui:noUserResize is a feature, not extension data (and the window is
# resizable); opts:interface is extension data, not a feature.
mend_file(ui.ttl
    "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;" "\t\topts:interface ,\n\t\tui:resize ;"
    "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;")
file(WRITE "${path}" "${text}")
