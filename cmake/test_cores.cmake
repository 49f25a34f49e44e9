# Read by ctest before each run: the processors this run may use (nproc heeds taskset) become the
# "cores" resource every test claims from, so no more tests run at once than the machine holds,
# whatever -j asks. Two slots at least: the peer and window tests claim two.
execute_process(COMMAND nproc OUTPUT_VARIABLE test_cores OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE nproc_failed)
if(nproc_failed OR NOT test_cores MATCHES "^[0-9]+$" OR test_cores LESS 2)
  set(test_cores 2)
endif()
file(WRITE "${CMAKE_CURRENT_LIST_DIR}/test-cores.json"
  "{\"version\":{\"major\":1,\"minor\":0},\"local\":[{\"cores\":[{\"id\":\"0\",\"slots\":${test_cores}}]}]}\n")
set(CTEST_RESOURCE_SPEC_FILE "${CMAKE_CURRENT_LIST_DIR}/test-cores.json")
