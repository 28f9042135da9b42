# The layering check: first on a small tree with known faults, which it must report
# exactly (file:line) and fail on, then on the real sources, which must pass.
#   cmake -DSRC=<repo>/src -DWORK=<scratch folder> -P tst_layering.cmake

set(checker "${CMAKE_CURRENT_LIST_DIR}/check-includes.cmake")
if(NOT SRC OR NOT WORK)
    message(FATAL_ERROR "tst_layering: pass -DSRC=<src folder> -DWORK=<scratch folder>")
endif()

set(tree "${WORK}/layering-fixture")
file(REMOVE_RECURSE "${tree}")

# name, then its lines; "@" stands for ";" inside a line
function(put name)
    string(REPLACE ";" "\n" text "${ARGN}")
    string(REPLACE "@" ";" text "${text}")
    file(WRITE "${tree}/${name}" "${text}\n")
endfunction()

put(core/app/Base.h "#pragma once")
put(core/flows/flow.cpp "#include \"core/app/Base.h\"" "#include \"gui/kit/look.h\"")
put(gui/kit/look.h "#pragma once" "#include \"core/app/Base.h\"")
put(gui/kit/button.cpp "#include \"gui/kit/look.h\"" "#include \"look.h\"" "#include \"gui/media/player.h\"")
put(gui/media/player.h "#pragma once" "#include \"../kit/look.h\"")
put(gui/media/player.cpp "#include \"player.h\"" "#include \"../models/Cell.h\"")
put(gui/models/Cell.h "#pragma once" "#include \"gui/media/player.h\"" "#include <QString>")
# Statements with ";" and brackets before the include must not shift its line number.
put(gui/dialogs/Ask.cpp "int a@  int b[2]@ int c@" "// \"gui/pages/Page.h\" in a comment"
    "#include \"gui/models/Cell.h\"" "  #  include \"gui/pages/Page.h\"")
put(gui/pages/Page.h "#pragma once" "#include \"gui/dialogs/Ask.h\"" "#include \"gui/kit/look.h\"")
put(gui/dialogs/Ask.h "#pragma once")
put(gui/Stray.cpp "#include \"gui/kit/look.h\"")

execute_process(COMMAND "${CMAKE_COMMAND}" -DSRC=${tree} -P "${checker}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(rc EQUAL 0)
    message(FATAL_ERROR "the check passed a tree with upward includes:\n${all}")
endif()
set(expected
    "core/flows/flow.cpp:2: the core includes the gui"
    "gui/Stray.cpp: a gui source outside kit/ media/ models/ dialogs/ pages/"
    "gui/dialogs/Ask.cpp:4: dialogs/ includes pages/"
    "gui/kit/button.cpp:3: kit/ includes media/"
    "gui/media/player.cpp:2: media/ includes models/")
foreach(line IN LISTS expected)
    string(FIND "${all}" "${line}" at)
    if(at LESS 0)
        message(FATAL_ERROR "the check did not report \"${line}\":\n${all}")
    endif()
endforeach()
string(REGEX MATCHALL "\n?[^\n:]+\\.(h|cpp)(:[0-9]+)?: " reported "${all}")
list(LENGTH reported reportedCount)
list(LENGTH expected expectedCount)
if(NOT reportedCount EQUAL expectedCount)
    message(FATAL_ERROR "the check reported ${reportedCount} offences, expected ${expectedCount}:\n${all}")
endif()
file(REMOVE_RECURSE "${tree}")

execute_process(COMMAND "${CMAKE_COMMAND}" -DSRC=${SRC} -P "${checker}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "includes that run upward in ${SRC} (listed above)")
endif()
