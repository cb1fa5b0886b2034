# cmake -DCHECK=... -DLAYERS=... -DFIXTURE=... -DSTAMP=... -P test_portable_include_check.cmake:
# the check fails on FIXTURE, names each of its includes that a portable
# layer may not have and none of the others, and writes no stamp.
file(REMOVE ${STAMP})
execute_process(COMMAND ${CMAKE_COMMAND} -P ${CHECK} ${STAMP} ${LAYERS} ${FIXTURE}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "the check let through ${FIXTURE}")
endif()
if(EXISTS ${STAMP})
  message(FATAL_ERROR "the check failed but wrote its stamp")
endif()
foreach(wrong "<unistd.h>" "<windows.h>" "\"posix/terminal.hpp\"" "\"windows/console.hpp\"" "\"termios.h\"")
  string(FIND "${output}" "#include ${wrong}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check does not name ${wrong}:\n${output}")
  endif()
endforeach()
foreach(right "<cstdint>" "\"codec/key_decoder.hpp\"" "\"keyboard/pc_keyboard.hpp\"")
  string(FIND "${output}" "#include ${right}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check names ${right}, which a portable layer may include:\n${output}")
  endif()
endforeach()
