# The format check: every C++ source of the project is laid out as .clang-format
# says. First on a badly laid-out file, which it must report, then on the tree.
#   cmake -DROOT=<repo> -DWORK=<scratch folder> -DCLANG_FORMAT=<program> -P tst_format.cmake

if(NOT ROOT OR NOT WORK OR NOT CLANG_FORMAT)
    message(FATAL_ERROR "tst_format: pass -DROOT=<repo> -DWORK=<scratch> -DCLANG_FORMAT=<program>")
endif()

function(check_files result_var)
    execute_process(COMMAND "${CLANG_FORMAT}" --style=file --dry-run --Werror ${ARGN}
        WORKING_DIRECTORY "${ROOT}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${result_var} "${rc}" PARENT_SCOPE)
    set(${result_var}_text "${out}${err}" PARENT_SCOPE)
endfunction()

# A file in a scratch folder under the project's style: it must be reported.
set(fixture "${WORK}/format-fixture")
file(REMOVE_RECURSE "${fixture}")
file(COPY "${ROOT}/.clang-format" DESTINATION "${fixture}")
file(WRITE "${fixture}/bad.cpp" "int  main( ){return 0;}\n")
execute_process(COMMAND "${CLANG_FORMAT}" --style=file --dry-run --Werror bad.cpp
    WORKING_DIRECTORY "${fixture}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "bad.cpp")
    message(FATAL_ERROR "the check passed a badly laid-out file:\n${err}")
endif()
file(REMOVE_RECURSE "${fixture}")

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
    "${ROOT}/src/*.cpp" "${ROOT}/src/*.h"
    "${ROOT}/tests/*.cpp" "${ROOT}/tests/*.h"
    "${ROOT}/plugins/*.cpp" "${ROOT}/plugins/*.h" "${ROOT}/plugins/*.c"
    "${ROOT}/bench/*.cpp" "${ROOT}/bench/*.h"
    "${ROOT}/fuzz/*.cpp" "${ROOT}/fuzz/*.h")
list(LENGTH sources count)
if(count LESS 50)
    message(FATAL_ERROR "only ${count} sources found under ${ROOT}")
endif()
check_files(tree ${sources})
if(NOT tree EQUAL 0)
    message(FATAL_ERROR "sources not laid out as .clang-format says "
        "(run: clang-format -i <file>):\n${tree_text}")
endif()
message("${count} sources laid out as .clang-format says")
