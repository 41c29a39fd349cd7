# The fuzz targets, built two ways from the same sources: with libFuzzer (fuzz/CMakeLists.txt,
# clang only) and as replay programs that run saved inputs in any build (tests/fuzz/).
set(MIRURIN_FUZZ_TARGETS host_read participant_read)
set(MIRURIN_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

if(NOT TARGET mirurin_fuzz_support)
    add_library(mirurin_fuzz_support STATIC
        ${MIRURIN_FUZZ_DIR}/fuzz_session.cpp
        ${MIRURIN_FUZZ_DIR}/socket_pair_peer.cpp)
    target_link_libraries(mirurin_fuzz_support PUBLIC mirurin_console)
endif()

# One executable of a target: its source, the shared support, and the given extra sources.
function(mirurin_fuzz_executable executable target)
    add_executable(${executable} ${MIRURIN_FUZZ_DIR}/${target}.cpp ${ARGN})
    target_link_libraries(${executable} PRIVATE mirurin_fuzz_support)
endfunction()
