# SPDX-License-Identifier: MIT
# The coverage preset's report: `cmake --build --preset coverage-report` after `ctest --preset coverage`
# merges the counters every test process wrote and states the line and branch coverage of common/.
find_program(LLVM_PROFDATA NAMES llvm-profdata llvm-profdata-14 REQUIRED)
find_program(LLVM_COV NAMES llvm-cov llvm-cov-14 REQUIRED)
set(VANTOR_COVERAGE_OBJECTS $<TARGET_FILE:vantor-mock-module>)
foreach(binary test-common test-mock-linked test-direct test-robustness-linked)
  if(TARGET ${binary})
    list(APPEND VANTOR_COVERAGE_OBJECTS $<TARGET_FILE:${binary}>)
  endif()
endforeach()
add_custom_target(coverage-report
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/coverage.sh ${LLVM_PROFDATA} ${LLVM_COV}
    ${CMAKE_BINARY_DIR}/profiles ${PROJECT_SOURCE_DIR}/common ${VANTOR_COVERAGE_OBJECTS}
  COMMENT "Coverage of common/ by the test suites" VERBATIM)
