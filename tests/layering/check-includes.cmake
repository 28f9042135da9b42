# Includes run downward only. Run as
#   cmake -DSRC=<source root, the folder that holds core/ and gui/> -P check-includes.cmake
# Prints one line per offending include, as file:line, and fails when there is any.
#
# The gui folders, lowest first; a folder may include the core, itself and the folders
# below it:
#   kit     (window kit: modal layer, overlay, alert, buttons, icons, look, small views)
#   media   (cover cache, player, preview, QR code)
#   models  (list models, delegates, cells)
#   dialogs
#   pages   (pages, the main window, the session and clearing wiring)
# The core never includes the gui (the build enforces that as well: the core library
# does not link Qt Widgets). Every gui source lives in one of the five folders.

if(NOT SRC OR NOT IS_DIRECTORY "${SRC}/core" OR NOT IS_DIRECTORY "${SRC}/gui")
    message(FATAL_ERROR "check-includes: pass -DSRC=<folder holding core/ and gui/>")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)

set(layers kit media models dialogs pages)

# The layer of a path below SRC: "core", a gui folder, "gui" (a gui file outside the
# folders) or "" (anything else).
function(layer_of path out)
    file(RELATIVE_PATH rel "${SRC}" "${path}")
    if(rel MATCHES "^core/")
        set(${out} core PARENT_SCOPE)
    elseif(rel MATCHES "^gui/([^/]+)/")
        list(FIND layers "${CMAKE_MATCH_1}" rank)
        if(rank LESS 0)
            set(${out} gui PARENT_SCOPE)
        else()
            set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
        endif()
    elseif(rel MATCHES "^gui/")
        set(${out} gui PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

# An include is looked up beside the file first, then from the include root SRC.
function(resolve file target out)
    get_filename_component(dir "${file}" DIRECTORY)
    get_filename_component(beside "${target}" ABSOLUTE BASE_DIR "${dir}")
    if(EXISTS "${beside}")
        set(${out} "${beside}" PARENT_SCOPE)
    else()
        get_filename_component(fromRoot "${target}" ABSOLUTE BASE_DIR "${SRC}")
        set(${out} "${fromRoot}" PARENT_SCOPE)
    endif()
endfunction()

set(offences "")
file(GLOB_RECURSE sources LIST_DIRECTORIES false
    "${SRC}/core/*.h" "${SRC}/core/*.cpp" "${SRC}/gui/*.h" "${SRC}/gui/*.cpp")
list(SORT sources)
foreach(file IN LISTS sources)
    file(RELATIVE_PATH relFile "${SRC}" "${file}")
    layer_of("${file}" own)
    if(own STREQUAL "gui")
        list(APPEND offences "${relFile}: a gui source outside kit/ media/ models/ dialogs/ pages/")
        continue()
    endif()
    list(FIND layers "${own}" ownRank)
    # One list item per line: ";" and brackets would split or join items, so they go
    # first (no include path holds them).
    file(READ "${file}" content)
    string(REGEX REPLACE "[];[\\]" "_" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
            continue()
        endif()
        set(target "${CMAKE_MATCH_1}")
        resolve("${file}" "${target}" resolved)
        layer_of("${resolved}" theirs)
        if(theirs STREQUAL "" OR theirs STREQUAL "core")
            continue()
        endif()
        if(own STREQUAL "core")
            list(APPEND offences "${relFile}:${number}: the core includes the gui (\"${target}\")")
            continue()
        endif()
        list(FIND layers "${theirs}" theirRank)
        if(theirRank GREATER ownRank)
            list(APPEND offences
                "${relFile}:${number}: ${own}/ includes ${theirs}/ (\"${target}\"), a higher folder")
        endif()
    endforeach()
endforeach()

if(offences)
    list(LENGTH offences count)
    foreach(offence IN LISTS offences)
        message(NOTICE "${offence}")
    endforeach()
    message(FATAL_ERROR "${count} include(s) against the layering (includes run downward only: "
        "kit < media < models < dialogs < pages; the core never includes the gui)")
endif()
message(STATUS "includes run downward only")
