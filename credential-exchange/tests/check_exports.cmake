# Fails unless LIBRARY's dynamic symbol table defines exactly one symbol: the
# function fenlow_receive_credential_exchange.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]+ +" "" line "${line}")
  list(APPEND exported "${line}")
endforeach()
if(NOT exported STREQUAL "T fenlow_receive_credential_exchange")
  message(FATAL_ERROR "exported symbols of ${LIBRARY}: ${exported}")
endif()
