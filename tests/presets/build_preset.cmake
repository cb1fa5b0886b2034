# Configures and builds one preset in its folder, then, with PACKAGED on,
# makes its package preset of the same name, and with TESTED on, writes the
# tests its test preset selects as ctest lines for the driving build, each
# named PRESET.test.
#
# cmake -DPRESET=asan -DBINARY_DIR=dir -DJOBS=8 -DTESTED=ON -DPACKAGED=OFF -DCPACK=cpack -DCTEST=ctest
#       -DOUTPUT=file -P build_preset.cmake
# Run from the source folder, where the presets are.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed")
  endif()
endfunction()

# Configured once; later builds configure again by themselves when a list changes.
if(NOT EXISTS ${BINARY_DIR}/CMakeCache.txt)
  run(${CMAKE_COMMAND} --preset ${PRESET})
endif()
run(${CMAKE_COMMAND} --build --preset ${PRESET} -j ${JOBS})
if(PACKAGED)
  run(${CPACK} --preset ${PRESET})
endif()
if(NOT TESTED)
  return()
endif()

execute_process(COMMAND ${CTEST} --preset ${PRESET} --show-only=json-v1
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ctest --preset ${PRESET} could not list its tests")
endif()

function(bracketed value out)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

# A property's value as ctest takes it: a list joined with semicolons.
function(property_value json index property out)
  string(JSON type TYPE "${json}" tests ${index} properties ${property} value)
  if(type STREQUAL "ARRAY")
    string(JSON count LENGTH "${json}" tests ${index} properties ${property} value)
    set(items)
    math(EXPR last "${count} - 1")
    foreach(item RANGE ${last})
      string(JSON value GET "${json}" tests ${index} properties ${property} value ${item})
      list(APPEND items "${value}")
    endforeach()
    set(${out} "${items}" PARENT_SCOPE)
  else()
    string(JSON value GET "${json}" tests ${index} properties ${property} value)
    set(${out} "${value}" PARENT_SCOPE)
  endif()
endfunction()

string(JSON count LENGTH "${listing}" tests)
if(count EQUAL 0)
  message(FATAL_ERROR "the ${PRESET} preset has no test to run: was everything found when it was configured?")
endif()
set(lines "# The tests of the ${PRESET} preset, as built in ${BINARY_DIR}.\n")
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${listing}" tests ${index} name)
  bracketed("${PRESET}.${name}" test)
  string(JSON arguments LENGTH "${listing}" tests ${index} command)
  set(command)
  math(EXPR last_argument "${arguments} - 1")
  foreach(argument RANGE ${last_argument})
    string(JSON word GET "${listing}" tests ${index} command ${argument})
    bracketed("${word}" word)
    string(APPEND command " ${word}")
  endforeach()
  string(APPEND lines "add_test(${test}${command})\n")

  string(JSON properties ERROR_VARIABLE none LENGTH "${listing}" tests ${index} properties)
  if(none)
    continue()
  endif()
  set(settings)
  math(EXPR last_property "${properties} - 1")
  foreach(property RANGE ${last_property})
    string(JSON key GET "${listing}" tests ${index} properties ${property} name)
    if(key MATCHES "^_")  # the build's own bookkeeping
      continue()
    endif()
    property_value("${listing}" ${index} ${property} value)
    bracketed("${value}" value)
    string(APPEND settings " ${key} ${value}")
  endforeach()
  if(settings)
    string(APPEND lines "set_tests_properties(${test} PROPERTIES${settings})\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}.new "${lines}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
message(STATUS "${PRESET}: ${count} tests for the test run")
