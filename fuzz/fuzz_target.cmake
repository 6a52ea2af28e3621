# Fuzz targets. With FENLOW_FUZZ (clang only) the whole build carries
# libFuzzer's coverage probes with AddressSanitizer and UndefinedBehaviorSanitizer,
# and each target is a libFuzzer program: run it with its corpus folder to fuzz.
# Without the option nothing is instrumented and each target replays its
# corpus. Either way ctest replays every corpus once.
#
#   add_fuzz_target(NAME name SOURCES file... LIBRARIES target...)
#
# The corpus of a target is corpus/<name>/ beside the CMakeLists.txt that adds it.

option(FENLOW_FUZZ "Build the fuzz targets as libFuzzer programs (clang, with ASan and UBSan)" OFF)
if(FENLOW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FENLOW_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

set(FENLOW_FUZZ_TARGETS "" CACHE INTERNAL "every fuzz target with its corpus folder")

function(add_fuzz_target)
  cmake_parse_arguments(FUZZ "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${FUZZ_NAME} ${FUZZ_SOURCES})
  target_link_libraries(${FUZZ_NAME} PRIVATE ${FUZZ_LIBRARIES})
  if(FENLOW_FUZZ)
    target_link_options(${FUZZ_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${FUZZ_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/corpus_replay.cpp)
  endif()
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${FUZZ_NAME})
  add_test(NAME ${FUZZ_NAME}_corpus COMMAND ${FUZZ_NAME} -runs=0 ${corpus})
  set_tests_properties(${FUZZ_NAME}_corpus PROPERTIES TIMEOUT ${FENLOW_TEST_TIMEOUT})
  set(FENLOW_FUZZ_TARGETS ${FENLOW_FUZZ_TARGETS} "${FUZZ_NAME}=${corpus}" CACHE INTERNAL "")
endfunction()
