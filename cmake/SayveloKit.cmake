# Helpers that give every Kit the same shape: a library, one GoogleTest executable, and CTest
# entries that carry both the Kit's label and the capability label of the work they cover.

# sayvelo_add_kit(<Kit> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Creates the library target <Kit> (alias Sayvelo::<Kit>) with include/ as its public headers.
function(sayvelo_add_kit kit)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${kit} STATIC ${ARG_SOURCES})
    add_library(Sayvelo::${kit} ALIAS ${kit})
    target_include_directories(${kit}
        PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${kit} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# sayvelo_add_tests(<Kit> LABEL <label> SOURCES ... [DEPS ...] [RESOURCE_LOCK ...]
#                   [TIMEOUT <seconds>] [ENVIRONMENT ...])
# Adds the sources to the Kit's test executable <Kit>Tests and registers each test they define
# with CTest, labelled with <label> and kit.<Kit>. Call it once per capability label.
function(sayvelo_add_tests kit)
    if(NOT SAYVELO_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
    if(NOT ARG_LABEL)
        message(FATAL_ERROR "sayvelo_add_tests(${kit}) needs a LABEL")
    endif()
    set(exe ${kit}Tests)
    if(NOT TARGET ${exe})
        add_executable(${exe})
        target_link_libraries(${exe} PRIVATE ${kit} SayveloTestSupport SayveloTestMain)
    endif()
    target_sources(${exe} PRIVATE ${ARG_SOURCES})
    if(ARG_DEPS)
        target_link_libraries(${exe} PRIVATE ${ARG_DEPS})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    gtest_add_tests(TARGET ${exe} SOURCES ${ARG_SOURCES} TEST_LIST added
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${added} PROPERTIES
        LABELS "${ARG_LABEL};kit.${kit}"
        TIMEOUT ${ARG_TIMEOUT})
    if(ARG_RESOURCE_LOCK)
        set_tests_properties(${added} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    endif()
    if(ARG_ENVIRONMENT)
        set_tests_properties(${added} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
endfunction()

# sayvelo_add_test_program(<name> SOURCES ... [DEPS ...])
# A small helper program that tests start as a real child process (fake servers, fake CLIs).
# Its path reaches the tests through the generator expression $<TARGET_FILE:name>.
function(sayvelo_add_test_program name)
    if(NOT SAYVELO_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()
