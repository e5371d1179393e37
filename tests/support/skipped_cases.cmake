# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): lists each test case
# that skipped, from the XML results in RESULTS, with the reason it gave.

# A CMake list holds no semicolon, so the XML's stand in as @semicolon@ until
# the list is printed. text_of gives the text of an attribute value.
function(text_of out value)
  string(REPLACE "&#x0A@semicolon@" " " value "${value}")
  string(REPLACE "&#x0D@semicolon@" "" value "${value}")
  string(REPLACE "&quot@semicolon@" "\"" value "${value}")
  string(REPLACE "&apos@semicolon@" "'" value "${value}")
  string(REPLACE "&lt@semicolon@" "<" value "${value}")
  string(REPLACE "&gt@semicolon@" ">" value "${value}")
  string(REPLACE "&amp@semicolon@" "&" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE results "${RESULTS}/*.xml")
set(skipped "")
foreach(result IN LISTS results)
  file(READ "${result}" xml)
  string(REPLACE ";" "@semicolon@" xml "${xml}")
  while(xml MATCHES "<testcase name=\"([^\"]*)\"[^>]* result=\"skipped\"[^>]* classname=\"([^\"]*)\">[^<]*<skipped message=\"([^\"]*)\"(.*)")
    set(case "${CMAKE_MATCH_2}.${CMAKE_MATCH_1}")
    set(message "${CMAKE_MATCH_3}")
    set(xml "${CMAKE_MATCH_4}")
    # The message starts with the file and line of the skip.
    string(REGEX REPLACE "^[^&]*:[0-9]+&#x0A@semicolon@" "" reason "${message}")
    text_of(reason "${reason}")
    text_of(case "${case}")
    list(APPEND skipped "  ${case}: ${reason}")
  endwhile()
endforeach()

list(LENGTH skipped count)
if(count EQUAL 0)
  message("No test case skipped.")
else()
  list(SORT skipped)
  string(REPLACE ";" "\n" lines "${skipped}")
  string(REPLACE "@semicolon@" ";" lines "${lines}")
  message("Test cases skipped (${count}), and why:\n${lines}")
endif()
