# The compiler and linker flags of each sanitizer build; a name the build does not know is an error.
include_guard(GLOBAL)

# Sets `out_var` to the -fsanitize flags for `name`: "thread", "address" (with undefined behaviour
# checks), "undefined" on its own, or empty for none. Stops the configuration on any other name,
# so a mistyped name never yields a build that silently checks nothing.
function(sayvelo_sanitizer_flags name out_var)
    if(name STREQUAL "")
        set(flags "")
    elseif(name STREQUAL "thread")
        set(flags -fsanitize=thread)
    elseif(name STREQUAL "address")
        set(flags -fsanitize=address,undefined)
    elseif(name STREQUAL "undefined")
        set(flags -fsanitize=undefined)
    else()
        message(FATAL_ERROR "SAYVELO_SANITIZE=${name} is not a sanitizer this build knows: "
                            "use thread, address, undefined or leave it empty.")
    endif()
    set(${out_var} "${flags}" PARENT_SCOPE)
endfunction()

# Script mode, for the build's own test: cmake -DSAYVELO_SANITIZE=<name> -P SayveloSanitizers.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    sayvelo_sanitizer_flags("${SAYVELO_SANITIZE}" flags)
    message(STATUS "sanitizer flags: ${flags}")
endif()
